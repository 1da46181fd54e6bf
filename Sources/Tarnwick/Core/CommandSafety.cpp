#include "Tarnwick/Core/CommandSafety.h"

#include <algorithm>

namespace tarnwick {

bool CommandSafety::isCleanSingleLine(std::string_view text, std::size_t maxBytes) {
    if (text.empty() || text.size() > maxBytes) return false;
    // Bytes of multi-byte UTF-8 are all 0x80 and above, so a byte check is a
    // scalar check.
    return std::none_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    });
}

}  // namespace tarnwick
