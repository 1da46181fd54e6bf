/*
 * Keeps a terminal's selection as two unordered ends and turns them into text on request. The
 * mutators store the new ends first, then set the flags and notify the delegate last, so a handler
 * that reads back sees the new state. Text goes through bufferText, which needs its ends in buffer
 * order, so getSelectedText sorts them first.
 */
#include "Ansiloom/View/SelectionService.h"

#include <algorithm>

#include "Ansiloom/Terminal/Terminal.h"

namespace ansiloom::view {

void SelectionService::notify() {
    if (auto* delegate = terminal_.delegate()) delegate->handle(terminal_, events::SelectionChanged{});
}

void SelectionService::setActive(bool on) {
    if (on != active_) {
        active_ = on;
        notify();
    }
    if (!active_) pivot_.reset();
}

void SelectionService::setSelection(Position start, Position end) {
    Buffer& buffer = terminal_.buffer();
    const int lastRow = std::max(buffer.lines().count() - 1, 0);
    // With 80 columns, column 95 becomes 79. Only upper limits are applied here; an empty line
    // list still gives row 0 as the last row.
    start.col = std::min(start.col, terminal_.cols() - 1);
    start.row = std::min(start.row, lastRow);
    end.col = std::min(end.col, terminal_.cols() - 1);
    end.row = std::min(end.row, lastRow);
    start_ = start;
    end_ = end;
    // Equal ends leave the selection active but without a range, so callers must test both flags
    // separately.
    hasSelectionRange_ = start_ != end_;
    active_ = true;
    notify();
}

void SelectionService::startSelection() {
    end_ = start_;
    mode_ = SelectionMode::character;
    active_ = true;
    hasSelectionRange_ = false;
    notify();
}

void SelectionService::setSoftStart(Position position) {
    start_ = end_ = position;
    active_ = true;
    hasSelectionRange_ = false;
    notify();
}

void SelectionService::dragExtend(Position position) {
    end_ = position;
    hasSelectionRange_ = start_ != end_;
    active_ = true;
    notify();
}

void SelectionService::selectAll() {
    start_ = {0, 0};
    end_ = {terminal_.cols() - 1, terminal_.buffer().lines().maxLength() - 1};
    hasSelectionRange_ = end_ != Position{0, 0};
    active_ = true;
    notify();
}

void SelectionService::selectNone() {
    if (!active_) return;
    active_ = false;
    notify();
    pivot_.reset();
    mode_ = SelectionMode::character;
}

std::string SelectionService::getSelectedText() const {
    // Dragging upwards or leftwards leaves end_ before start_, hence the sorting.
    const Position first = std::min(start_, end_);
    const Position last = std::max(start_, end_);
    return bufferText(terminal_, first, last);
}

void SelectionService::scrollbackTrimmed(int lineCount) {
    if (lineCount <= 0 || !active_) return;
    Position newStart{start_.col, start_.row - lineCount};
    const Position newEnd{end_.col, end_.row - lineCount};
    // If 5 lines go, a selection from row 3 to row 10 becomes one from column 0 of row 0 to row 5.
    // Had it ended on row 4, nothing of it would remain and it would be dropped.
    if (newStart.row < 0) {
        if (newEnd.row < 0) {
            selectNone();
            return;
        }
        newStart = {0, 0};
    }
    start_ = newStart;
    end_ = newEnd;
    hasSelectionRange_ = start_ != end_;
    if (pivot_) {
        if (pivot_->row < lineCount)
            pivot_.reset();
        else
            pivot_->row -= lineCount;
    }
}

std::string bufferText(Terminal& terminal, Position first, Position last) {
    std::string out;
    if (first == last) return out;
    auto& lines = terminal.buffer().lines();
    const int count = lines.count();
    auto provider = [&terminal](const CharData& cell) {
        std::string text;
        if (cell.code() == 0) return std::string(" ");
        for (char32_t s : terminal.getCharacter(cell)) appendUtf8(text, s);
        return text;
    };
    for (int row = std::max(first.row, 0); row <= last.row && row < count; ++row) {
        const BufferLine& line = lines[row];
        const int from = row == first.row ? first.col : 0;
        const int to = row == last.row ? last.col : line.count();
        // A newline is held back only when the wrapped continuation row is itself inside the
        // copied range.
        const bool continues = row + 1 < count && row < last.row && lines[row + 1].isWrapped();
        std::string text = line.translateToString(false, from, std::min(to, line.count()), true, provider);
        // A row of blanks makes find_last_not_of return npos; adding 1 wraps to 0, so the whole
        // row is erased.
        if (!continues) text.erase(text.find_last_not_of(' ') + 1);
        out += text;
        if (row < last.row && !continues) out += '\n';
    }
    return out;
}

}  // namespace ansiloom::view
