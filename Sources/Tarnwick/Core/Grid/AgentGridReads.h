#pragma once
// The grid reads agents and companions use: a pane's recent text and its last
// command's output as logical lines (wrapped rows joined), whether the shell
// prompt is empty, and how many top rows a thumbnail needs. Callers hold the
// terminal's lock (the view's withTerminalState); main thread.

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ansiloom {
class Terminal;
}

namespace tarnwick {

class PromptMarks;

namespace AgentGridReads {

// Rows read for the last command's output, however long it was.
inline constexpr int maxCommandRows = 2000;

// (text, wrapped) rows, oldest first, into logical lines; blank lines at the
// end are dropped.
std::vector<std::string> foldLogical(const std::vector<std::pair<std::string, bool>>& rows);

std::string readRecent(ansiloom::Terminal& terminal, int lines);
std::optional<std::string> readLastCommand(ansiloom::Terminal& terminal, const PromptMarks& marks);
bool promptLooksEmpty(ansiloom::Terminal& terminal, std::optional<int> promptEndCol, std::optional<int> promptEndRow);
std::optional<int> thumbnailContentRows(ansiloom::Terminal& terminal);

// What the thumbnail rule reads of a screen, from the terminal or from a
// copy of its rows made without the lock.
struct ThumbnailGrid {
    int rows = 0;
    int rowsWithText = 0;          // down to the last row showing text
    std::optional<int> cursorRow;  // viewport row
    bool alternate = false;
};
// The top rows a thumbnail needs: those with text, or down to the cursor
// when it sits lower; nothing on the alternate screen or when that is
// every row.
std::optional<int> thumbnailRowsNeeded(const ThumbnailGrid& grid);

}  // namespace AgentGridReads

}  // namespace tarnwick
