#pragma once
// Checks on text about to be typed into a pane as a command. Pure; any thread.

#include <cstddef>
#include <string_view>

namespace tarnwick {

class CommandSafety {
public:
    CommandSafety() = delete;
    // Not empty, at most maxBytes of UTF-8, and no control character (below
    // U+0020, or U+007F) that could end the line or drive the terminal.
    static bool isCleanSingleLine(std::string_view text, std::size_t maxBytes);
    // An ssh destination safe to pass as one argument: 1 to 255 ASCII
    // letters, digits and ". - _ @ :", no leading "-" (ssh would read an
    // option).
    static bool isSafeSSHDestination(std::string_view text);
};

}  // namespace tarnwick
