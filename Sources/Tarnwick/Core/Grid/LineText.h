#pragma once
// Small helpers over UTF-8 screen lines shared by the pane readers: trimming
// by character sets and looking at the first and last characters.

#include <string>
#include <string_view>

namespace tarnwick::linetext {

// Space, tab and the other Unicode space separators (U+00A0, U+3000, ...);
// never line breaks.
bool isWhiteSpace(char32_t c);

// Drops white space from both ends.
std::string_view trimWhite(std::string_view text);

// Drops every leading and trailing scalar that is in `set` (given as UTF-8).
std::string_view trimSet(std::string_view text, std::u32string_view set);

// The byte length of the first grapheme cluster of `text` (0 when empty).
std::size_t firstClusterLength(std::string_view text);

// The last scalar, or U+0000 for empty text. `length` receives its byte size.
char32_t lastScalar(std::string_view text, std::size_t* length = nullptr);

bool isBlank(std::string_view text);

}  // namespace tarnwick::linetext
