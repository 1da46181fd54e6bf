// Cursor motion, erasing, character and line insertion and deletion, region
// scrolling, tab stops and repeat: the editing commands of Terminal.

#include <algorithm>
#include <climits>
#include <vector>

#include "Ansiloom/Terminal/Terminal.h"

namespace ansiloom {

namespace {

// The first parameter when above 1, else 1.
int countOf(const Parameters& pars) { return std::max(pars.at(0).valueOr(1), 1); }

// Narrows the 64-bit sums used below (a position plus a parameter) by pinning them to the int
// range, so a huge count ends at a limit instead of wrapping negative.
int clampToInt(long long v) { return static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX)); }

}  // namespace

// --- Shared operations

std::uint8_t Terminal::erasePreserveMask(bool selective) const {
    // The mask names the protection bit whose cells survive, and 0 spares nothing. A selective
    // erase respects only dec protection (bit 1) and a plain one only iso protection (bit 2), so a
    // selective erase under iso mode clears protected cells too.
    if (selective) return charProtectionMode == CharProtectionMode::dec ? 1 : 0;
    return charProtectionMode == CharProtectionMode::iso ? 2 : 0;
}

// Erases columns start up to but not including end. The mask matters only once some protected cell
// has been written. Until then the whole span is blanked in one call, without testing each cell.
void Terminal::eraseCells(BufferLine& line, int start, int end, std::uint8_t preserveMask) {
    const CharData blank = eraseBlank();
    if (preserveMask == 0 || !anyProtectedWritten) {
        if (eraseShortcuts)
            line.blankCells(start, end, blank);
        else
            line.replaceCells(start, end, blank);
        return;
    }
    // Protected cells may exist: only this walk can spare them.
    const int to = std::min(end, line.count());
    // Both ends are cut to the line, so a cursor waiting at column 80 of an 80-column line makes
    // the loop run zero times.
    for (int col = std::max(start, 0); col < to; ++col)
        if ((line[col].protection() & preserveMask) == 0) line.set(col, blank);
}

void Terminal::setCursor(int col, int row) {
    Buffer& b = *buffer_;
    // Must run before the move, while b.y() still names the row the cursor is leaving.
    updateRange(b.y(), false);
    // Anything past the grid ends up clamped; bounding first keeps the sums in range.
    col = std::min(col, cols_);
    row = std::min(row, rows_);
    // In origin mode positions count from the region's top, and from the left margin only while
    // margin mode is on. With scrollTop 5, row 2 lands on row 7. The result may still lie outside
    // the allowed area, which is why restrictCursor comes last.
    if (modes.originMode) {
        b.setX(col + (modes.marginMode ? b.marginLeft() : 0));
        b.setY(row + b.scrollTop());
    } else {
        b.setX(col);
        b.setY(row);
    }
    restrictCursor(true);
}

void Terminal::cursorForward(int count) {
    Buffer& b = *buffer_;
    int limit = modes.marginMode ? b.marginRight() : cols_ - 1;
    // A cursor already right of the margin is not pulled back to it but may run to the last
    // column. With a right margin of 59 on 80 columns, moving 20 from column 70 ends at 79.
    if (b.x() > limit) limit = b.cols() - 1;
    // A count of 0 or less moves one column. A cursor at the pending-wrap position, one past the
    // last column, comes back to the last column.
    b.setX(clampToInt(std::min<long long>(static_cast<long long>(b.x()) + std::max(count, 1), limit)));
}

void Terminal::cursorBackward(int count) {
    Buffer& b = *buffer_;
    const long long n = std::max(count, 1);
    int floor = modes.marginMode ? b.marginLeft() : 0;
    // A cursor already left of the margin is outside its reach and may go back to column 0.
    if (b.x() < floor) floor = 0;

    // One column past the right margin still counts as inside, since the cursor rests there while
    // a wrap is pending.
    const bool insideMargins = b.x() >= b.marginLeft() && b.x() <= b.marginRight() + 1;
    if (modes.reverseWraparound && modes.wraparound && (!modes.marginMode || insideMargins)) {
        const int left = modes.marginMode ? b.marginLeft() : 0;
        const int right = modes.marginMode ? b.marginRight() : cols_ - 1;
        const long long width = right - left + 1;
        // Starting from at most the right limit makes a pending-wrap cursor count from the last
        // cell. The loop then trades each row climbed for one width: on 80 columns, column 2 of
        // row 5 going back 5 gives -3, which becomes column 77 of row 4.
        long long col = std::min(b.x(), right) - n;
        // Never above the region's top: there the cursor stops at the left limit.
        while (col < left && b.y() > b.scrollTop()) {
            b.setY(std::max(b.y() - 1, 0));
            col += width;
        }
        b.setX(clampToInt(std::max<long long>(col, left)));
        return;
    }
    b.setX(clampToInt(std::max<long long>(b.x() - n, floor)));
}

