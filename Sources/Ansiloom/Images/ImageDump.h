#pragma once
// A text view of a terminal's images for tools and tests: stored kitty images,
// placement records, and the pictures attached to the active buffer's lines.

#include <string>

namespace ansiloom {

class Terminal;

// Lines "image ...", "placement ...", "picture ...", in that order.
std::string dumpImages(Terminal& terminal);

}  // namespace ansiloom
