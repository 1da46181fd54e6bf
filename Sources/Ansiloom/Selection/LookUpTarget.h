#pragma once
// What Look Up shows for a cell of the screen: the selection when one is
// active, else the link there, else the word there.

#include <optional>
#include <string>

namespace ansiloom {

class Terminal;
class SelectionService;

struct LookUpTarget {
    std::string text;
    int col = 0;
    int row = 0;  // display row, 0 at the top of the visible screen
    friend bool operator==(const LookUpTarget&, const LookUpTarget&) = default;
};

// Run with the terminal's host lock held. `selection` may be null.
std::optional<LookUpTarget> lookUpTarget(Terminal& terminal, const SelectionService* selection, int col,
                                         int displayRow);

}  // namespace ansiloom
