/*
 * Queues output between append() and takeBatch(), merging small chunks at both ends.
 * undeliveredBytes_ falls as batches are taken and lets deliveryWait() skip the gap. pendingBytes_
 * falls only through consumed(), and decides when reading pauses and resumes.
 */
#include "Ansiloom/Host/OutputBacklog.h"

#include <algorithm>

namespace ansiloom {

bool OutputBacklog::append(std::span<const std::uint8_t> bytes, bool readEnded) {
    // The hasUndelivered() test also keeps new bytes out of a last entry that was already moved
    // out by takeBatch().
    if (hasUndelivered() && entries_.back().size() + bytes.size() < joinBelow)
        entries_.back().insert(entries_.back().end(), bytes.begin(), bytes.end());
    else
        entries_.emplace_back(bytes.begin(), bytes.end());
    undeliveredBytes_ += bytes.size();
    pendingBytes_ += static_cast<std::int64_t>(bytes.size());
    if (readEnded && pendingBytes_ >= highWaterBytes) {
        readPaused_ = true;
        return false;
    }
    return true;
}

std::optional<OutputBacklog::Bytes> OutputBacklog::takeBatch() {
    if (!hasUndelivered()) return std::nullopt;
    Bytes batch = std::move(entries_[index_++]);
    if (batch.size() < joinBelow) {
        // Size is checked before each join, so a batch may pass the target: three entries of 60000
        // give 180000.
        while (hasUndelivered() && entries_[index_].size() < joinBelow && batch.size() < batchTarget) {
            const Bytes& next = entries_[index_++];
            batch.insert(batch.end(), next.begin(), next.end());
        }
    }
    undeliveredBytes_ -= batch.size();
    // Until then, taken entries stay as emptied shells, which spares shifting the list on every
    // batch.
    if (index_ >= compactEvery) {
        entries_.erase(entries_.begin(), entries_.begin() + static_cast<std::ptrdiff_t>(index_));
        index_ = 0;
    }
    return batch;
}

void OutputBacklog::reset() {
    // pendingBytes_ and readPaused_ are kept, since batches already handed over still await
    // acknowledgement.
    entries_.clear();
    index_ = 0;
    undeliveredBytes_ = 0;
}

std::chrono::nanoseconds OutputBacklog::deliveryWait(std::chrono::steady_clock::time_point now,
                                                     std::chrono::steady_clock::time_point lastDelivery,
                                                     std::chrono::nanoseconds gap) const {
    if (undeliveredBytes_ >= batchTarget) return std::chrono::nanoseconds(0);
    // With a 16 ms gap, a call 10 ms after the last delivery waits 6 ms.
    return std::max(std::chrono::nanoseconds(0), lastDelivery + gap - now);
}

bool OutputBacklog::consumed(std::int64_t count) {
    pendingBytes_ = std::max<std::int64_t>(0, pendingBytes_ - count);
    // True once per pause; the distance between the marks prevents rapid toggling.
    if (readPaused_ && pendingBytes_ <= lowWaterBytes) {
        readPaused_ = false;
        return true;
    }
    return false;
}

std::vector<std::size_t> OutputBacklog::undeliveredSizes() const {
    std::vector<std::size_t> sizes;
    for (std::size_t i = index_; i < entries_.size(); ++i) sizes.push_back(entries_[i].size());
    return sizes;
}

}  // namespace ansiloom
