// Buffer resize: rows move between screen and scrollback, and on a buffer
// with scrollback soft-wrapped lines are re-wrapped to the new width. The
// logical line holding the cursor is re-wrapped like any other, and the
// cursor follows its cell; lines are moved as references, cells are copied
// only inside the groups being re-wrapped.

#include <algorithm>
#include <limits>

#include "Ansiloom/Buffer.h"

namespace ansiloom {

namespace {

using Group = std::vector<BufferLinePtr>;

int ringLength(int rows, std::optional<int> scrollback) {
    std::int64_t n = std::max(rows, 0);
    if (scrollback) n += std::max(*scrollback, 0);
    return static_cast<int>(std::min<std::int64_t>(n, std::numeric_limits<int>::max()));
}

// A row of a logical line that is not its last holds `width` cells, or one
// fewer when a wide character that did not fit moved on to the next row.
int wrappedTrimmedLength(const Group& group, std::size_t row, int width) {
    const BufferLine& line = *group[row];
    if (row + 1 >= group.size()) return line.getTrimmedLength();
    const bool endsInGap = !line.hasContent(width - 1) && line[width - 1].width() == 1;
    return endsInGap && (*group[row + 1])[0].width() == 2 ? width - 1 : width;
}

// Lengths of the group's rows at the old width. The cursor's cells count as
// content on the last row, so blanks typed before the cursor survive.
std::vector<int> sourceLengths(const Group& group, int oldCols, const BufferLinePtr& cursorLine,
                               int cursorCol) {
    std::vector<int> lengths(group.size());
    for (std::size_t i = 0; i < group.size(); ++i) lengths[i] = wrappedTrimmedLength(group, i, oldCols);
    if (group.back() == cursorLine)
        lengths.back() = std::max(lengths.back(), std::min(cursorCol + 1, group.back()->count()));
    return lengths;
}

// The cursor's place in the group as a count of content cells before it.
std::optional<int> cursorOffset(const Group& group, const std::vector<int>& lengths,
                                const BufferLinePtr& cursorLine, int cursorCol) {
    int before = 0;
    for (std::size_t i = 0; i < group.size(); ++i) {
        if (group[i] == cursorLine) return before + std::min(cursorCol, lengths[i]);
        before += lengths[i];
    }
    return std::nullopt;
}

// The lengths of the rows a group needs at the new width; a wide character
// whose first half would land in the last column moves whole to the next row.
std::vector<int> getNewLineLengths(const Group& group, const std::vector<int>& srcLengths, int newCols) {
    std::vector<int> result;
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
    return result;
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

    if (ring.count() > 0) {
        if (cols_ < newCols)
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

    if (isReflowEnabled() && newCols != cols_) {
        if (newCols > cols_)
            reflowWider(cols_, newCols, newRows, mark);
        else
            reflowNarrower(cols_, newCols, newRows, mark);
        recalculateLinesWithImagesCount();
        if (newCols < cols_)
            for (int i = 0; i < lines_->count(); ++i) (*lines_)[i].resize(newCols, CharData::Null);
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

std::vector<int> Buffer::getLinesToRemove(int oldCols, int newCols, CursorMark& mark) {
    auto& ring = *lines_;
    const CharData nullChar = CharData::Null;
    std::vector<int> toRemove;
    for (int g = 0; g < ring.count() - 1;) {
        if (!ring[g + 1].isWrapped()) {
            ++g;
            continue;
        }
        Group group{ring.lineAt(g)};
        int i = g + 1;
        while (i < ring.count() && ring[i].isWrapped()) group.push_back(ring.lineAt(i++));

        const std::vector<int> srcLengths = sourceLengths(group, oldCols, mark.line, mark.col);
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
            group[static_cast<std::size_t>(destRow)]->copyFrom(*group[srcRow], srcCol, destCol, n);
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
                    group[static_cast<std::size_t>(destRow)]->copyFrom(above, newCols - 1, 0, 1);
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
        if (destRow <= lastRow) group[static_cast<std::size_t>(destRow)]->replaceCells(destCol, newCols, nullChar);
        if (cursorTo && cursorTo->first > lastRow) cursorTo = {lastRow, newCols - 1};

        // Emptied rows at the group's end go; never the cursor's row.
        int k = 0;
        for (int row = static_cast<int>(group.size()) - 1; row > 0; --row) {
            if (cursorTo && row == cursorTo->first) break;
            if (row > destRow || group[static_cast<std::size_t>(row)]->getTrimmedLength() == 0)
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
    const std::vector<int> toRemove = getLinesToRemove(oldCols, newCols, mark);
    if (toRemove.empty()) return;

    std::vector<BufferLinePtr> kept;
    kept.reserve(static_cast<std::size_t>(ring.count()));
    std::size_t next = 0;
    int countRemoved = 0;
    for (int i = 0; i < ring.count();) {
        if (next < toRemove.size() && toRemove[next] == i) {
            i += toRemove[next + 1];
            countRemoved += toRemove[next + 1];
            next += 2;
            continue;
        }
        kept.push_back(ring.lineAt(i++));
    }
    for (std::size_t i = 0; i < kept.size(); ++i) ring.set(static_cast<int>(i), kept[i]);
    ring.setCount(static_cast<int>(kept.size()));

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

void Buffer::reflowNarrower(int oldCols, int newCols, int newRows, CursorMark& mark) {
    auto& ring = *lines_;
    int countToInsert = 0;
    std::vector<InsertionSet> toInsert;
    for (int r = ring.count() - 1; r >= 0; --r) {
        BufferLinePtr last = ring.lineAt(r);
        if (!last->isWrapped() && last->getTrimmedLength() <= newCols) continue;
        Group group{last};
        while (group.front()->isWrapped() && r > 0) {
            r -= 1;
            group.insert(group.begin(), ring.lineAt(r));
        }
        const std::vector<int> srcLengths = sourceLengths(group, oldCols, mark.line, mark.col);
        const int lastLen = srcLengths.back();
        const std::vector<int> lengths = getNewLineLengths(group, srcLengths, newCols);
        if (lengths.empty()) continue;
        const std::optional<int> cursorAt = cursorOffset(group, srcLengths, mark.line, mark.col);

        const int groupSize = static_cast<int>(group.size());
        const int linesToAdd = std::max(0, static_cast<int>(lengths.size()) - groupSize);
        const int trimmedLines = yBase_ == 0 && y_ != ring.count() - 1
                                     ? y_ - ring.maxLength() + linesToAdd
                                     : ring.count() - ring.maxLength() + linesToAdd;

        if (linesToAdd > 0) {
            InsertionSet set{.lines = {}, .start = r + groupSize + countToInsert, .isNull = false};
            for (int k = 0; k < linesToAdd; ++k) set.lines.push_back(getBlankLine(Attribute::empty, true));
            group.insert(group.end(), set.lines.begin(), set.lines.end());
            toInsert.push_back(std::move(set));
            countToInsert += linesToAdd;
        }

        // Copy backwards in place, so no cell is overwritten before it moved.
        int destRow = static_cast<int>(lengths.size()) - 1;
        int destCol = lengths[static_cast<std::size_t>(destRow)];
        if (destCol == 0) {
            destRow -= 1;
            destCol = destRow >= 0 ? lengths[static_cast<std::size_t>(destRow)] : 0;
        }
        int srcRow = groupSize - 1;
        int srcCol = lastLen;
        while (srcRow >= 0 && destRow >= 0) {
            const int n = std::min(srcCol, destCol);
            group[static_cast<std::size_t>(destRow)]->copyFrom(*group[static_cast<std::size_t>(srcRow)],
                                                               srcCol - n, destCol - n, n);
            destCol -= n;
            if (destCol == 0) {
                destRow -= 1;
                destCol = destRow >= 0 ? lengths[static_cast<std::size_t>(destRow)] : 0;
            }
            srcCol -= n;
            if (srcCol == 0) {
                srcRow -= 1;
                srcCol = srcLengths[static_cast<std::size_t>(std::max(srcRow, 0))];
            }
        }
        for (std::size_t k = 0; k < lengths.size(); ++k)
            if (lengths[k] < newCols) group[k]->set(lengths[k], CharData::Null);

        if (cursorAt) {
            int offset = *cursorAt;
            std::size_t row = 0;
            while (row + 1 < lengths.size() && offset >= lengths[row]) offset -= lengths[row++];
            mark = {group[row], offset};
        }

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
    rearrange(toInsert, countToInsert);
}

void Buffer::rearrange(std::vector<InsertionSet>& toInsert, int countToInsert) {
    if (toInsert.empty()) return;
    auto& ring = *lines_;
    const int oldCount = ring.count();
    std::vector<BufferLinePtr> old(static_cast<std::size_t>(oldCount));
    for (int i = 0; i < oldCount; ++i) old[static_cast<std::size_t>(i)] = ring.lineAt(i);

    const long long wanted = static_cast<long long>(oldCount) + countToInsert;
    const int newCount = static_cast<int>(std::min<long long>(wanted, ring.maxLength()));
    // The oldest lines fall off the top when the result does not fit.
    if (wanted > newCount) noteLinesTrimmed(wanted - newCount);
    ring.setCount(newCount);

    int i = newCount - 1;
    int o = oldCount - 1;
    int inserted = 0;
    std::size_t current = 0;
    while (i >= 0) {
        if (current < toInsert.size() && toInsert[current].start > o + inserted) {
            const auto& lines = toInsert[current].lines;
            for (auto it = lines.rbegin(); it != lines.rend() && i >= 0; ++it) ring.set(i--, *it);
            inserted += static_cast<int>(lines.size());
            current += 1;
        } else if (o >= 0) {
            ring.set(i--, old[static_cast<std::size_t>(o--)]);
        } else {
            break;
        }
    }
}

}  // namespace ansiloom
