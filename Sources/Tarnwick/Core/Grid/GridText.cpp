#include "Tarnwick/Core/Grid/GridText.h"

#include <algorithm>

#include "Ansiloom/Screen/CharData.h"
#include "Ansiloom/Terminal/Terminal.h"
#include "Ansiloom/Unicode/Utf8.h"
#include "Tarnwick/Core/Grid/LineText.h"

namespace tarnwick {

namespace {

constexpr char32_t inputMarker = U'\u276F';  // ❯

std::string cellText(const ansiloom::Terminal& terminal, const ansiloom::CharData& cell) {
    if (cell.code() == 0) return " ";
    std::string out;
    for (char32_t c : terminal.character(cell.code())) ansiloom::appendUtf8(out, c);
    if (out.empty()) out = " ";
    return out;
}

std::string lineText(const ansiloom::Terminal& terminal, const ansiloom::BufferLine& line, bool trimRight, int startCol,
                     int endCol, bool skipWideFollower) {
    return line.translateToString(trimRight, startCol, endCol, skipWideFollower,
                                  [&terminal](const ansiloom::CharData& cell) { return cellText(terminal, cell); });
}

bool isBlankCell(const ansiloom::CharData& cell) {
    const auto code = cell.code();
    return code == 0 || code == U' ' || code == 0xA0;
}

bool isDim(const ansiloom::CharData& cell) {
    return ansiloom::contains(cell.attribute().style(), ansiloom::CharacterStyle::dim);
}

}  // namespace

std::string GridText::text(const ansiloom::Terminal& terminal, const ansiloom::BufferLine& line, bool trimRight,
                           int startCol, int endCol) {
    return lineText(terminal, line, trimRight, startCol, endCol, true);
}

std::string GridText::cellAlignedText(const ansiloom::Terminal& terminal, const ansiloom::BufferLine& line,
                                      bool trimRight) {
    return lineText(terminal, line, trimRight, 0, -1, false);
}

std::vector<std::string> GridText::cells(const ansiloom::Terminal& terminal, const ansiloom::BufferLine& line,
                                         int cols) {
    std::vector<std::string> out;
    const int n = std::min(cols, line.count());
    out.reserve(static_cast<std::size_t>(std::max(n, 0)));
    for (int col = 0; col < n; ++col) out.push_back(cellText(terminal, line[col]));
    return out;
}

ScreenLines GridText::visibleLines(ansiloom::Terminal& terminal) {
    ScreenLines lines;
    for (int row = 0; row < terminal.rows(); ++row)
        if (const ansiloom::BufferLine* line = terminal.getLine(row)) lines.push_back(text(terminal, *line, true));
    while (!lines.empty() && linetext::isBlank(lines.back())) lines.pop_back();
    return lines;
}

int GridText::contentRows(ansiloom::Terminal& terminal) {
    for (int row = terminal.rows() - 1; row >= 0; --row) {
        const ansiloom::BufferLine* line = terminal.getLine(row);
        if (line && !linetext::isBlank(text(terminal, *line, true))) return row + 1;
    }
    return 0;
}

ScreenLines GridText::promptBoxLines(ansiloom::Terminal& terminal) {
    ScreenLines lines = visibleLines(terminal);
    const ansiloom::Buffer& buffer = terminal.buffer();
    const int row = terminal.historyLineCount() + buffer.y() - buffer.yDisp();
    if (row < 0 || row >= static_cast<int>(lines.size())) return lines;
    const ansiloom::BufferLine* line = terminal.getLine(row);
    if (!line) return lines;
    const int end = std::min(terminal.cols(), line->count());
    int marker = -1;
    for (int col = 0; col < end; ++col) {
        if ((*line)[col].code() == static_cast<std::int32_t>(inputMarker)) {
            marker = col;
            break;
        }
    }
    if (marker < 0 || buffer.x() != marker + 2) return lines;
    for (int col = 0; col < marker; ++col)
        if (!isBlankCell((*line)[col])) return lines;
    bool placeholder = false;
    for (int col = marker + 1; col < end; ++col) {
        const ansiloom::CharData cell = (*line)[col];
        if (isBlankCell(cell)) continue;
        if (!isDim(cell)) return lines;
        placeholder = true;
    }
    if (!placeholder) return lines;
    lines[static_cast<std::size_t>(row)] = text(terminal, *line, true, 0, marker + 1);
    return lines;
}

}  // namespace tarnwick
