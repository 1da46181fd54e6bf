// Buffer resize: rows move between screen and scrollback, and on a buffer
// with scrollback soft-wrapped lines are re-wrapped to the new width. The
// logical line holding the cursor is re-wrapped like any other, and the
// cursor follows its cell; lines are moved as references, cells are copied
// only inside the groups being re-wrapped, and only rows that stay in the
// ring are built or widened.

#include <algorithm>
#include <limits>

#include "Ansiloom/Screen/Buffer.h"

namespace ansiloom {

namespace {

// A logical line's rows, contiguous in the ring.
using Rows = std::span<const BufferLinePtr>;

int ringLength(int rows, std::optional<int> scrollback) {
    std::int64_t n = std::max(rows, 0);
    if (scrollback) n += std::max(*scrollback, 0);
    return static_cast<int>(std::min<std::int64_t>(n, std::numeric_limits<int>::max()));
}

// A row of a logical line that is not its last holds `width` cells, or one
// fewer when a wide character that did not fit moved on to the next row.
int wrappedTrimmedLength(Rows group, std::size_t row, int width) {
    const BufferLine& line = *group[row];
    if (row + 1 >= group.size()) return line.getTrimmedLength();
    const bool endsInGap = !line.hasContent(width - 1) && line[width - 1].width() == 1;
    return endsInGap && (*group[row + 1])[0].width() == 2 ? width - 1 : width;
}

// Lengths of the group's rows at the old width. The cursor's cells count as
// content on the last row, so blanks typed before the cursor survive.
void sourceLengths(Rows group, int oldCols, const BufferLinePtr& cursorLine, int cursorCol,
                   std::vector<int>& lengths) {
    lengths.resize(group.size());
    for (std::size_t i = 0; i < group.size(); ++i) lengths[i] = wrappedTrimmedLength(group, i, oldCols);
    if (group.back() == cursorLine)
        lengths.back() = std::max(lengths.back(), std::min(cursorCol + 1, group.back()->count()));
}

// The cursor's place in the group as a count of content cells before it.
std::optional<int> cursorOffset(Rows group, std::span<const int> lengths, const BufferLinePtr& cursorLine,
                                int cursorCol) {
    int before = 0;
    for (std::size_t i = 0; i < group.size(); ++i) {
        if (group[i] == cursorLine) return before + std::min(cursorCol, lengths[i]);
        before += lengths[i];
    }
    return std::nullopt;
}

// The lengths of the rows a group needs at the new width; a wide character
// whose first half would land in the last column moves whole to the next row.
void getNewLineLengths(Rows group, std::span<const int> srcLengths, int newCols, std::vector<int>& result) {
    result.clear();
    long long cellsNeeded = 0;
    for (int n : srcLengths) cellsNeeded += n;
    int srcCol = 0;
    std::size_t srcRow = 0;
    long long available = 0;
    while (available < cellsNeeded) {
        if (cellsNeeded - available < newCols) {
            result.push_back(static_cast<int>(cellsNeeded - available));
            break;
        }
        srcCol += newCols;
        const int old = srcRow < srcLengths.size() ? srcLengths[srcRow] : 0;
        if (srcCol > old) {
            srcCol -= old;
            srcRow += 1;
        }
        const bool endsWide = srcRow < group.size() && (*group[srcRow])[srcCol - 1].width() == 2;
        if (endsWide) srcCol -= 1;
        const int length = endsWide ? newCols - 1 : newCols;
        result.push_back(length);
        available += length;
    }
}

}  // namespace

void Buffer::resize(int newCols, int newRows) {
    auto& ring = *lines_;
    if (marginRight_ > newCols - 1) marginRight_ = newCols - 1;
    if (marginLeft_ >= marginRight_) marginLeft_ = marginRight_;

    const int newMax = ringLength(newRows, scrollback_);
    if (ring.maxLength() < newMax) ring.setMaxLength(newMax);

    CursorMark mark;
    if (yBase_ + y_ < ring.count()) mark = {ring.lineAt(yBase_ + y_), x_};

    const bool reflows = isReflowEnabled() && newCols != cols_;
    if (ring.count() > 0) {
        // A reflow widens the rows it keeps itself.
        if (cols_ < newCols && !reflows)
            for (int i = 0; i < ring.count(); ++i) ring[i].resize(newCols, CharData::Null);

        int pulled = 0;
        if (rows_ < newRows) {
            for (int r = rows_; r < newRows; ++r) {
                if (ring.count() >= newRows + yBase_) continue;
                // While there is scrollback, a taller screen shows more of it.
                if (yBase_ > 0 && ring.count() <= yBase_ + r + pulled + 1) {
                    yBase_ -= 1;
                    pulled += 1;
                    if (yDisp_ > 0) yDisp_ -= 1;
                } else {
                    ring.push(std::make_shared<BufferLine>(newCols, CharData::Null, false));
                }
            }
        } else if (rows_ > newRows) {
            for (int r = rows_; r > newRows; --r) {
                if (ring.count() <= newRows + yBase_) continue;
                // Rows below the cursor go first; the cursor row stays on screen.
                if (ring.count() > yBase_ + y_ + 1) {
                    ring.setCount(ring.count() - 1);
                } else {
                    yBase_ += 1;
                    yDisp_ += 1;
                }
            }
        }

        if (newMax < ring.maxLength()) {
            const int excess = ring.count() - newMax;
            if (excess > 0) {
                ring.trimStart(excess);
                noteLinesTrimmed(excess);
                yBase_ = std::max(0, yBase_ - excess);
                yDisp_ = std::max(0, yDisp_ - excess);
                savedY = std::max(0, savedY - excess);
            }
            ring.setMaxLength(newMax);
        }

        x_ = std::min(x_, newCols - 1);
        y_ = std::min(y_, newRows - 1) + pulled;
        savedX = std::min(savedX, newCols - 1);
        scrollTop_ = 0;
    }
    scrollBottom_ = newRows - 1;
    tabStops.resize(static_cast<std::size_t>(std::max(newCols, 0)), false);

    if (reflows) {
        if (newCols > cols_)
            reflowWider(cols_, newCols, newRows, mark);
        else
            reflowNarrower(cols_, newCols, newRows, mark);
        recalculateLinesWithImagesCount();
        // A line keeps a block wide enough, so widening after narrowing
        // needs no new blocks.
        for (int i = 0; i < lines_->count(); ++i) (*lines_)[i].resizeKeepingBlock(newCols, CharData::Null);
        // Re-wrapping a tall group into a short ring can leave the screen
        // reaching past the ring's end.
        if (ring.count() < yBase_ + newRows) yBase_ = std::max(0, ring.count() - newRows);
        while (ring.count() < newRows)
            ring.push(std::make_shared<BufferLine>(newCols, CharData::Null, false));
        yDisp_ = std::min(yDisp_, yBase_);
        if (mark.line) placeCursor(mark, newCols, newRows);
    } else if (linesWithImagesCount_ > 0) {
        recalculateLinesWithImagesCount();
    }
    cols_ = newCols;
    rows_ = newRows;
}

// Puts the cursor on the line and column its cell moved to. Rows removed or
// added below the cursor would otherwise leave it on a neighbouring line.
void Buffer::placeCursor(const CursorMark& mark, int newCols, int newRows) {
    auto& ring = *lines_;
    int index = -1;
    for (int i = ring.count() - 1; i >= 0; --i) {
        if (ring.lineAt(i) == mark.line) {
            index = i;
            break;
        }
    }
    if (index < 0) {  // the cursor's line left the ring: keep the row, clamped
        y_ = std::clamp(y_, 0, newRows - 1);
        return;
    }
    int y = index - yBase_;
    if (y > newRows - 1) {
        const bool following = yDisp_ == yBase_;
        yBase_ = index - (newRows - 1);
        if (following) yDisp_ = yBase_;
        y = newRows - 1;
    } else if (y < 0) {
        yBase_ = index;
        y = 0;
        while (ring.count() < yBase_ + newRows)
            ring.push(std::make_shared<BufferLine>(newCols, CharData::Null, false));
    }
    yDisp_ = std::min(yDisp_, yBase_);
    y_ = y;
    x_ = std::min(mark.col, newCols - 1);
}

// --- wider

std::vector<int> Buffer::getLinesToRemove(std::span<const BufferLinePtr> lines, int oldCols, int newCols,
                                          CursorMark& mark) {
    const CharData nullChar = CharData::Null;
    const int count = static_cast<int>(lines.size());
    std::vector<int> toRemove;
    std::vector<int> srcLengths;
    for (int g = 0; g < count - 1;) {
        if (!lines[static_cast<std::size_t>(g + 1)]->isWrapped()) {
            ++g;
            continue;
        }
        int i = g + 1;
        while (i < count && lines[static_cast<std::size_t>(i)]->isWrapped()) ++i;
        const Rows group = lines.subspan(static_cast<std::size_t>(g), static_cast<std::size_t>(i - g));

        // A row is widened when cells are first written into it; rows only
        // read give up cells below oldCols, the same at either width, and
        // are dropped unwidened. Rows of another width, and the cursor's row
        // whose width sourceLengths reads, are widened up front.
        for (const BufferLinePtr& line : group)
            if (line->count() != oldCols || line == mark.line) line->resizeKeepingBlock(newCols, nullChar);
        auto widened = [&](int row) -> BufferLine& {
            BufferLine& line = *group[static_cast<std::size_t>(row)];
            line.resizeKeepingBlock(newCols, nullChar);
            return line;
        };
        widened(0);

        sourceLengths(group, oldCols, mark.line, mark.col, srcLengths);
        // The cursor's cell: its row in the group and column; found again
        // while the cells are copied.
        int cursorRow = -1;
        for (std::size_t k = 0; k < group.size(); ++k)
            if (group[k] == mark.line) cursorRow = static_cast<int>(k);
        const int cursorCol = mark.col;
        std::optional<std::pair<int, int>> cursorTo;
        // On the first row the cells stay; past its content the cursor sits
        // where the next row's content will continue.
        if (cursorRow == 0) cursorTo = {0, std::min(cursorCol, srcLengths[0])};

        int destRow = 0;
        int destCol = srcLengths[0];
        std::size_t srcRow = 1;
        int srcCol = 0;
        while (srcRow < group.size()) {
            const int srcLen = srcLengths[srcRow];
            const int n = std::min(srcLen - srcCol, newCols - destCol);
            if (static_cast<int>(srcRow) == cursorRow && !cursorTo && cursorCol >= srcCol &&
                cursorCol < srcCol + n)
                cursorTo = {destRow, destCol + cursorCol - srcCol};
            // A row nothing is written into keeps its cells as they are.
            BufferLine& dest = n > 0 ? widened(destRow) : *group[static_cast<std::size_t>(destRow)];
            dest.copyFrom(*group[srcRow], srcCol, destCol, n);
            destCol += n;
            if (destCol == newCols) {
                destRow += 1;
                destCol = 0;
            }
            srcCol += n;
            if (srcCol == srcLen) {
                // A cursor past the content of a row that is not the last sits
                // where the next row's content continues.
                if (static_cast<int>(srcRow) == cursorRow && !cursorTo) cursorTo = {destRow, destCol};
                srcRow += 1;
                srcCol = 0;
            }
            // A wide character never straddles the new right edge.
            if (destCol == 0 && destRow > 0 && destRow < static_cast<int>(group.size())) {
                BufferLine& above = *group[static_cast<std::size_t>(destRow - 1)];
                if (above[newCols - 1].width() == 2) {
                    widened(destRow).copyFrom(above, newCols - 1, 0, 1);
                    destCol = 1;
                    above.replaceCells(newCols - 1, newCols, nullChar);
                    if (cursorTo && *cursorTo == std::pair{destRow - 1, newCols - 1}) cursorTo = {destRow, 0};
                }
            }
        }
        if (cursorRow > 0 && !cursorTo) cursorTo = {destRow, destCol};
        // Content that fills the group's last row exactly leaves destRow one
        // past the group: nothing is left to clear, and a cursor there sits
        // at the end of the last row.
        const int lastRow = static_cast<int>(group.size()) - 1;
        // A row the content did not reach is cleared, and dropped below
        // unless the cursor holds it; a dropped one is left as it is.
        const bool destRowDropped =
            destRow > 0 && destRow <= lastRow && destCol == 0 && !(cursorTo && cursorTo->first == destRow);
        if (destRow <= lastRow && !destRowDropped) widened(destRow).replaceCells(destCol, newCols, nullChar);
        if (cursorTo && cursorTo->first > lastRow) cursorTo = {lastRow, newCols - 1};

        // Emptied rows at the group's end go; never the cursor's row.
        int k = 0;
        for (int row = static_cast<int>(group.size()) - 1; row > 0; --row) {
            if (cursorTo && row == cursorTo->first) break;
            if (row > destRow || (row == destRow && destRowDropped) ||
                group[static_cast<std::size_t>(row)]->getTrimmedLength() == 0)
                ++k;
            else
                break;
        }
        if (k > 0) {
            toRemove.push_back(g + static_cast<int>(group.size()) - k);
            toRemove.push_back(k);
        }
        if (cursorTo) mark = {group[static_cast<std::size_t>(cursorTo->first)], cursorTo->second};
        g = i;
    }
    return toRemove;
}

void Buffer::reflowWider(int oldCols, int newCols, int newRows, CursorMark& mark) {
    auto& ring = *lines_;
    std::vector<BufferLinePtr> lines = ring.takeLines();
    const std::vector<int> toRemove = getLinesToRemove(lines, oldCols, newCols, mark);

    std::size_t kept = 0;
    std::size_t next = 0;
    int countRemoved = 0;
    for (std::size_t i = 0; i < lines.size();) {
        if (next < toRemove.size() && toRemove[next] == static_cast<int>(i)) {
            i += static_cast<std::size_t>(toRemove[next + 1]);
            countRemoved += toRemove[next + 1];
            next += 2;
            continue;
        }
        lines[kept++] = std::move(lines[i++]);
    }
    lines.resize(kept);
    ring.assign(std::move(lines));

    for (int n = 0; n < countRemoved; ++n) {
        if (yBase_ > 0) {
            // Scrollback comes down to fill the screen.
            if (yDisp_ == yBase_) yDisp_ = yBase_ - 1;
            yBase_ -= 1;
        } else {
            if (y_ > 0) y_ -= 1;
            if (ring.count() < newRows)
                ring.push(std::make_shared<BufferLine>(newCols, CharData::Null, false));
        }
    }
    savedY = std::max(0, savedY - countRemoved);
}

// --- narrower

// Groups are planned from the bottom up, as the screen state follows them;
// then only the rows that stay in the ring are built, in the cell blocks of
// lines that leave it.
void Buffer::reflowNarrower(int oldCols, int newCols, int newRows, CursorMark& mark) {
    auto& ring = *lines_;
    std::vector<BufferLinePtr> lines = ring.takeLines();
    const int lineCount = static_cast<int>(lines.size());
    // Row lengths are worked out again for the groups that are built; the
    // cursor they count with is the one before the reflow.
    const CursorMark cursor = mark;

    struct Plan {
        int first = 0;  // the group's first row in `lines`
        int size = 0;   // its rows in `lines`
        int linesToAdd = 0;
        int insertAt = 0;  // the index after the group plus the rows added below it
        int resultAt = 0;  // where its first added row lands in the new ring; below 0 when cut
    };
    std::vector<Plan> plans;
    plans.reserve(lines.size());
    std::optional<std::pair<std::size_t, int>> cursorPlan;  // plan and cell offset
    std::vector<int> srcLengths;
    std::vector<int> lengths;
    auto groupAt = [&](int first, int size) {
        return Rows(lines.data() + first, static_cast<std::size_t>(size));
    };
    int countToInsert = 0;
    for (int r = lineCount - 1; r >= 0; --r) {
        const BufferLine& last = *lines[static_cast<std::size_t>(r)];
        if (!last.isWrapped() && last.getTrimmedLength() <= newCols) continue;
        const int end = r + 1;
        while (lines[static_cast<std::size_t>(r)]->isWrapped() && r > 0) r -= 1;
        const Rows group = groupAt(r, end - r);
        sourceLengths(group, oldCols, cursor.line, cursor.col, srcLengths);
        getNewLineLengths(group, srcLengths, newCols, lengths);
        if (lengths.empty()) continue;
        const std::optional<int> cursorAt = cursorOffset(group, srcLengths, cursor.line, cursor.col);

        const int groupSize = end - r;
        const int linesToAdd = std::max(0, static_cast<int>(lengths.size()) - groupSize);
        const int trimmedLines = yBase_ == 0 && y_ != ring.count() - 1
                                     ? y_ - ring.maxLength() + linesToAdd
                                     : ring.count() - ring.maxLength() + linesToAdd;
        if (cursorAt) cursorPlan = {plans.size(), *cursorAt};
        plans.push_back({.first = r,
                         .size = groupSize,
                         .linesToAdd = linesToAdd,
                         .insertAt = r + groupSize + countToInsert,
                         .resultAt = -linesToAdd});
        countToInsert += linesToAdd;

        for (int n = 0; n < linesToAdd - std::max(0, trimmedLines); ++n) {
            if (yBase_ == 0) {
                if (y_ < newRows - 1) {
                    // The content grows down into the rows below the cursor.
                    y_ += 1;
                    ring.setCount(ring.count() - 1);
                } else {
                    yBase_ = 1;
                    yDisp_ += 1;
                }
            } else if (yBase_ < std::min(ring.maxLength(), ring.count() + countToInsert) - newRows) {
                if (yDisp_ == yBase_) yDisp_ += 1;
                yBase_ += 1;
            }
        }
        savedY = std::min(savedY + linesToAdd, yBase_ + newRows - 1);
    }
    if (plans.empty()) {
        ring.assign(std::move(lines));
        return;
    }

    // The new ring, newest last: old lines by index (-1 for an added row).
    // The oldest fall off the top when it does not fit.
    const int oldCount = ring.count();
    const long long wanted = static_cast<long long>(oldCount) + countToInsert;
    const int newCount = static_cast<int>(std::min<long long>(wanted, ring.maxLength()));
    std::vector<int> order(static_cast<std::size_t>(newCount));
    std::vector<char> oldKept(static_cast<std::size_t>(lineCount), 0);
    int i = newCount - 1;
    int o = oldCount - 1;
    int inserted = 0;
    std::size_t current = 0;
    while (i >= 0) {
        while (current < plans.size() && plans[current].linesToAdd == 0) ++current;
        if (current < plans.size() && plans[current].insertAt > o + inserted) {
            Plan& plan = plans[current];
            plan.resultAt = i - (plan.linesToAdd - 1);
            for (int k = 0; k < plan.linesToAdd && i >= 0; ++k) order[static_cast<std::size_t>(i--)] = -1;
            inserted += plan.linesToAdd;
            current += 1;
        } else if (o >= 0) {
            oldKept[static_cast<std::size_t>(o)] = 1;
            order[static_cast<std::size_t>(i--)] = o--;
        } else {
            break;
        }
    }

    // A group's first kept row; rows above it are never built.
    auto isKept = [&](const Plan& plan, int row) {
        return row < plan.size ? oldKept[static_cast<std::size_t>(plan.first + row)] != 0
                               : plan.resultAt + row - plan.size >= 0;
    };
    std::vector<int> firstKept(plans.size(), -1);
    std::vector<char> inBuiltGroup(static_cast<std::size_t>(lineCount), 0);
    for (std::size_t p = 0; p < plans.size(); ++p) {
        const Plan& plan = plans[p];
        for (int row = 0; row < plan.size + plan.linesToAdd; ++row) {
            if (isKept(plan, row)) {
                firstKept[p] = row;
                std::fill_n(inBuiltGroup.begin() + plan.first, plan.size, 1);
                break;
            }
        }
    }
    // Lines that leave give their blocks to added rows; those of a group
    // being built once no kept row needs their cells.
    std::vector<int> donors;
    donors.reserve(lines.size());
    for (int k = lineCount - 1; k >= 0; --k)
        if (!oldKept[static_cast<std::size_t>(k)] && !inBuiltGroup[static_cast<std::size_t>(k)])
            donors.push_back(k);
    auto donate = [&](int index) { donors.push_back(index); };

    const CharData blank = CharData::Null;
    std::vector<BufferLinePtr> result(static_cast<std::size_t>(newCount));
    for (std::size_t p = plans.size(); p-- > 0;) {
        const Plan& plan = plans[p];
        const int minKept = firstKept[p];
        // Nothing of the group stays: the cursor's line, one of its rows,
        // leaves the ring with it.
        if (minKept < 0) continue;
        const Rows group = groupAt(plan.first, plan.size);
        sourceLengths(group, oldCols, cursor.line, cursor.col, srcLengths);
        getNewLineLengths(group, srcLengths, newCols, lengths);
        const int lengthCount = static_cast<int>(lengths.size());
        auto source = [&](int k) -> BufferLine& { return *lines[static_cast<std::size_t>(plan.first + k)]; };
        auto added = [&](int k) -> BufferLinePtr& {
            return result[static_cast<std::size_t>(plan.resultAt + k - plan.size)];
        };
        // Added rows are made when first written, so that rows above the
        // kept ones that were read already give them their blocks.
        auto dest = [&](int k) -> BufferLine& {
            if (k < plan.size) return source(k);
            BufferLinePtr& made = added(k);
            if (made) return *made;
            if (donors.empty()) {
                made = std::make_shared<BufferLine>(newCols, blank, true);
            } else {
                BufferLinePtr& donor = lines[static_cast<std::size_t>(donors.back())];
                made = std::make_shared<BufferLine>(newCols, blank, true, *donor);
                donor.reset();
                donors.pop_back();
            }
            return *made;
        };

        // A cursor on a row above the kept ones is on no line of the ring.
        std::optional<int> cursorRow;
        int cursorCol = 0;
        if (cursorPlan && cursorPlan->first == p) {
            int offset = cursorPlan->second;
            int k = 0;
            while (k + 1 < lengthCount && offset >= lengths[static_cast<std::size_t>(k)])
                offset -= lengths[static_cast<std::size_t>(k++)];
            if (k < minKept)
                mark = {lines[static_cast<std::size_t>(plan.first)], offset};
            else
                cursorRow = k;
            cursorCol = offset;
        }

        // The kept rows hold the group's last cells; rows above the first
        // source row they need are never read.
        long long needed = 0;
        for (int k = minKept; k < lengthCount; ++k) needed += lengths[static_cast<std::size_t>(k)];
        int firstRead = plan.size;
        for (long long have = 0; firstRead > 0 && have < needed;)
            have += srcLengths[static_cast<std::size_t>(--firstRead)];
        for (int k = 0; k < std::min(firstRead, minKept); ++k) donate(plan.first + k);

        // Copy backwards in place, so no cell is overwritten before it moved.
        int destRow = lengthCount - 1;
        int destCol = lengths[static_cast<std::size_t>(destRow)];
        if (destCol == 0) {
            destRow -= 1;
            destCol = destRow >= 0 ? lengths[static_cast<std::size_t>(destRow)] : 0;
        }
        int srcRow = plan.size - 1;
        int srcCol = srcLengths.back();
        while (srcRow >= 0 && destRow >= minKept) {
            const int n = std::min(srcCol, destCol);
            dest(destRow).copyFrom(source(srcRow), srcCol - n, destCol - n, n);
            destCol -= n;
            if (destCol == 0) {
                destRow -= 1;
                destCol = destRow >= 0 ? lengths[static_cast<std::size_t>(destRow)] : 0;
            }
            srcCol -= n;
            if (srcCol == 0) {
                if (srcRow < minKept) donate(plan.first + srcRow);
                srcRow -= 1;
                srcCol = srcLengths[static_cast<std::size_t>(std::max(srcRow, 0))];
            }
        }
        for (int k = minKept; k < lengthCount; ++k)
            if (lengths[static_cast<std::size_t>(k)] < newCols)
                dest(k).set(lengths[static_cast<std::size_t>(k)], CharData::Null);
        if (cursorRow)
            mark = {*cursorRow < plan.size ? lines[static_cast<std::size_t>(plan.first + *cursorRow)]
                                           : added(*cursorRow),
                    cursorCol};
        // The rest of the rows that leave; none is read again.
        for (int k = firstRead; k < std::min(srcRow + 1, minKept); ++k) donate(plan.first + k);
        for (int k = minKept; k < plan.size; ++k)
            if (!oldKept[static_cast<std::size_t>(plan.first + k)]) donate(plan.first + k);
    }

    if (wanted > newCount) noteLinesTrimmed(wanted - newCount);
    for (std::size_t k = 0; k < order.size(); ++k)
        if (order[k] >= 0) result[k] = std::move(lines[static_cast<std::size_t>(order[k])]);
    ring.assign(std::move(result));
}

}  // namespace ansiloom
