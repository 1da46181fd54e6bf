/*
 * Decodes one sequence at a time and lets the repair loop walk arbitrary bytes by the length it
 * returns, with 0 marking a bad byte.
 */
#include "TarnwickBase/Utf8.h"

namespace tarnwick::base {

std::size_t utf8SequenceAt(std::string_view s, std::size_t i, char32_t* cp) {
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = b(i);
    if (c < 0x80) {
        *cp = c;
        return 1;
    }
    std::size_t len = 0;
    char32_t value = 0;
    if (c >= 0xC2 && c <= 0xDF)
        len = 2, value = c & 0x1F;
    else if (c >= 0xE0 && c <= 0xEF)
        len = 3, value = c & 0x0F;
    else if (c >= 0xF0 && c <= 0xF4)
        len = 4, value = c & 0x07;
    else
        return 0;
    if (i + len > s.size()) return 0;
    for (std::size_t k = 1; k < len; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) return 0;
        value = (value << 6) | (b(i + k) & 0x3F);
    }
    // The lead byte alone cannot rule these out: E0 80 80 decodes to 0, an overlong form, and ED
    // A0 80 to the surrogate U+D800.
    if ((len == 3 && (value < 0x800 || (value >= 0xD800 && value <= 0xDFFF))) ||
        (len == 4 && (value < 0x10000 || value > 0x10FFFF)))
        return 0;
    *cp = value;
    return len;
}

std::string repairUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        char32_t cp = 0;
        std::size_t len = utf8SequenceAt(bytes, i, &cp);
        if (len == 0) {
            out.append("\xEF\xBF\xBD");
            // Stepping one byte keeps a good character after a broken lead: E2 41 gives U+FFFD,
            // then A.
            ++i;
            continue;
        }
        out.append(bytes.substr(i, len));
        i += len;
    }
    return out;
}

}  // namespace tarnwick::base
