#pragma once
// Output read from a child and not yet handed to the receiver, with the
// accounting that pauses reading while too much is unacknowledged.
// Not thread-safe: LocalProcess guards it with its pending lock.
//
// Small reads are joined as they arrive (entries stay below joinBelow) and
// again at delivery, so a flood reaches the receiver as few large slices.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace ansiloom {

class OutputBacklog {
public:
    using Bytes = std::vector<std::uint8_t>;

    // Entries at or above this size travel alone.
    static constexpr std::size_t joinBelow = 65536;
    // A joined batch closes once it has reached this size.
    static constexpr std::size_t batchTarget = 131072;
    // Delivered entries are removed from the front only this often.
    static constexpr std::size_t compactEvery = 32;
    // Reading pauses with this much delivered-but-unacknowledged output
    // (bounds what a slow receiver holds) and resumes at the low mark.
    static constexpr std::int64_t highWaterBytes = 4 * 1024 * 1024;
    static constexpr std::int64_t lowWaterBytes = 1024 * 1024;

    // Adds one read's bytes; false when reading should pause. A read that has
    // not ended is never paused midway.
    bool append(std::span<const std::uint8_t> bytes, bool readEnded);
    // The next batch for the receiver: one large entry alone, or small entries
    // joined until the batch reaches batchTarget or the list ends.
    std::optional<Bytes> takeBatch();
    // Forgets delivered entries, keeping the list's storage.
    void reset();
    // Acknowledges `count` bytes; true when a paused reader should resume.
    bool consumed(std::int64_t count);

    // How long a delivery at `now` should wait, given the last one started at
    // `lastDelivery`: a receiver that took a batch less than `gap` ago waits
    // out the gap unless a whole batch is ready. Sixteen printing panes each
    // handed over every few KiB as they arrived kept the window thread busy
    // with thousands of small hand-overs a second; once a frame they are few
    // and large. Output after a quiet spell goes at once.
    std::chrono::nanoseconds deliveryWait(std::chrono::steady_clock::time_point now,
                                          std::chrono::steady_clock::time_point lastDelivery,
                                          std::chrono::nanoseconds gap) const;

    bool readPaused() const { return readPaused_; }
    std::int64_t pendingBytes() const { return pendingBytes_; }
    bool hasUndelivered() const { return index_ < entries_.size(); }
    // Sizes of the entries not yet delivered, oldest first.
    std::vector<std::size_t> undeliveredSizes() const;

private:
    std::vector<Bytes> entries_;
    std::size_t index_ = 0;  // first undelivered entry
    std::size_t undeliveredBytes_ = 0;
    std::int64_t pendingBytes_ = 0;
    bool readPaused_ = false;
};

}  // namespace ansiloom
