/*
 * Scans the visible rows from top to bottom and collects the positions of blank, single-width
 * cells, skipping the cursor's.
 */
#include "Support/ScreenCells.h"

namespace ansiloom::testing {

std::vector<Position> emptyScreenCells(Terminal& terminal) {
    std::vector<Position> out;
    const Buffer& b = terminal.buffer();
    // Turns the cursor's row into a viewport row: yBase 10, y 2 and yDisp 7 give row 5.
    const int cursorRow = b.yBase() + b.y() - b.yDisp();
    for (int row = 0; row < terminal.rows(); ++row) {
        const BufferLine* line = terminal.getLine(row);
        if (!line) continue;
        for (int col = 0; col < std::min(terminal.cols(), line->count()); ++col) {
            const CharData cell = (*line)[col];
            if ((cell.code() != 0 && cell.code() != ' ') || cell.width() != 1) continue;
            if (row == cursorRow && col == b.x()) continue;
            out.push_back({.col = col, .row = row});
        }
    }
    return out;
}

}  // namespace ansiloom::testing
