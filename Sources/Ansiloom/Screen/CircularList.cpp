/*
 * Finds a line by adding its list index to startIndex_ modulo the array size, so dropping the
 * oldest line changes one integer and moves no lines. push and recycle step the start of a full
 * ring by one, while splice and shiftElements advance it by however many entries ran past the end.
 * Leaving the list clears no slot: an old line stays held until its slot is written again. The
 * image hooks are called from push and recycle alone, so lines placed or dropped by splice, set or
 * shiftElements are not reported.
 */
#include "Ansiloom/Screen/CircularList.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Ansiloom/BaseTypes.h"

namespace ansiloom {

void ringCallerError(const char* what) {
    std::fprintf(stderr, "CircularBufferLineList: %s\n", what);
    std::abort();
}

CircularBufferLineList::CircularBufferLineList(int maxLength)
    : array_(static_cast<std::size_t>(std::max(maxLength, 0))), maxLength_(std::max(maxLength, 0)) {}

int CircularBufferLineList::slotOf(long long index) const {
    auto n = static_cast<long long>(array_.size());
    if (n == 0) ringCallerError("access to a ring of length 0");
    // The sum may be negative, and % keeps the sign of the dividend: with 5 slots, start 1 and
    // index -3, -2 % 5 is -2, which becomes slot 3.
    long long s = (startIndex_ + index) % n;
    return static_cast<int>(s < 0 ? s + n : s);
}

void CircularBufferLineList::advanceStart(long long by) {
    auto n = static_cast<long long>(array_.size());
    if (n == 0) return;
    startIndex_ = static_cast<int>(((startIndex_ + by) % n + n) % n);
}

// Lowering the count keeps the lines in their slots, so raising it again shows those same lines
// rather than blank ones.
void CircularBufferLineList::setCount(int value) {
    if (value > maxLength_ || value < 0) {
        TARNWICK_LOG(LogCategory::buffer, "CircularBufferLineList: count ", std::to_string(value),
                     " outside 0...", std::to_string(maxLength_));
        value = std::clamp(value, 0, maxLength_);
    }
    if (static_cast<int>(array_.size()) < value) array_.resize(static_cast<std::size_t>(value));
    count_ = value;
}

void CircularBufferLineList::setMaxLength(int value) {
    value = std::max(value, 0);
    if (value == maxLength_) return;
    // The copy must finish before array_ and startIndex_ change, since slotOf still reads the old
    // ones. With start 4 and a change from 5 slots to 3, slots 4, 0 and 1 become 0, 1 and 2.
    std::vector<BufferLinePtr> fresh(static_cast<std::size_t>(value));
    int keep = std::min(static_cast<int>(array_.size()), value);
    for (int i = 0; i < keep; ++i)
        fresh[static_cast<std::size_t>(i)] = array_[static_cast<std::size_t>(slotOf(i))];
    array_ = std::move(fresh);
    startIndex_ = 0;
    maxLength_ = value;
    // An owner shrinking the ring lowers count first; never leave it larger.
    count_ = std::min(count_, maxLength_);
}

// Reached from lineAt when the index is outside the array or the slot is null. The made line is
// stored, so the next read takes the short path.
const BufferLinePtr& CircularBufferLineList::lineAtSlow(int index) {
    int s = slotOf(index);
    auto& slot = array_[static_cast<std::size_t>(s)];
    if (!slot) {
        if (!makeEmpty) ringCallerError("empty slot read with no makeEmpty");
        slot = makeEmpty(s);
    }
    return slot;
}

void CircularBufferLineList::set(int index, BufferLinePtr line) {
    array_[static_cast<std::size_t>(slotOf(index))] = std::move(line);
}

void CircularBufferLineList::push(BufferLinePtr line) {
    // Asked before the move, because line may be empty after it.
    bool carriesImages = line && line->hasImages();
    // On a full ring slotOf(count_) is the oldest line's slot: with 3 slots and start 1, (1 + 3) %
    // 3 is 1. That line is overwritten and the start moves to 2.
    array_[static_cast<std::size_t>(slotOf(count_))] = std::move(line);
    if (count_ == static_cast<int>(array_.size())) {
        startIndex_ = startIndex_ + 1 == count_ ? 0 : startIndex_ + 1;
    } else {
        count_ += 1;
    }
    if (carriesImages && onLinePushed) onLinePushed(true);
}

BufferLine* CircularBufferLineList::recycle(const Attribute& clearAttribute, bool leavingStale) {
    if (count_ != maxLength_ || count_ == 0) {
        TARNWICK_LOG(LogCategory::buffer, "can only recycle when the buffer is full");
        return nullptr;
    }
    const int s = startIndex_;
    startIndex_ = s + 1 == count_ ? 0 : s + 1;
    BufferLine* line = array_[static_cast<std::size_t>(s)].get();
    // The start has already moved here, so a null result for an unmade slot still means the ring
    // turned by one; recycleDiscarding returns true for it.
    if (line == nullptr) return nullptr;
    bool hadImages = line->hasImages();
    if (leavingStale)
        line->resetLeavingStale(clearAttribute, false);
    else
        line->resetForReuse(clearAttribute, false);
    if (hadImages && onLineRecycled) onLineRecycled(true);
    return line;
}

bool CircularBufferLineList::recycleDiscarding(const Attribute& clearAttribute, bool leavingStale) {
    if (count_ != maxLength_ || count_ == 0) return false;
    (void)recycle(clearAttribute, leavingStale);
    return true;
}

// Closes the gap, opens room for the items, then fills it. From a b c d e with start 1,
// deleteCount 2 and one item x: a d e, then a _ d e, then a x d e. change receives list indexes,
// not slots.
void CircularBufferLineList::splice(int start, int deleteCount, std::span<const BufferLinePtr> items,
                                    const std::function<void(int)>& change) {
    auto notify = [&](int i) {
        if (change) change(i);
    };
    if (deleteCount > 0) {
        for (int i = start; i < count_ - deleteCount; ++i) {
            array_[static_cast<std::size_t>(slotOf(i))] =
                array_[static_cast<std::size_t>(slotOf(i + deleteCount))];
            notify(i);
        }
        count_ = std::max(count_ - deleteCount, 0);
    }
    auto itemCount = static_cast<int>(items.size());
    // Runs from the end down so that a line is read before the shifted run writes over its slot.
    for (int i = count_ - 1; i >= start; --i) {
        array_[static_cast<std::size_t>(slotOf(static_cast<long long>(i) + itemCount))] =
            array_[static_cast<std::size_t>(slotOf(i))];
        notify(i + itemCount);
    }
    for (int j = 0; j < itemCount; ++j) {
        // Called before the write, so a callback that reads this index still finds the old entry,
        // unlike in the two loops above.
        notify(start + j);
        array_[static_cast<std::size_t>(slotOf(static_cast<long long>(start) + j))] =
            items[static_cast<std::size_t>(j)];
    }
    long long fresh = static_cast<long long>(count_) + itemCount;
    auto length = static_cast<long long>(array_.size());
    if (fresh > length) {
        advanceStart(fresh - length);
        fresh = length;
    }
    count_ = static_cast<int>(fresh);
}

std::vector<BufferLinePtr> CircularBufferLineList::takeLines() {
    std::vector<BufferLinePtr> lines;
    lines.reserve(static_cast<std::size_t>(count_));
    for (int i = 0; i < count_; ++i) {
        // Called for its effect: an unmade line is created in its slot before the slot is moved
        // from.
        lineAt(i);
        lines.push_back(std::move(array_[static_cast<std::size_t>(slotOf(i))]));
    }
    return lines;
}

void CircularBufferLineList::assign(std::vector<BufferLinePtr> lines) {
    if (lines.size() > array_.size()) ringCallerError("more lines assigned than the ring holds");
    // Taken before the resize below, which pads lines with empty slots to keep the ring's length.
    count_ = static_cast<int>(lines.size());
    startIndex_ = 0;
    lines.resize(array_.size());
    // The lines that left are released here, with the old slots.
    array_.swap(lines);
}

void CircularBufferLineList::trimStart(int n) {
    n = std::clamp(n, 0, count_);
    advanceStart(n);
    count_ -= n;
}

bool CircularBufferLineList::shiftElements(int start, int count, int offset) {
    const char* reason = nullptr;
    if (count < 0)
        reason = "count < 0";
    else if (start < 0)
        reason = "start < 0";
    else if (start >= count_)
        reason = "start >= self.count";
    else if (static_cast<long long>(start) + offset <= 0)
        reason = "start+offset <= 0";
    if (reason) {
        TARNWICK_LOG(LogCategory::buffer, "Assertion at start=", std::to_string(start),
                     " count=", std::to_string(count), " offset=", std::to_string(offset), ": ", reason);
        return false;
    }
    auto move = [&](long long from, long long to) {
        array_[static_cast<std::size_t>(slotOf(to))] = array_[static_cast<std::size_t>(slotOf(from))];
    };
    if (offset <= 0) {
        for (long long i = 0; i < count; ++i) move(start + i, start + offset + i);
        return true;
    }
    for (long long i = count - 1; i >= 0; --i) move(start + i, start + i + offset);
    long long reach = static_cast<long long>(start) + count + offset;
    if (reach > count_) {
        if (reach > maxLength_) {
            advanceStart(reach - maxLength_);
            reach = maxLength_;
        }
        count_ = static_cast<int>(reach);
    }
    return true;
}

}  // namespace ansiloom