// The wrapped flag sits on the continuing line, not on the one that overflowed, so cutting the
// link after a screen row means clearing the flag of the row below. The bottom line of the buffer
// has none below it, and the call then does nothing.
void Terminal::breakWrapLink(int afterRow) {
    Buffer& b = *buffer_;
    const int below = afterRow + b.yBase() + 1;
    if (below < 0 || below >= b.lines().count()) return;
    BufferLine& line = b.lines()[below];
    if (line.isWrapped()) line.setIsWrapped(false);
}

// Used by erases that reached the last column: text that no longer fills the row cannot run on
// into the next one.
void Terminal::breakWrapLinkIfLastCellErased(int row, std::uint8_t preserveMask) {
    Buffer& b = *buffer_;
    // A protected cell surviving in the last column keeps the row joined to the next.
    if (preserveMask != 0 && anyProtectedWritten && b.lines()[row + b.yBase()].hasContent(cols_ - 1)) return;
    breakWrapLink(row);
}

// Takes a screen row and adds yBase to find its line. The wrapped flag and the line's render mode
// are reset even when protected cells survive in the row. Only this row's link to the one above is
// cut here; the link to the row below is left to the caller.
void Terminal::resetBufferLine(int row, bool clearImages, std::uint8_t preserveMask) {
    Buffer& b = *buffer_;
    const int index = row + b.yBase();
    if (clearImages) b.clearImagesFromLine(index);
    BufferLine& line = b.lines()[index];
    eraseCells(line, 0, cols_, preserveMask);
    line.setIsWrapped(false);
    line.setRenderMode(BufferLine::RenderLineMode::single);
    updateRange(row, false);
}

// --- Cursor motion

void Terminal::cmdCursorUp(const Parameters& pars) {
    Buffer& b = *buffer_;
    // The region's top stops the cursor only when it starts at or below it. With scrollTop 3,
    // going up 10 from row 5 ends at row 3, while from row 2 it ends at row 0.
    const int top = b.y() < b.scrollTop() ? 0 : b.scrollTop();
    b.setY(clampToInt(std::max<long long>(static_cast<long long>(b.y()) - countOf(pars), top)));
}

void Terminal::cmdCursorDown(const Parameters& pars) {
    Buffer& b = *buffer_;
    // Mirror of the upward case: a cursor that starts below the region may go on to the last
    // screen row.
    const int bottom = b.y() > b.scrollBottom() ? rows_ - 1 : b.scrollBottom();
    b.setY(clampToInt(std::min<long long>(static_cast<long long>(b.y()) + countOf(pars), bottom)));
    // A pending wrap does not survive the move: the cursor returns to the last real column.
    if (b.x() >= cols_) b.setX(cols_ - 1);
}

void Terminal::cmdCursorCharAbsolute(const Parameters& pars) {
    Buffer& b = *buffer_;
    const long long base = modes.originMode && modes.marginMode ? b.marginLeft() : 0;
    // The parameter counts from 1, hence the minus one. With an active left margin of 10,
    // parameter 3 gives column 12, and anything too large stops at the last column.
    b.setX(clampToInt(std::min<long long>(cols_ - 1, base + countOf(pars) - 1)));
}

void Terminal::cmdCharPosAbsolute(const Parameters& pars) { cmdCursorCharAbsolute(pars); }

void Terminal::cmdCursorPosition(const Parameters& pars) {
    // Parameters count from 1 and rows from 0, with 0 and 1 both meaning the first row: 5 becomes
    // 4. Origin and margin offsets are not added here, because setCursor does that.
    const int row = pars.at(0).value() < 2 ? 0 : pars.at(0).valueOr(1) - 1;
    const int col = pars.size() < 2 || pars.at(1).value() < 2 ? 0 : pars.at(1).valueOr(1) - 1;
    setCursor(col, row);
}

