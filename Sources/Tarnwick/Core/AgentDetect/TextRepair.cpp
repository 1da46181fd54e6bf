#include "Tarnwick/Core/AgentDetect/TextRepair.h"

#include <cstdint>

#include "TarnwickBase/Utf8.h"

namespace tarnwick {

bool isControlOrBidi(char32_t cp) {
    if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F))
        return true;
    return cp == 0x061C || cp == 0x200E || cp == 0x200F || (cp >= 0x202A && cp <= 0x202E) ||
           (cp >= 0x2066 && cp <= 0x2069);
}

std::string repairUtf8(std::string_view bytes) { return base::repairUtf8(bytes); }

std::string stripControlAndBidi(std::string_view utf8) {
    std::string repaired = repairUtf8(utf8);
    std::string out;
    out.reserve(repaired.size());
    std::size_t i = 0;
    while (i < repaired.size()) {
        char32_t cp = 0;
        std::size_t len = base::utf8SequenceAt(repaired, i, &cp);
        if (!isControlOrBidi(cp))
            out.append(repaired, i, len);
        i += len;
    }
    return out;
}

std::string prefixCodePoints(std::string_view utf8, std::size_t n) {
    std::size_t i = 0;
    std::size_t count = 0;
    while (i < utf8.size() && count < n) {
        ++i;
        while (i < utf8.size() && (static_cast<unsigned char>(utf8[i]) & 0xC0) == 0x80)
            ++i;
        ++count;
    }
    return std::string(utf8.substr(0, i));
}

}  // namespace tarnwick
