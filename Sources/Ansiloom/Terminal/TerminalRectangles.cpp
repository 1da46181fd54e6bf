// Rectangle and column operations of Terminal: copy, fill, erase and
// selective erase of rectangles, inserting and deleting columns, horizontal
// scrolling by back and forward index, the alignment pattern and line sizes.

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "Ansiloom/Parser/DiagnosticText.h"
#include "Ansiloom/Terminal/Terminal.h"

namespace ansiloom {

namespace {

// Parameters reach ~9e17; rectangle sums stay in range once values are cut
// to the int range, and anything that large is off the screen anyway.
long long bounded(std::int64_t v) { return std::clamp<std::int64_t>(v, 0, INT_MAX); }

// A space in the default look, for cells opened by inserting.
CharData insertionBlank() { return CharData::make(' ', defaultAttribute(), 1); }

}  // namespace

// Coordinates arrive 1-based and inclusive, and leave 0-based and inclusive, cut to the screen. On
// 24 rows by 80 columns, the list 3;5 gives top 2, left 4, bottom 23 and right 79, since absent
// edges default to the far side. nullopt means the area is empty, which the callers take as
// nothing to do.
std::optional<Terminal::Rectangle> Terminal::getRectangleFromRequest(
    std::span<const std::int64_t> values) const {
    const Buffer& b = *buffer_;
    auto value = [&](std::size_t i, long long absent) {
        return i < values.size() ? bounded(values[i]) : absent;
    };
    long long top = std::max(value(0, 1), 1LL);
    long long left = std::max(value(1, 1), 1LL);
    long long bottom = std::min<long long>(value(2, rows_), rows_);
    long long right = std::min<long long>(value(3, cols_), cols_);
    // Origin mode makes the request relative to the scroll region, and to the left margin as well
    // once margins are on. The offset is added after the first clamp, so bottom can pass the
    // screen: 24 rows with scrollTop 5 give 29, which the min in the return value brings back to
    // index 23.
    if (modes.originMode) {
        top += b.scrollTop();
        bottom += b.scrollTop();
        if (modes.marginMode) {
            left += b.marginLeft();
            right += b.marginLeft();
        }
    }
    if (bottom < top || right < left) return std::nullopt;
    return Rectangle{
        .top = static_cast<int>(std::min<long long>(top - 1, rows_ - 1)),
        .left = static_cast<int>(std::min<long long>(left - 1, cols_ - 1)),
        .bottom = static_cast<int>(std::min<long long>(bottom - 1, rows_ - 1)),
        .right = static_cast<int>(std::min<long long>(right - 1, cols_ - 1)),
    };
}

void Terminal::cmdCopyRectangularArea(const Parameters& pars) {
    const auto v = pars.values();
    auto atLeastOne = [&](std::size_t i) { return i < v.size() ? std::max(bounded(v[i]), 1LL) : 1LL; };
    // Zero counts as absent here and becomes the last row or column. getRectangleFromRequest
    // applies its default only to values missing from the list, so the substitution has to happen
    // before the call.
    auto orLast = [&](std::size_t i, int last) {
        return i < v.size() && v[i] != 0 ? bounded(v[i]) : static_cast<long long>(last);
    };
    // Only page 1 exists.
    if (atLeastOne(4) != 1 || atLeastOne(7) != 1) return;
    // The list holds the four source edges, the source page, then the target's top, left and page,
    // hence the indexes 5 and 6 below.
    const std::int64_t request[4] = {atLeastOne(0), atLeastOne(1), orLast(2, rows_), orLast(3, cols_)};
    const auto source = getRectangleFromRequest(request);
    if (!source) return;

    Buffer& b = *buffer_;
    long long destRow = atLeastOne(5) - 1;
    long long destCol = atLeastOne(6) - 1;
    if (modes.originMode) {
        destRow += b.scrollTop();
        if (modes.marginMode) destCol += b.marginLeft();
    }

    // Read everything before writing anything, so overlapping areas copy
    // correctly whichever way they overlap.
    const int width = source->right - source->left + 1;
    std::vector<CharData> copy;
    copy.reserve(static_cast<std::size_t>(width) *
                 static_cast<std::size_t>(source->bottom - source->top + 1));
    for (int row = source->top; row <= source->bottom; ++row) {
        const BufferLine& line = b.lines()[row + b.yBase()];
        for (int col = source->left; col <= source->right; ++col) copy.push_back(line[col]);
    }

    const int height = source->bottom - source->top + 1;
    for (int k = 0; k < height; ++k) {
        const long long row = destRow + k;
        // The target may run off the screen. Cells that miss it are skipped while k and l keep
        // counting, so the others still land at the right offset.
        if (row < 0 || row >= rows_) continue;
        BufferLine& line = b.lines()[static_cast<int>(row) + b.yBase()];
        for (int l = 0; l < width; ++l) {
            const long long col = destCol + l;
            if (col < 0 || col >= cols_) continue;
            // The copy is stored row after row: with width 3, k 1 and l 2 read index 5, the last
            // cell of the second row.
            line.set(static_cast<int>(col), copy[static_cast<std::size_t>(k) * width + l]);
        }
        updateRange(static_cast<int>(row), false);
    }
}

// Edges are inclusive, hence the + 1 in the width: columns 2 to 4 are three cells. The rectangle
// must already be cut to the screen, as getRectangleFromRequest leaves it, because nothing here
// checks the rows.
void Terminal::fillRectangle(const Rectangle& r, const CharData& cell) {
    Buffer& b = *buffer_;
    for (int row = r.top; row <= r.bottom; ++row) {
        BufferLine& line = b.lines()[row + b.yBase()];
        line.fill(cell, r.left, r.right - r.left + 1);
    }
    // Marked for redraw too: a renderer only revisits rows it is told about.
    updateRange(r.top, r.bottom, false);
}

// Pch ; Pt ; Pl ; Pb ; Pr
void Terminal::cmdFillRectangularArea(const Parameters& pars) {
    const auto v = pars.values();
    // An empty list has no fill character, and subspan(1) below needs at least one element.
    if (v.empty()) return;
    const auto rect = getRectangleFromRequest(v.subspan(1));
    if (!rect) return;
    const std::int64_t ch = v[0];
    const std::int32_t code = isUnicodeScalar(ch) ? static_cast<std::int32_t>(ch) : ' ';
    fillRectangle(*rect, makeCharData(curAttr, code, 1));
}

void Terminal::cmdDECERA(const Parameters& pars) {
    const auto rect = getRectangleFromRequest(pars.values());
    if (!rect) return;
    fillRectangle(*rect, makeCharData(curAttr, ' ', 1));
}

void Terminal::cmdSelectiveEraseRectangularArea(const Parameters& pars) {
    const auto rect = getRectangleFromRequest(pars.values());
    if (!rect) return;
    Buffer& b = *buffer_;
    // Protection counts only in dec mode; in any other mode the loop blanks protected cells too.
    const bool honourProtection = charProtectionMode == CharProtectionMode::dec;
    for (int row = rect->top; row <= rect->bottom; ++row) {
        BufferLine& line = b.lines()[row + b.yBase()];
        for (int col = rect->left; col <= rect->right; ++col) {
            if (honourProtection && (line[col].protection() & 1) != 0) continue;
            // Only the character goes: look, protection and payload stay.
            line.update(col, [](CharData& c) { c.setValue(' ', 1); });
        }
    }
    updateRange(rect->top, rect->bottom, false);
}

void Terminal::cmdInsertColumns(const Parameters& pars) {
    Buffer& b = *buffer_;
    const int x = b.x();
    if ((modes.marginMode && x < b.marginLeft()) || x > b.marginRight()) return;
    const int n = std::max(pars.at(0).valueOr(1), 1);
    const int right = modes.marginMode ? b.marginRight() : cols_ - 1;
    // Whole columns move, so the shift is repeated on each row of the scroll region and not just
    // on the cursor's row.
    for (int row = b.scrollTop(); row <= b.scrollBottom(); ++row) {
        BufferLine& line = b.lines()[row + b.yBase()];
        line.insertCells(x, n, right, insertionBlank());
        line.setIsWrapped(false);
    }
    updateRange(b.scrollTop(), b.scrollBottom(), false);
}

void Terminal::cmdDeleteColumns(const Parameters& pars) {
    Buffer& b = *buffer_;
    const int x = b.x();
    // x can equal cols_, one past the last cell, where there is nothing to delete.
    if (b.y() < b.scrollTop() || b.y() > b.scrollBottom() || x == cols_) return;
    if (modes.marginMode && (x < b.marginLeft() || x > b.marginRight())) return;
    const int n = std::max(pars.at(0).valueOr(1), 1);
    const int right = modes.marginMode ? b.marginRight() : cols_ - 1;
    // The filler cells take blankAttribute(), whereas cmdInsertColumns fills with the default
    // look.
    const CharData blank = CharData::make(' ', blankAttribute(), 1);
    for (int row = b.scrollTop(); row <= b.scrollBottom(); ++row) {
        BufferLine& line = b.lines()[row + b.yBase()];
        line.deleteCells(x, n, right, blank);
        line.setIsWrapped(false);
    }
    updateRange(b.scrollTop(), b.scrollBottom(), false);
}

void Terminal::columnIndex(bool back) {
    Buffer& b = *buffer_;
    const int x = b.x();
    if (back) {
        if (x != b.marginLeft())
            cursorBackward(1);
        else
            columnScroll(true, x);
        return;
    }
    // At the right margin the cursor stays and the text moves instead: deleting the column at the
    // left margin pulls the rest one step left.
    if (x == b.marginRight()) return columnScroll(false, b.marginLeft());
    if (x < cols_) return cursorForward(1);
    if (x == cols_ && b.marginRight() == cols_ - 1) {
        // columnScroll gives up when x is right of the margin, so x is pulled back first. With 80
        // columns, x 80 becomes 79 and the scroll then goes ahead.
        b.setX(b.marginRight());
        columnScroll(false, b.marginLeft());
    }
}

// With back set, a blank column is inserted at the given column; otherwise that column is deleted
// and the columns up to the right edge close the gap. A cursor outside the scroll region or the
// margins leaves everything as it is.
void Terminal::columnScroll(bool back, int at) {
    Buffer& b = *buffer_;
    if (b.y() < b.scrollTop() || b.y() > b.scrollBottom()) return;
    if (b.x() < b.marginLeft() || b.x() > b.marginRight()) return;
    const int right = modes.marginMode ? b.marginRight() : cols_ - 1;
    const CharData blank = back ? insertionBlank() : CharData::make(' ', blankAttribute(), 1);
    for (int row = b.scrollTop(); row <= b.scrollBottom(); ++row) {
        BufferLine& line = b.lines()[row + b.yBase()];
        if (back)
            line.insertCells(at, 1, right, blank);
        else
            line.deleteCells(at, 1, right, blank);
    }
    updateRange(b.scrollTop(), false);
    updateRange(b.scrollBottom(), false);
}

void Terminal::cmdScreenAlignmentPattern() {
    const CharData cell = makeCharData(curAttr.justColor(), 'E', 1);
    Buffer& b = *buffer_;
    // Region and margins are opened before the cursor is homed, and both come before the fill. The
    // loop starts from b.y(), so it covers rows 0 to rows_ - 1 only when that is 0.
    b.setScrollTop(0);
    b.setScrollBottom(rows_ - 1);
    setMarginMode(false);
    b.setMarginLeft(0);
    b.setMarginRight(cols_ - 1);
    setCursor(0, 0);
    for (int row = b.y(); row < b.y() + rows_; ++row) {
        BufferLine& line = b.lines()[row + b.yBase()];
        line.fill(cell);
        line.setIsWrapped(false);
    }
    updateFullScreen();
    setCursor(0, 0);
}

void Terminal::setLineRenderMode(BufferLine::RenderLineMode mode) {
    Buffer& b = *buffer_;
    b.lines()[b.y() + b.yBase()].setRenderMode(mode);
    updateRange(b.y(), false);
}

}  // namespace ansiloom
