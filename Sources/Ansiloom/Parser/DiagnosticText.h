#pragma once
// How diagnostic lines show the parts of a sequence: byte lists as
// "[27, 91]", parameter lists as "[1, 2]".

#include <string>
#include <string_view>

#include "Ansiloom/Parser/Parameters.h"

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