void Terminal::cmdHVPosition(const Parameters& pars) {
    Buffer& b = *buffer_;
    // In 64 bits: a parameter near the largest int plus the origin overflows.
    const long long row = std::max<long long>(pars.at(0).valueOr(1), 1) - 1 + (modes.originMode ? b.scrollTop() : 0);
    const long long col =
        std::max<long long>(pars.at(1).valueOr(1), 1) - 1 + (modes.originMode && modes.marginMode ? b.marginLeft() : 0);
    // The origin has already been added, so this does not go through setCursor, which would add it
    // again. The limit is the screen's last row, not the region's bottom, even in origin mode.
    b.setY(clampToInt(std::min<long long>(row, rows_ - 1)));
    b.setX(clampToInt(std::min<long long>(col, cols_ - 1)));
}

void Terminal::cmdLinePosAbsolute(const Parameters& pars) {
    Buffer& b = *buffer_;
    const long long base = modes.originMode ? b.scrollTop() : 0;
    // Origin mode moves the starting row only. The cursor can still be placed below the region's
    // bottom, as far as the last screen row.
    b.setY(clampToInt(std::min<long long>(rows_ - 1, base + countOf(pars) - 1)));
}

void Terminal::cmdVPositionRelative(const Parameters& pars) {
    Buffer& b = *buffer_;
    // Unlike cmdCursorDown, this ignores the scroll region and stops only at the last screen row.
    b.setY(clampToInt(std::min<long long>(static_cast<long long>(b.y()) + countOf(pars), rows_ - 1)));
    if (b.x() >= cols_) b.setX(cols_ - 1);
}

void Terminal::cmdHPositionRelative(const Parameters& pars) {
    Buffer& b = *buffer_;
    // Margins play no part here, unlike in cursorForward: the last column is the only limit.
    b.setX(clampToInt(std::min<long long>(static_cast<long long>(b.x()) + countOf(pars), cols_ - 1)));
}

// --- Tabs

void Terminal::cmdCursorForwardTab(const Parameters& pars) {
    Buffer& b = *buffer_;
    const int first = pars.at(0).valueOr(1);
    // A step advances at least one column until it reaches the end, so more than cols_ - 1 steps
    // cannot matter. This bounds the loop for huge parameters.
    const int count = first > 1 ? std::min(first, cols_ - 1) : (cols_ == 1 ? 0 : 1);
    const auto& stops = b.tabStops;
    for (int step = 0; step < count; ++step) {
        const int end = modes.marginMode ? b.marginRight() : b.cols() - 1;
        // The search starts one past the cursor, so a stop under the cursor is not found again.
        // With stops at 8 and 16, a cursor at 3 goes to 8 and then to 16. Columns beyond the stops
        // vector count as having no stop, and without a further stop the cursor goes to the end.
        int x = b.x() + 1;
        while (x < end && !(x < static_cast<int>(stops.size()) && stops[static_cast<std::size_t>(x)])) ++x;
        b.setX(std::min(x, end));
    }
}

void Terminal::cmdCursorBackwardTab(const Parameters& pars) {
    Buffer& b = *buffer_;
    if (b.x() > cols_) return;
    const int first = pars.at(0).valueOr(1);
    // No more steps than there are columns, so a huge parameter cannot keep the loop running.
    const int count = first > 1 ? std::min(first, b.cols()) : 1;
    for (int step = 0; step < count; ++step) b.setX(std::min(b.previousTabStop(b.x()), b.cols() - 1));
}

void Terminal::cmdTabClear(const Parameters& pars) {
    Buffer& b = *buffer_;
    switch (pars.at(0).value()) {
        case 0:
            // The cursor may stand one past the last column, where there may be no entry to clear.
            if (b.x() < static_cast<int>(b.tabStops.size()))
                b.tabStops[static_cast<std::size_t>(b.x())] = false;
            return;
        case 3:
            std::fill(b.tabStops.begin(), b.tabStops.end(), false);
            return;
        default:
            return;
    }
}

