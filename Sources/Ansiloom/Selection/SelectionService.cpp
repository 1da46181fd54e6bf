/*
 * Keeps one selection as two buffer positions and turns clicks, drags and scrollback trims into
 * changes of them. Word and bracket selection read cells through charAt, sort them into classes or
 * match brackets, and store the span found as the word anchor from which later drags grow. The
 * ends stay in the order they were made, so start_ may lie after end_; getSelectedText puts them
 * in order. hasSelectionRange_ is recomputed whenever the ends move.
 */
#include "Ansiloom/Selection/SelectionService.h"

#include <utf8proc.h>

#include <algorithm>
#include <vector>

#include "Ansiloom/Terminal/Terminal.h"

namespace ansiloom {

namespace {

// Runs are found by comparing classes, so a stretch of spaces or of code-0 cells can be selected
// just like a word. The exception is none, which covers punctuation and symbols: such a character
// never forms a run.
enum class CharClass { none, empty, space, word };

CharClass classOf(char32_t c) {
    if (c == 0) return CharClass::empty;
    if (c == U' ') return CharClass::space;
    if (isSelectionWordCharacter(c)) return CharClass::word;
    return CharClass::none;
}

char32_t closerFor(char32_t opener) {
    switch (opener) {
        case U'(': return U')';
        case U'[': return U']';
        case U'{': return U'}';
        default: return 0;
    }
}

char32_t openerFor(char32_t closer) {
    switch (closer) {
        case U')': return U'(';
        case U']': return U'[';
        case U'}': return U'{';
        default: return 0;
    }
}

}  // namespace

// Combining marks are not among the accepted categories. A letter with a mark in the same cell
// still counts, because charAt passes on only the first code point: e followed by U+0301 is judged
// by its e.
bool isSelectionWordCharacter(char32_t c) {
    if (c == U'.' || c == U'_' || c == U'-') return true;
    if (c > 0x10FFFF) return false;
    switch (utf8proc_category(static_cast<utf8proc_int32_t>(c))) {
        case UTF8PROC_CATEGORY_LU: case UTF8PROC_CATEGORY_LL: case UTF8PROC_CATEGORY_LT:
        case UTF8PROC_CATEGORY_LM: case UTF8PROC_CATEGORY_LO:
        case UTF8PROC_CATEGORY_ND: case UTF8PROC_CATEGORY_NL: case UTF8PROC_CATEGORY_NO:
            return true;
        default:
            return false;
    }
}

// Gives 0 both for a row outside the buffer and for a cell whose code is 0, so classOf treats the
// two alike, as empty. A nonzero code without text reads as a space.
char32_t SelectionService::charAt(Position p) const {
    auto& lines = terminal_.buffer().lines();
    if (p.row < 0 || p.row >= lines.count()) return 0;
    const CharData cell = lines[p.row][p.col];
    if (cell.code() == 0) return 0;
    const std::u32string text = terminal_.character(cell.code());
    return text.empty() ? U' ' : text.front();
}

void SelectionService::notify() {
    if (auto* delegate = terminal_.delegate()) delegate->handle(terminal_, events::SelectionChanged{});
}

void SelectionService::setActive(bool on) {
    if (on != active_) {
        active_ = on;
        notify();
    }
    // Outside the test above on purpose of order: passing false to an already inactive selection
    // sends no event but still drops the pivot.
    if (!active_) pivot_.reset();
}

void SelectionService::setSelection(Position start, Position end) {
    Buffer& buffer = terminal_.buffer();
    // With no lines at all the last row is taken as 0 instead of -1.
    const int lastRow = std::max(buffer.lines().count() - 1, 0);
    start.col = std::min(start.col, terminal_.cols() - 1);
    start.row = std::min(start.row, lastRow);
    end.col = std::min(end.col, terminal_.cols() - 1);
    end.row = std::min(end.row, lastRow);
    start_ = start;
    end_ = end;
    // Compared after clamping: two different positions past the same corner collapse into one and
    // leave an active selection without a range.
    hasSelectionRange_ = start_ != end_;
    active_ = true;
    notify();
}

void SelectionService::startSelection() {
    // The anchor is whatever start_ already holds, so a new position has to be set before this
    // call.
    end_ = start_;
    selectingRows_ = false;
    wordAnchor_.reset();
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

void SelectionService::shiftExtend(Position position) {
    if (mode_ == SelectionMode::word) position = extendToWordBoundary(position, position < start_ ? -1 : 1);
    // When the click crosses the anchor, the old end takes its place, so the text already selected
    // stays covered. With a selection from column 5 to 10 in one row, a click at 2 gives start 10
    // and end 2. In word mode the position has been snapped to its run before this test.
    if ((start_ < end_ && position < start_) || (end_ < start_ && start_ < position)) start_ = end_;
    end_ = position;
    hasSelectionRange_ = start_ != end_;
    active_ = true;
    notify();
}

void SelectionService::dragExtend(Position position) {
    // Both ends are rebuilt from the anchor at each step, so dragging back undoes earlier growth.
    // With a word at columns 4 to 9, a drag to 1 selects from the start of the run there up to 9,
    // and a return to 6 gives 4 to 9 again.
    if (mode_ == SelectionMode::word && wordAnchor_) {
        const auto [s, e] = *wordAnchor_;
        if (position < s) {
            start_ = extendToWordBoundary(position, -1);
            end_ = e;
        } else if (position <= e) {
            start_ = s;
            end_ = e;
        } else {
            start_ = s;
            end_ = extendToWordBoundary(position, 1);
        }
        hasSelectionRange_ = start_ != end_;
        active_ = true;
        notify();
        return;
    }
    // Word mode can be left without an anchor when scrollbackTrimmed drops it; the drag then snaps
    // only the moving end.
    if (mode_ == SelectionMode::word) position = extendToWordBoundary(position, position < start_ ? -1 : 1);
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

void SelectionService::selectRow(int row) {
    start_ = {0, row};
    end_ = {terminal_.cols() - 1, row};
    hasSelectionRange_ = terminal_.cols() != 1;
    selectingRows_ = true;
    mode_ = SelectionMode::row;
    wordAnchor_.reset();
    active_ = true;
    notify();
}

// Stays within one row, even if the text wraps. The forward walk tests the position itself first
// and so ends one past the run, at most at cols: in "ab cd", column 3 gives 3 backward and 5
// forward.
Position SelectionService::extendToWordBoundary(Position position, int direction) const {
    const CharClass cls = classOf(charAt(position));
    if (cls == CharClass::none) return position;
    int col = position.col;
    if (direction < 0) {
        while (col > 0 && classOf(charAt({col - 1, position.row})) == cls) --col;
        return {col, position.row};
    }
    const int cols = terminal_.cols();
    while (col < cols && classOf(charAt({col, position.row})) == cls) ++col;
    return {col, position.row};
}

void SelectionService::selectWordOrExpression(Position at) {
    const int x = std::min(std::max(at.col, 0), terminal_.cols());
    const int y = std::max(at.row, 0);
    const Position p{x, y};
    const char32_t ch = charAt(p);
    // Brackets are tested before the class because they have none and would otherwise fall to the
    // last branch with an empty range. Both searches set the ends and hasSelectionRange_
    // themselves.
    if (closerFor(ch) != 0) {
        balancedSearchForward(p);
    } else if (openerFor(ch) != 0) {
        balancedSearchBackward(p);
    } else if (const CharClass cls = classOf(ch); cls != CharClass::none) {
        // A full stop, underscore or hyphen starts the run like a letter:
        // a double click anywhere inside foo.bar-baz_1 (its "." included)
        // selects all of it, and a word-mode drag snaps over the same run.
        start_ = extendToWordBoundary(p, -1);
        end_ = extendToWordBoundary(p, 1);
        hasSelectionRange_ = start_ != end_;
    } else {
        start_ = end_ = p;
        hasSelectionRange_ = false;
    }
    mode_ = SelectionMode::word;
    // Recorded even when the span is empty, since dragExtend measures later drags from it.
    wordAnchor_ = WordAnchor{start_, end_};
    active_ = true;
    notify();
}

// Keeps a stack of the closers still owed; the clicked opener is the first one pushed, and the
// match is found when the stack empties. In "(a[b])" from column 0, "]" pops at 4 and ")" at 5, so
// end_ is column 6. A closer other than the one on top is ignored. With no match the selection
// collapses onto the bracket.
void SelectionService::balancedSearchForward(Position from) {
    start_ = from;
    Buffer& buffer = terminal_.buffer();
    // The walk covers no row past the terminal_.rows() rows starting at yDisp, whereas the
    // backward search may go up to row 0.
    const int lastRow = std::min(buffer.yDisp() + terminal_.rows(), buffer.lines().count());
    const int cols = terminal_.cols();
    std::vector<char32_t> expected;
    for (int row = from.row; row < lastRow; ++row) {
        for (int col = row == from.row ? from.col : 0; col < cols; ++col) {
            const char32_t c = charAt({col, row});
            if (const char32_t closer = closerFor(c)) {
                expected.push_back(closer);
            } else if (!expected.empty() && c == expected.back()) {
                expected.pop_back();
                if (expected.empty()) {
                    end_ = {col + 1, row};
                    hasSelectionRange_ = start_ != end_;
                    return;
                }
            }
        }
    }
    start_ = end_ = from;
    hasSelectionRange_ = false;
}

// Mirror of the forward search, with openers on the stack. The clicked closer must be included,
// hence the + 1: in "f(x)" from column 3 the range is 1 to 4.
void SelectionService::balancedSearchBackward(Position from) {
    end_ = from;
    const int cols = terminal_.cols();
    std::vector<char32_t> expected;
    for (int row = from.row; row >= 0; --row) {
        for (int col = row == from.row ? from.col : cols - 1; col >= 0; --col) {
            const char32_t c = charAt({col, row});
            if (const char32_t opener = openerFor(c)) {
                expected.push_back(opener);
            } else if (!expected.empty() && c == expected.back()) {
                expected.pop_back();
                if (expected.empty()) {
                    start_ = {col, row};
                    end_ = {from.col + 1, from.row};
                    hasSelectionRange_ = start_ != end_;
                    return;
                }
            }
        }
    }
    start_ = end_ = from;
    hasSelectionRange_ = false;
}

void SelectionService::selectNone() {
    if (!active_) return;
    active_ = false;
    // The delegate runs while pivot, mode and word anchor still hold their old values; only
    // active_ has changed. The two ends are not cleared at all.
    notify();
    pivot_.reset();
    mode_ = SelectionMode::character;
    wordAnchor_.reset();
}

std::string SelectionService::debugDescription() const {
    std::string out = "[Selection (active=" + std::string(active_ ? "true" : "false") + ", start=" +
                      start_.debugDescription() + " end=" + end_.debugDescription() +
                      " hasSR=" + (hasSelectionRange_ ? "true" : "false") + " pivot=";
    out += pivot_ ? "col=" + std::to_string(pivot_->col) + " row=" + std::to_string(pivot_->row) : "nil";
    return out + "]";
}

// The engine's text of the range: wrapped rows joined, hard line ends as
// "\n", empty cells at row ends dropped and written spaces kept.
std::string SelectionService::getSelectedText() const {
    return terminal_.getText(std::min(start_, end_), std::max(start_, end_));
}

// Selected rows 2 to 6 with 4 lines trimmed become rows 0 to 2, starting at column 0 because the
// original start is gone. If both ends fall off, selectNone clears the selection and sends the
// event; a plain shift sends none.
void SelectionService::scrollbackTrimmed(int lineCount) {
    if (lineCount <= 0 || !active_) return;
    Position newStart{start_.col, start_.row - lineCount};
    const Position newEnd{end_.col, end_.row - lineCount};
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
    // The word anchor moves as a whole or is dropped, since with one end trimmed it no longer
    // marks the word.
    if (wordAnchor_ && wordAnchor_->start.row >= lineCount && wordAnchor_->end.row >= lineCount) {
        wordAnchor_->start.row -= lineCount;
        wordAnchor_->end.row -= lineCount;
    } else {
        wordAnchor_.reset();
    }
}

}  // namespace ansiloom
