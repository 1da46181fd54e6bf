/*
 * Makes one left-to-right pass over the input and writes it as a quoted line. ASCII is decided
 * byte by byte; from 0x80 up a strict UTF-8 decoder reports how long the character is, and its
 * answer picks between copying it, writing its code point or escaping a byte. Malformed input
 * never fails, and no state is kept between calls.
 */
#include "Ansiloom/Parser/EscapedText.h"

#include <cstdint>

namespace ansiloom {

namespace {

constexpr char hexDigits[] = "0123456789abcdef";

void appendByte(std::string& out, std::uint8_t b) {
    out += "\\x";
    out += hexDigits[b >> 4];
    out += hexDigits[b & 0xF];
}

// Invisible or direction-changing code points.
bool isDeceptive(char32_t c) {
    return c == 0xAD || (c >= 0x200B && c <= 0x200F) || (c >= 0x2028 && c <= 0x202E) ||
           (c >= 0x2060 && c <= 0x2069) || c == 0xFEFF;
}

// Length of the well-formed UTF-8 sequence at `s` (2 to 4 bytes, code point
// 0xA0 or above), or 0.
std::size_t utf8Length(std::string_view s, char32_t& cp) {
    auto at = [&](std::size_t i) { return static_cast<std::uint8_t>(s[i]); };
    const std::uint8_t b0 = at(0);
    std::size_t len = 0;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        cp = b0 & 0x0F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        cp = b0 & 0x07;
    } else {
        return 0;
    }
    // Refuses a character cut off by the end of the input, before the loop could read past it.
    if (s.size() < len) return 0;
    for (std::size_t i = 1; i < len; ++i) {
        if ((at(i) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (at(i) & 0x3F);
    }
    // Lead and continuation bytes can look right and still be wrong: E0 80 AF decodes to 0x2F,
    // below the three-byte minimum of 0x800.
    const bool overlong = (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000);
    const bool invalid = (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF;
    if (overlong || invalid || cp < 0xA0) return 0;
    return len;
}

}  // namespace

std::string escapedText(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + 2);
    out += '"';
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto b = static_cast<std::uint8_t>(bytes[i]);
        if (b == '"' || b == '\\') {
            out += '\\';
            out += static_cast<char>(b);
            ++i;
        } else if (b >= 0x20 && b < 0x7F) {
            out += static_cast<char>(b);
            ++i;
        } else if (char32_t cp = 0; b >= 0x80) {
            const std::size_t len = utf8Length(bytes.substr(i), cp);
            if (len == 0) {
                appendByte(out, b);
                // Skips only the bad byte, so a valid character right after it is still
                // recognised.
                ++i;
            } else if (isDeceptive(cp)) {
                out += "\\u{";
                std::string digits;
                // Nibbles come out lowest first, hence the insertion at the front: 0x200B gives
                // "200b", without padding.
                for (char32_t v = cp; v != 0; v >>= 4) digits.insert(digits.begin(), hexDigits[v & 0xF]);
                out += digits;
                out += '}';
                i += len;
            } else {
                out.append(bytes.substr(i, len));
                i += len;
            }
        } else {
            appendByte(out, b);
            ++i;
        }
    }
    out += '"';
    return out;
}

}  // namespace ansiloom