// --- Erasing

void Terminal::cmdEraseInLine(const Parameters& pars, std::string_view collect) {
    // Only "?" makes the erase selective, but any collected character is passed on as an
    // intermediate for the repaint tracking.
    eraseInLine(pars.at(0).value(), collect == "?", !collect.empty());
}

void Terminal::eraseInLine(std::int64_t mode, bool selective, bool withIntermediate) {
    Buffer& b = *buffer_;
    const std::uint8_t mask = erasePreserveMask(selective);
    const int y = b.y();
    const int x = b.x();
    BufferLine& line = b.lines()[y + b.yBase()];
    switch (mode) {
        case 0:
            // eraseRowEnd and eraseWholeRow receive no mask, so they may run only when there is
            // nothing to spare.
            if (mask == 0 || !anyProtectedWritten) {
                eraseRowEnd(line, y, x);
                break;
            }
            eraseCells(line, x, cols_, mask);
            // At the pending-wrap position nothing was erased and the row stays joined.
            if (x < cols_) breakWrapLinkIfLastCellErased(y, mask);
            break;
        case 1:
            // The cursor's own cell is erased as well, hence x + 1 as the exclusive end.
            eraseCells(line, 0, x + 1, mask);
            line.setIsWrapped(false);
            // With the cursor at column 79 of 80 the erase covered the last cell too, so the link
            // to the next row may have to go as well.
            if (x + 1 >= cols_) breakWrapLinkIfLastCellErased(y, mask);
            break;
        case 2:
            if (mask == 0 || !anyProtectedWritten) {
                eraseWholeRow(line, y);
                break;
            }
            eraseCells(line, 0, cols_, mask);
            line.setIsWrapped(false);
            breakWrapLinkIfLastCellErased(y, mask);
            break;
        // An unknown mode erases nothing but still reaches the two calls below.
        default:
            break;
    }
    // A full-screen program repainting after a resize erases row by row;
    // the de-duplication follows that sweep.
    repaintOverflowNoteEraseInLine(mode == 2 ? 2 : 0, withIntermediate);
    updateRange(b, y, false);
}

void Terminal::cmdEraseInDisplay(const Parameters& pars, std::string_view collect) {
    Buffer& b = *buffer_;
    const std::uint8_t mask = erasePreserveMask(collect == "?");
    const int y = b.y();
    switch (pars.at(0).value()) {
        case 0: {
            updateRange(y, false);
            BufferLine& line = b.lines()[y + b.yBase()];
            eraseCells(line, b.x(), cols_, mask);
            // From column 0 the whole row is erased, so it no longer continues the one above. From
            // any later column the text left of the cursor stays, and so does its link.
            if (b.x() == 0) line.setIsWrapped(false);
            // Resetting the rows below also clears the wrapped flag of row y + 1, which cuts the
            // cursor row's link to it.
            for (int row = y + 1; row < rows_; ++row) resetBufferLine(row, false, mask);
            updateRange(rows_ - 1, false);
            return;
        }
        case 1: {
            updateRange(y, false);
            BufferLine& line = b.lines()[y + b.yBase()];
            eraseCells(line, 0, b.x() + 1, mask);
            line.setIsWrapped(false);
            // The loop below only visits rows above the cursor, so the flag on row y + 1 has to be
            // cleared here.
            if (b.x() + 1 >= cols_) breakWrapLink(y);
            for (int row = y - 1; row >= 0; --row) resetBufferLine(row, false, mask);
            updateRange(0, false);
            return;
        }
        case 2:
            updateRange(rows_ - 1, false);
            for (int row = rows_ - 1; row >= 0; --row) resetBufferLine(row, true, mask);
            updateRange(0, false);
            if (graphics_) graphics_->clearAllImages();
            // The clusters erased may free a full grapheme table: walk again soon.
            refusalsBeforeCollection_ = 1;
            return;
        case 3: {
            auto& lines = b.lines();
            // Lines beyond the screen's height are history and sit at the front. With 124 lines
            // and 24 rows, 100 are dropped and a yBase of 100 becomes 0.
            const int dropped = lines.count() - rows_;
            if (dropped <= 0) return;
            // Has to come before the trim, while these indexes still name the lines being dropped.
            for (int i = 0; i < dropped; ++i) b.clearImagesFromLine(i);
            lines.trimStart(dropped);
            // Absolute row numbers (linesTop + ring index) must never be reused:
            // marks taken before the erase would otherwise name the new rows.
            b.noteLinesTrimmed(dropped);
            b.setYBase(std::max(b.yBase() - dropped, 0));
            // A negative yDisp is left as it is.
            if (b.yDisp() >= 0) b.setYDisp(std::max(b.yDisp() - dropped, 0));
            refusalsBeforeCollection_ = 1;
            return;
        }
        default:
            return;
    }
}

