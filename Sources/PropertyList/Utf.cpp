/*
 * Converts property-list text between UTF-8 and UTF-16 and repairs malformed input by substituting
 * U+FFFD. utf8ToUtf16() and validUtf8() step through their input with one shared decoder, which
 * reports how many bytes to advance and never reports zero, so their loops end. No state is kept
 * between calls.
 */
#include "PropertyList/Utf.h"

#include "TarnwickBase/Utf8.h"

namespace plist {

void appendUtf8(std::string& out, char32_t c) { tarnwick::base::appendUtf8(out, c); }

std::string utf16BigEndianToUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    // An odd trailing byte does not make a unit and is dropped: 5 bytes give 2 units.
    const size_t units = bytes.size() / 2;
    auto unit = [&](size_t i) { return char16_t(uint8_t(bytes[2 * i]) << 8 | uint8_t(bytes[2 * i + 1])); };
    for (size_t i = 0; i < units; ++i) {
        const char16_t u = unit(i);
        if (u >= 0xd800 && u < 0xdc00 && i + 1 < units) {
            const char16_t v = unit(i + 1);
            if (v >= 0xdc00 && v < 0xe000) {
                // Joins a surrogate pair: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
                // 0x1F600.
                appendUtf8(out, 0x10000 + ((char32_t(u) - 0xd800) << 10) + (v - 0xdc00));
                ++i;
                continue;
            }
        }
        appendUtf8(out, u);  // a lone surrogate becomes U+FFFD
    }
    return out;
}

namespace {

// The scalar at s[i] and its length in bytes; U+FFFD and 1 for a bad byte.
char32_t decodeUtf8(std::string_view s, size_t i, size_t& length) {
    const uint8_t b = uint8_t(s[i]);
    length = 1;
    const size_t need = b < 0x80 ? 0 : (b >> 5) == 0x6 ? 1 : (b >> 4) == 0xe ? 2 : (b >> 3) == 0x1e ? 3 : 4;
    if (need == 0) return b;
    if (need == 4) return 0xfffd;
    char32_t v = b & (0x3f >> need);
    for (size_t k = 1; k <= need; ++k) {
        if (i + k >= s.size() || (uint8_t(s[i + k]) & 0xc0) != 0x80) return 0xfffd;
        v = v << 6 | (uint8_t(s[i + k]) & 0x3f);
    }
    static constexpr char32_t minimum[4] = {0, 0x80, 0x800, 0x10000};
    // Refuses overlong forms, values past U+10FFFF and surrogates; C0 80 decodes to 0, below the
    // two-byte minimum of 0x80.
    if (v < minimum[need] || v >= 0x110000 || (v >= 0xd800 && v < 0xe000)) return 0xfffd;
    length = need + 1;
    return v;
}

}  // namespace

std::vector<char16_t> utf8ToUtf16(std::string_view s) {
    std::vector<char16_t> out;
    out.reserve(s.size());
    size_t length = 1;
    for (size_t i = 0; i < s.size(); i += length) {
        const char32_t c = decodeUtf8(s, i, length);
        if (c >= 0x10000) {
            out.push_back(char16_t(0xd800 + ((c - 0x10000) >> 10)));
            out.push_back(char16_t(0xdc00 + ((c - 0x10000) & 0x3ff)));
        } else {
            out.push_back(char16_t(c));
        }
    }
    return out;
}

std::string validUtf8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    size_t length = 1;
    for (size_t i = 0; i < s.size(); i += length) {
        const char32_t c = decodeUtf8(s, i, length);
        // The length tells a bad byte from a real U+FFFD in the input, which decodes with length 3
        // and is copied.
        if (length == 1 && c == 0xfffd)
            appendUtf8(out, c);
        else
            out.append(s.substr(i, length));
    }
    return out;
}

bool isAscii(std::string_view s) {
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}

}  // namespace plist
