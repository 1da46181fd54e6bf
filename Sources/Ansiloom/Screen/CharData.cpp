/*
 * Writes cell codes as UTF-8 text, passing only Unicode scalars to the encoder.
 */
#include "Ansiloom/Screen/CharData.h"

#include "TarnwickBase/Utf8.h"

namespace ansiloom {

void appendUtf8(std::string& out, char32_t c) {
    if (isUnicodeScalar(c)) tarnwick::base::appendUtf8(out, c);
}

std::string CharData::debugDescription() const {
    std::string s = "CharData: " + std::to_string(code()) + " ";
    // A grapheme index such as 0x400001 is above 0x10FFFF, so it shows as '?'.
    if (isUnicodeScalar(code()))
        appendUtf8(s, static_cast<char32_t>(code()));
    else
        s += '?';
    return s;
}

}  // namespace ansiloom
