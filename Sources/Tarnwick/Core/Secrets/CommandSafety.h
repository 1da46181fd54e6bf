#pragma once
// Checks on text about to be typed into a pane as a command: how risky it is,
// whether it is one clean line, whether it chains commands. Pure; any thread.

#include <cstddef>
#include <string_view>
#include <vector>

class QRegularExpression;

namespace tarnwick {

class CommandSafety {
public:
    CommandSafety() = delete;

    enum class Risk { destructive, caution, safe };

    // Destructive when a destructive pattern matches, else caution when a
    // caution pattern does, else safe. Case-sensitive.
    static Risk classify(std::string_view line);
    // No line feed, ";", "&&", "||", "|" or "&" anywhere (quotes are not
    // considered: a quoted "|" also fails).
    static bool isSingleCommand(std::string_view text);
    static const std::vector<QRegularExpression>& destructivePatterns();
    static const std::vector<QRegularExpression>& cautionPatterns();

    // Not empty, at most maxBytes of UTF-8, and no control character (below
    // U+0020, or U+007F) that could end the line or drive the terminal.
    static bool isCleanSingleLine(std::string_view text, std::size_t maxBytes);
    // An ssh destination safe to pass as one argument: 1 to 255 ASCII
    // letters, digits and ". - _ @ :", no leading "-" (ssh would read an
    // option).
    static bool isSafeSSHDestination(std::string_view text);
};

}  // namespace tarnwick
