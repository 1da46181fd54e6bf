#include "Tarnwick/Core/Grid/AgentGridReads.h"

#include <algorithm>

#include "Ansiloom/Terminal/Terminal.h"
#include "Tarnwick/Core/Grid/GridText.h"
#include "Tarnwick/Core/Prompts/PromptMarks.h"

namespace tarnwick::AgentGridReads {

namespace {

bool blank(const std::string& line) { return line.find_first_not_of(" \t") == std::string::npos; }

std::optional<std::pair<std::string, bool>> absoluteRow(ansiloom::Terminal& terminal, std::int64_t index) {
    if (index < 0 || index >= terminal.absoluteLineCount()) return std::nullopt;
    const ansiloom::BufferLine* line = terminal.absoluteLine(static_cast<int>(index));
    if (!line) return std::nullopt;
    return std::make_pair(GridText::text(terminal, *line, true), line->isWrapped());
}

std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) out += '\n';
        out += lines[i];
    }
    return out;
}

}  // namespace

std::vector<std::string> foldLogical(const std::vector<std::pair<std::string, bool>>& rows) {
    std::vector<std::string> lines;
    if (rows.empty()) return lines;
    std::string current = rows.front().first;
    for (std::size_t i = 1; i < rows.size(); ++i) {
        if (!rows[i].second) {
            lines.push_back(std::move(current));
            current.clear();
        }
        current += rows[i].first;
    }
    lines.push_back(std::move(current));
    while (!lines.empty() && blank(lines.back())) lines.pop_back();
    return lines;
}

std::string readRecent(ansiloom::Terminal& terminal, int lines) {
    const int n = std::max(lines, 0);
    const std::int64_t total = static_cast<std::int64_t>(terminal.historyLineCount()) + terminal.rows();
    const std::int64_t count = std::min<std::int64_t>(4LL * n + 8, total);
    std::vector<std::pair<std::string, bool>> rows;
    for (std::int64_t index = total - count; index < total; ++index)
        if (auto row = absoluteRow(terminal, index)) rows.push_back(std::move(*row));
    auto logical = foldLogical(rows);
    if (static_cast<int>(logical.size()) > n) logical.erase(logical.begin(), logical.end() - n);
    return joined(logical);
}

std::optional<std::string> readLastCommand(ansiloom::Terminal& terminal, const PromptMarks& marks) {
    if (terminal.isCurrentBufferAlternate()) return std::nullopt;
    const auto output = marks.lastCompletedOutput();
    if (!output) return std::nullopt;
    const std::int64_t trimmed = terminal.buffer().totalLinesTrimmed();
    const std::int64_t end = std::min(output->end, output->start + maxCommandRows);
    std::vector<std::pair<std::string, bool>> rows;
    for (std::int64_t global = output->start; global < end; ++global)
        if (auto row = absoluteRow(terminal, global - trimmed)) rows.push_back(std::move(*row));
    while (!rows.empty() && rows.back().first.empty()) rows.pop_back();
    return joined(foldLogical(rows));
}

bool promptLooksEmpty(ansiloom::Terminal& terminal, std::optional<int> promptEndCol, std::optional<int> promptEndRow) {
    if (terminal.isCurrentBufferAlternate() || !promptEndCol || !promptEndRow) return false;
    const ansiloom::Buffer& buffer = terminal.buffer();
    if (*promptEndRow != buffer.y()) return false;
    const ansiloom::BufferLine* line = terminal.getLine(*promptEndRow);
    if (!line) return false;
    if (!GridText::text(terminal, *line, true, *promptEndCol).empty()) return false;
    return buffer.x() == *promptEndCol;
}

std::optional<int> thumbnailRowsNeeded(const ThumbnailGrid& grid) {
    if (grid.alternate || grid.rows < 1) return std::nullopt;
    const bool cursorInside = grid.cursorRow && *grid.cursorRow >= 0 && *grid.cursorRow < grid.rows;
    int used = cursorInside && grid.rowsWithText < *grid.cursorRow + 1 ? *grid.cursorRow + 1 : grid.rowsWithText;
    used = std::max(std::min(used, grid.rows), 1);
    if (used < grid.rows) return used;
    return std::nullopt;
}

std::optional<int> thumbnailContentRows(ansiloom::Terminal& terminal) {
    const ansiloom::Buffer& buffer = terminal.buffer();
    return thumbnailRowsNeeded({.rows = terminal.rows(),
                                .rowsWithText = GridText::contentRows(terminal),
                                .cursorRow = terminal.historyLineCount() + buffer.y() - buffer.yDisp(),
                                .alternate = terminal.isCurrentBufferAlternate()});
}

}  // namespace tarnwick::AgentGridReads
