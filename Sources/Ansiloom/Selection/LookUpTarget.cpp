/*
 * Picks the text to look up and the cell where it begins. A selection with non-blank text wins
 * wherever the given cell lies, so the cell's range is checked only after it; a link at the cell
 * comes next, then the word around it. Results use display rows: selection and link rows have
 * yDisp subtracted, while the word path counts in display rows throughout.
 */
#include "Ansiloom/Selection/LookUpTarget.h"

#include <algorithm>
#include <vector>

#include "Ansiloom/Screen/CharData.h"
#include "Ansiloom/Selection/SelectionService.h"
#include "Ansiloom/Terminal/Terminal.h"

namespace ansiloom {

namespace {

std::string trimmed(const std::string& s) {
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

struct Cell {
    char32_t first = U' ';
    std::string text;
    int row = 0;
    int col = 0;
};

// The word under a display cell, across soft-wrapped rows.
std::optional<LookUpTarget> wordAtDisplay(Terminal& t, int col, int row) {
    Buffer& b = t.buffer();
    auto& lines = b.lines();
    auto line = [&](int r) -> BufferLine* {
        const int index = b.yDisp() + r;
        return index >= 0 && index < lines.count() ? &lines[index] : nullptr;
    };
    // A word may run over a soft wrap, so the range grows to the whole group of wrapped rows, but
    // only as far as the visible screen reaches.
    int top = row;
    while (top > 0 && line(top) && line(top)->isWrapped()) --top;
    int bottom = row;
    while (bottom + 1 < t.rows() && line(bottom + 1) && line(bottom + 1)->isWrapped()) ++bottom;
    std::vector<Cell> cells;
    int under = -1;
    for (int r = top; r <= bottom; ++r) {
        BufferLine* l = line(r);
        if (!l) break;
        for (int c = 0; c < t.cols();) {
            const CharData cell = (*l)[std::min(c, std::max(l->count() - 1, 0))];
            const std::u32string ch = cell.code() == 0 ? std::u32string(U" ") : t.character(cell.code());
            cells.push_back({ch.empty() ? U' ' : ch.front(), toUtf8(ch), r, c});
            // Ends up as the last cell starting at or before col: with a wide character on columns
            // 4 and 5, column 5 picks the cell pushed for column 4.
            if (r < row || (r == row && c <= col)) under = static_cast<int>(cells.size()) - 1;
            // A cell of width 0 still advances one column, or the loop would not end.
            c += std::max<int>(cell.width(), 1);
        }
    }
    if (under < 0 || !isSelectionWordCharacter(cells[static_cast<std::size_t>(under)].first)) return std::nullopt;
    int from = under;
    int to = under;
    while (from > 0 && isSelectionWordCharacter(cells[static_cast<std::size_t>(from - 1)].first)) --from;
    while (to + 1 < static_cast<int>(cells.size()) && isSelectionWordCharacter(cells[static_cast<std::size_t>(to + 1)].first))
        ++to;
    std::string word;
    for (int i = from; i <= to; ++i) word += cells[static_cast<std::size_t>(i)].text;
    if (trimmed(word).empty()) return std::nullopt;
    return LookUpTarget{word, cells[static_cast<std::size_t>(from)].col, cells[static_cast<std::size_t>(from)].row};
}

}  // namespace

std::optional<LookUpTarget> lookUpTarget(Terminal& t, const SelectionService* selection, int col, int displayRow) {
    const int yDisp = t.buffer().yDisp();
    if (selection && selection->active()) {
        const std::string text = trimmed(selection->getSelectedText());
        if (!text.empty()) {
            const Position first = std::min(selection->start(), selection->end());
            // The column is clamped to the screen but the row is not: a selection that starts in
            // the scrollback above the view gives a negative row.
            return LookUpTarget{text, std::max(std::min(first.col, t.cols() - 1), 0), first.row - yDisp};
        }
    }
    if (col < 0 || col >= t.cols() || displayRow < 0 || displayRow >= t.rows()) return std::nullopt;
    if (auto link = t.linkMatch(LinkLookupLocation::screen({col, displayRow}), LinkLookupMode::explicitAndImplicit);
        link && !link->text.empty()) {
        if (link->rowRanges.empty()) return LookUpTarget{link->text, col, displayRow};
        return LookUpTarget{link->text, link->rowRanges.front().range.start, link->rowRanges.front().row - yDisp};
    }
    return wordAtDisplay(t, col, displayRow);
}

}  // namespace ansiloom
