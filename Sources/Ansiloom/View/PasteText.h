#pragma once
// Text pasted into a terminal, cleaned and framed for the program.

#include <cstdint>
#include <string>
#include <vector>

namespace ansiloom::view {

// Removes the bracketed-paste markers and every ESC from pasted text. A
// pasted end marker would otherwise close the bracket early and let the rest
// of the clipboard run as typed commands; ESC alone can start any key or
// control sequence.
std::string cleanPastedText(std::string text);

// The bytes a paste sends: the cleaned text, framed by the paste markers
// when the program asked for bracketed paste.
std::vector<std::uint8_t> pasteBytes(const std::string& text, bool bracketedPasteMode);

}  // namespace ansiloom::view
