#include "Ansiloom/Screen/CharData.h"

namespace ansiloom {

void appendUtf8(std::string& out, char32_t c) {
    if (!isUnicodeScalar(c)) return;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::string CharData::debugDescription() const {
    std::string s = "CharData: " + std::to_string(code()) + " ";
    if (isUnicodeScalar(code()))
        appendUtf8(s, static_cast<char32_t>(code()));
    else
        s += '?';
    return s;
}

}  // namespace ansiloom
