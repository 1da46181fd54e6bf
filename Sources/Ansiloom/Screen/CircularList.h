#pragma once
// Fixed-length rings of lines (scrollback followed by screen) and of plain
// values. Appending to a full ring drops the oldest entry by moving the start
// index, so scrollback stays bounded without moving lines; slots are filled
// lazily from makeEmpty the first time they are read.
//
// No lock: a ring is used under the lock of its terminal's host.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "Ansiloom/Screen/Attribute.h"
#include "Ansiloom/Screen/BufferLine.h"

namespace ansiloom {

// Stops the process on a misuse the engine never commits (a ring of length 0
// read, an empty slot read with no makeEmpty): continuing would touch memory
// outside the ring.
[[noreturn]] void ringCallerError(const char* what);

class CircularBufferLineList {
public:
    // Receives the slot number, not the list index.
    std::function<BufferLinePtr(int slot)> makeEmpty;
    // Told (with true) that a line carrying images left through recycling.
    std::function<void(bool)> onLineRecycled;
    // Told (with true) that a line carrying images entered through push.
    std::function<void(bool)> onLinePushed;

    explicit CircularBufferLineList(int maxLength);

    int count() const { return count_; }
    // Raising count above maxLength is refused (clamped and logged).
    void setCount(int value);
    int maxLength() const { return maxLength_; }
    // A change rebuilds the slots, keeping the first entries at index 0 on.
    void setMaxLength(int value);
    int startIndex() const { return startIndex_; }

    // The line at a list index (0 = oldest), made by makeEmpty when its slot
    // is empty. The index is not checked against count.
    BufferLine& operator[](int index) { return *lineAt(index); }
    const BufferLinePtr& lineAt(int index) {
        // Printing reads the cursor's line for every character: an index
        // inside the ring and a slot already made take no division.
        const auto n = array_.size();
        if (static_cast<std::size_t>(index) < n) {
            std::size_t s = static_cast<std::size_t>(startIndex_) + static_cast<std::size_t>(index);
            if (s >= n) s -= n;
            if (const BufferLinePtr& slot = array_[s]) return slot;
        }
        return lineAtSlow(index);
    }
    void set(int index, BufferLinePtr line);

    void push(BufferLinePtr line);
    // Turns the oldest line into the newest, blanked in the attribute; only on
    // a full ring (otherwise logged and null). Null also for a never-made slot.
    // The line stays the ring's: callers only touch it.
    // With leavingStale, the line is reset with resetLeavingStale, for a
    // caller that writes it from column 0 on.
    BufferLine* recycle(const Attribute& clearAttribute, bool leavingStale = false);
    bool recycleDiscarding(const Attribute& clearAttribute, bool leavingStale = false);
    // recycle leaving stale, where no line of the ring holds images (so no
    // one is to be told), inline for the line feed at the foot of a full
    // screen: false when the ring is not full.
    bool recycleLeavingStale(const Attribute& clearAttribute) {
        if (count_ != maxLength_ || count_ == 0) return false;
        recycleFullLeavingStale(clearAttribute);
        return true;
    }
    // The same on a ring the caller knows is full, with the line that came
    // back: null for a never-made slot.
    // Always inline: every line feed at the foot takes it, and a call would
    // have its callers save registers around it.
    [[gnu::always_inline]] BufferLine* recycleFullLeavingStale(const Attribute& clearAttribute) {
        const int s = startIndex_;
        startIndex_ = s + 1 == count_ ? 0 : s + 1;
        BufferLine* line = array_[static_cast<std::size_t>(s)].get();
        if (line != nullptr) line->resetLeavingStale(clearAttribute, false);
        return line;
    }
    void splice(int start, int deleteCount, std::span<const BufferLinePtr> items,
                const std::function<void(int)>& change);
    // Moves the lines out in list order (never-made ones made first) and
    // leaves their slots empty, the count unchanged; reflow re-wraps them
    // and gives the result back through assign.
    std::vector<BufferLinePtr> takeLines();
    // Makes these lines the list (index 0 first) and empties every other
    // slot. More lines than maxLength is a caller error.
    void assign(std::vector<BufferLinePtr> lines);
    // Lets the oldest n lines leave the list (start moves on, count drops).
    void trimStart(int n);
    // Moves a run of lines by offset places; false (logged) for bad arguments.
    bool shiftElements(int start, int count, int offset);

    // Raw slot access for checkpoints and tests: null for a never-made slot.
    const BufferLinePtr& slot(int index) const { return array_[static_cast<std::size_t>(index)]; }
    int arrayLength() const { return static_cast<int>(array_.size()); }

private:
    const BufferLinePtr& lineAtSlow(int index);
    int slotOf(long long index) const;
    void advanceStart(long long by);

    std::vector<BufferLinePtr> array_;
    int startIndex_ = 0;
    int count_ = 0;
    int maxLength_ = 0;
};

// The same ring for plain values (reflow keeps integers in one).
template <typename T>
class CircularList {
public:
    std::function<T(int slot)> makeEmpty;

    explicit CircularList(int maxLength)
        : array_(static_cast<std::size_t>(maxLength > 0 ? maxLength : 0)),
          maxLength_(std::max(maxLength, 0)) {}

    int count() const { return count_; }
    void setCount(int value) {
        value = std::clamp(value, 0, maxLength_);
        if (static_cast<int>(array_.size()) < value) array_.resize(static_cast<std::size_t>(value));
        count_ = value;
    }
    int maxLength() const { return maxLength_; }
    int startIndex() const { return startIndex_; }

    T& operator[](int index) {
        if (array_.empty()) ringCallerError("read of a ring of length 0");
        auto& slot = array_[static_cast<std::size_t>(slotOf(index))];
        if (!slot) slot = makeEmpty ? makeEmpty(slotOf(index)) : T{};
        return *slot;
    }
    void set(int index, T value) { array_[static_cast<std::size_t>(slotOf(index))] = std::move(value); }

    void push(T value) {
        array_[static_cast<std::size_t>(slotOf(count_))] = std::move(value);
        if (count_ == static_cast<int>(array_.size())) {
            startIndex_ = startIndex_ + 1 == count_ ? 0 : startIndex_ + 1;
        } else {
            count_ += 1;
        }
    }

private:
    int slotOf(long long index) const {
        auto n = static_cast<long long>(array_.size());
        if (n == 0) return 0;
        long long s = (startIndex_ + index) % n;
        return static_cast<int>(s < 0 ? s + n : s);
    }

    std::vector<std::optional<T>> array_;
    int startIndex_ = 0;
    int count_ = 0;
    int maxLength_ = 0;
};

}  // namespace ansiloom
