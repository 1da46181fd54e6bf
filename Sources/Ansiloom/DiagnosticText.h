#pragma once
// How diagnostics about escape sequences show their bytes and parameters:
// decimal lists in square brackets, "[27, 91]" and "[1, 2]".

#include <cstdint>
#include <string>
#include <string_view>

#include "Ansiloom/Parameters.h"

namespace ansiloom {

inline std::string byteList(std::string_view bytes) {
    std::string s = "[";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i) s += ", ";
        s += std::to_string(static_cast<std::uint8_t>(bytes[i]));
    }
    return s + "]";
}

inline std::string parameterList(const Parameters& pars) {
    std::string s = "[";
    for (std::size_t i = 0; i < pars.size(); ++i) {
        if (i) s += ", ";
        s += std::to_string(pars.at(i).value());
    }
    return s + "]";
}

}  // namespace ansiloom
