#include "Tarnwick/Core/Secrets/CommandSafety.h"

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

bool CommandSafety::isSafeSSHDestination(std::string_view text) {
    if (text.empty() || text.size() > 255 || text.front() == '-') return false;
    // ASCII only: look-alike letters from other scripts would name another host.
    return std::all_of(text.begin(), text.end(), [](unsigned char c) {
        const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        return alnum || c == '.' || c == '-' || c == '_' || c == '@' || c == ':';
    });
}

}  // namespace tarnwick