void Terminal::cmdEraseChars(const Parameters& pars) {
    Buffer& b = *buffer_;
    const int y = b.y();
    const long long end = static_cast<long long>(b.x()) + countOf(pars);
    const std::uint8_t mask = charProtectionMode == CharProtectionMode::iso ? 2 : 0;
    BufferLine& line = b.lines()[y + b.yBase()];
    // The end is cut to the line: erasing 5 from column 78 of 80 gives an end of 83 and clears
    // only columns 78 and 79.
    eraseCells(line, b.x(), clampToInt(std::min<long long>(end, line.count())), mask);
    // The uncut end tells whether the last column was reached. At the pending-wrap position no
    // cell was erased, so the link stays.
    if (b.x() < cols_ && end >= cols_) breakWrapLinkIfLastCellErased(y, mask);
    updateRange(y, false);
}

// --- Characters

void Terminal::cmdInsertChars(const Parameters& pars) {
    Buffer& b = *buffer_;
    if (modes.marginMode && (b.x() < b.marginLeft() || b.x() > b.marginRight())) return;
    const int right = modes.marginMode ? b.marginRight() : cols_ - 1;
    b.lines()[b.y() + b.yBase()].insertCells(b.x(), countOf(pars), right, eraseBlank());
    // Cells pushed past a right margin inside the screen stay on this row.
    if (!modes.marginMode || right == cols_ - 1) breakWrapLink(b.y());
    updateRange(b.y(), false);
}

void Terminal::cmdDeleteChars(const Parameters& pars) {
    Buffer& b = *buffer_;
    if (modes.marginMode && (b.x() < b.marginLeft() || b.x() > b.marginRight())) return;
    if (b.x() >= b.cols()) return;
    const int right = modes.marginMode ? b.marginRight() : cols_ - 1;
    // No more cells can go than lie between the cursor and the right limit: at column 70 with
    // limit 79, at most 10.
    const int n = std::min(countOf(pars), right - b.x() + 1);
    b.lines()[b.y() + b.yBase()].deleteCells(b.x(), n, right, eraseBlank());
    if (!modes.marginMode || right == cols_ - 1) breakWrapLink(b.y());
    updateRange(b.y(), false);
}

void Terminal::cmdRepeatPrecedingCharacter(const Parameters& pars) {
    Buffer& b = *buffer_;
    // More repeats than the screen holds cells only rewrite what they wrote.
    const long long limit = 2LL * cols_ * rows_;
    // On an 80 by 24 screen the limit is 3840 repeats.
    const long long count = std::min<long long>(countOf(pars), limit);
    CharData cell = CharData::Null;
    // What is repeated is the cell now left of the cursor, not a remembered character. At column 0
    // there is no such cell, and the null cell is used.
    if (b.x() > 0) cell = b.lines()[b.y() + b.yBase()][b.x() - 1];
    updateRange(b.y(), false);
    for (long long i = 0; i < count; ++i) b.insertCharacter(cell);
    updateRange(b.y(), false);
}

// --- Lines and region scrolling

