#pragma once
// UTF-8 and UTF-16 conversions for property-list strings. Invalid sequences
// become U+FFFD rather than failing the whole list. Internal.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace plist {

void appendUtf8(std::string& out, char32_t c);
std::string utf16BigEndianToUtf8(std::string_view bytes);
// UTF-16 code units of valid UTF-8, with U+FFFD for each bad byte.
std::vector<char16_t> utf8ToUtf16(std::string_view utf8);
// The text with U+FFFD for each bad byte, so it is valid UTF-8.
std::string validUtf8(std::string_view utf8);
bool isAscii(std::string_view s);

}  // namespace plist
