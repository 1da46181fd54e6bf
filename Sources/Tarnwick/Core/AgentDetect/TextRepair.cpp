#include "Tarnwick/Core/AgentDetect/TextRepair.h"

#include <cstdint>

namespace tarnwick {

namespace {

// Length of a valid sequence at i, or 0 (one bad byte to replace).
std::size_t validSequence(std::string_view s, std::size_t i, char32_t* cp) {
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = b(i);
    if (c < 0x80) {
        *cp = c;
        return 1;
    }
    std::size_t len = 0;
    char32_t value = 0;
    if (c >= 0xC2 && c <= 0xDF) len = 2, value = c & 0x1F;
    else if (c >= 0xE0 && c <= 0xEF) len = 3, value = c & 0x0F;
    else if (c >= 0xF0 && c <= 0xF4) len = 4, value = c & 0x07;
    else return 0;
    if (i + len > s.size())
        return 0;
    for (std::size_t k = 1; k < len; ++k) {
        if ((b(i + k) & 0xC0) != 0x80)
            return 0;
        value = (value << 6) | (b(i + k) & 0x3F);
    }
    if ((len == 3 && (value < 0x800 || (value >= 0xD800 && value <= 0xDFFF))) ||
        (len == 4 && (value < 0x10000 || value > 0x10FFFF)))
        return 0;
    *cp = value;
    return len;
}

bool isControlOrBidi(char32_t cp) {
    if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F))
        return true;
    return cp == 0x061C || cp == 0x200E || cp == 0x200F || (cp >= 0x202A && cp <= 0x202E) ||
           (cp >= 0x2066 && cp <= 0x2069);
}

}  // namespace

std::string repairUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        char32_t cp = 0;
        std::size_t len = validSequence(bytes, i, &cp);
        if (len == 0) {
            out.append("\xEF\xBF\xBD");
            ++i;
            continue;
        }
        out.append(bytes.substr(i, len));
        i += len;
    }
    return out;
}

std::string stripControlAndBidi(std::string_view utf8) {
    std::string repaired = repairUtf8(utf8);
    std::string out;
    out.reserve(repaired.size());
    std::size_t i = 0;
    while (i < repaired.size()) {
        char32_t cp = 0;
        std::size_t len = validSequence(repaired, i, &cp);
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