// Moves the rows `first` to the region's bottom by `count` rows (down or
// up); the rows that open are blank. Full width, line objects move and the
// ones pushed out are reused; inside left and right margins, cells move.
void Terminal::shiftRegion(int first, int count, bool down, const CharData& blank) {
    Buffer& b = *buffer_;
    auto& lines = b.lines();
    const int last = b.scrollBottom();
    const int height = last - first + 1;
    // Rows pushed past the region's edge are gone, so a larger count changes
    // nothing more.
    const int n = std::min(count, height);
    // Also covers a first row below the region's bottom, where the height is zero or negative.
    if (n <= 0) return;
    const int base = b.yBase();

    if (modes.marginMode) {
        const int left = b.marginLeft();
        const int len = b.marginRight() - left + 1;
        // Copying runs against the direction of the shift, so a row is read before it is
        // overwritten. With rows 2 to 6 moving down by 2, rows 6, 5 and 4 take 4, 3 and 2, and
        // then rows 2 and 3 are filled with blanks.
        if (down) {
            for (int row = last; row >= first + n; --row)
                lines[row + base].copyFrom(lines[row - n + base], left, left, len);
            for (int row = first; row < first + n; ++row) lines[row + base].fill(blank, left, len);
        } else {
            for (int row = first; row <= last - n; ++row)
                lines[row + base].copyFrom(lines[row + n + base], left, left, len);
            for (int row = last - n + 1; row <= last; ++row) lines[row + base].fill(blank, left, len);
        }
        return;
    }

    std::vector<BufferLinePtr> region;
    region.reserve(static_cast<std::size_t>(height));
    for (int row = first; row <= last; ++row) {
        // The rows leaving are the last n when moving down and the first n when moving up. Their
        // images are cleared while the lines are still at their old indexes.
        const bool leaving = down ? row > last - n : row < first + n;
        if (leaving) b.clearImagesFromLine(row + base);
        region.push_back(lines.lineAt(row + base));
    }
    if (down)
        std::rotate(region.begin(), region.end() - n, region.end());
    else
        std::rotate(region.begin(), region.begin() + n, region.end());
    // After the rotation the lines pushed out sit exactly where the blank rows open. Moving A B C
    // D up by one gives B C D A, and A is then reset as the new bottom row.
    const int openFrom = down ? 0 : height - n;
    for (int i = openFrom; i < openFrom + n; ++i) {
        BufferLinePtr& line = region[static_cast<std::size_t>(i)];
        // A line whose width differs from the screen's cannot be reused and is replaced by a new
        // one.
        if (line->count() == cols_)
            line->resetLeavingStale(blank.attribute(), false);
        else
            line = std::make_shared<BufferLine>(cols_, blank, false);
    }
    for (int i = 0; i < height; ++i) lines.set(first + i + base, region[static_cast<std::size_t>(i)]);
}

void Terminal::moveLinesAtCursor(const Parameters& pars, bool down) {
    Buffer& b = *buffer_;
    const int y = b.y();
    const bool inRegion = y >= b.scrollTop() && y <= b.scrollBottom();
    const bool inMargins = !modes.marginMode || (b.x() >= b.marginLeft() && b.x() <= b.marginRight());
    // Outside the region or the margins no line moves, though the range updates below still run.
    if (inRegion && inMargins) shiftRegion(y, countOf(pars), down, eraseBlank());
    updateRange(y, b.scrollBottom(), false);
    if (b.scrollTop() != 0 || b.scrollBottom() != rows_ - 1)
        updateRange(b.scrollTop(), b.scrollBottom(), false);
}

void Terminal::cmdInsertLines(const Parameters& pars) {
    const Buffer& b = *buffer_;
    if (b.y() < b.scrollTop() || b.y() > b.scrollBottom()) return;
    moveLinesAtCursor(pars, true);
}

void Terminal::cmdDeleteLines(const Parameters& pars) {
    // Comes first because it may move the cursor, and moveLinesAtCursor reads the row from there.
    restrictCursor(true);
    moveLinesAtCursor(pars, false);
}

// Lines scrolled off the region are dropped, never kept as scrollback; the
// rows that open take the default look, not the current background.
void Terminal::cmdScrollUp(const Parameters& pars) {
    // The shift starts at the region's top wherever the cursor is, and active margins limit it to
    // the columns between them.
    shiftRegion(buffer_->scrollTop(), countOf(pars), false, CharData::make(0, defaultAttribute(), 1));
    updateRange(buffer_->scrollTop(), buffer_->scrollBottom(), false);
}

void Terminal::cmdScrollDown(const Parameters& pars) {
    shiftRegion(buffer_->scrollTop(), countOf(pars), true, CharData::make(0, defaultAttribute(), 1));
    updateRange(buffer_->scrollTop(), buffer_->scrollBottom(), false);
}

}  // namespace ansiloom
