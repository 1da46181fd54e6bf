#pragma once
// Rows of the engine's screen as strings, for the pane readers. Every member
// reads engine state: call it only while holding the engine lock.

#include <string>
#include <vector>

namespace ansiloom {
class BufferLine;
class Terminal;
}  // namespace ansiloom

namespace tarnwick {

// One right-trimmed string per screen row, the top row first.
using ScreenLines = std::vector<std::string>;

class GridText {
public:
    GridText() = delete;

    // The cells from startCol up to endCol (-1: the line's end), leaving out
    // the empty cell after a double-width character; never-written cells read
    // as spaces. `terminal` spells out the cells that hold a whole cluster.
    static std::string text(const ansiloom::Terminal& terminal, const ansiloom::BufferLine& line, bool trimRight = true,
                            int startCol = 0, int endCol = -1);

    // One character (grapheme cluster) per cell, so a character's index is
    // its column.
    static std::string cellAlignedText(const ansiloom::Terminal& terminal, const ansiloom::BufferLine& line,
                                       bool trimRight = true);

    // One string per cell for the first `cols` cells: empty cells and the
    // filler after a double-width character are a space.
    static std::vector<std::string> cells(const ansiloom::Terminal& terminal, const ansiloom::BufferLine& line,
                                          int cols);

    // The rows on display (scrolled back or not), without trailing blank rows.
    static ScreenLines visibleLines(ansiloom::Terminal& terminal);

    // Rows up to and including the lowest one with content; 0 when blank.
    static int contentRows(ansiloom::Terminal& terminal);

    // visibleLines with a dim placeholder cut from an input line "❯" under
    // the cursor, so an empty prompt box reads empty.
    static ScreenLines promptBoxLines(ansiloom::Terminal& terminal);
};

}  // namespace tarnwick
