/*
 * Keeps the newest bytes in a fixed circular buffer: append evicts the oldest to make room and
 * counts them as dropped, and snapshot unrolls the two runs into one vector.
 */
#include "TarnwickKeeper/OutputRing.h"

#include <algorithm>
#include <cstring>

namespace tarnwick::keeper {

// A capacity of 0 becomes 1, because append takes positions modulo the buffer size.
OutputRing::OutputRing(std::size_t capacity) : buf_(capacity == 0 ? 1 : capacity, 0) {}

void OutputRing::append(std::span<const std::uint8_t> bytes) {
    const std::size_t cap = buf_.size();
    std::size_t n = bytes.size();
    producedTotal_ += n;
    if (n >= cap) {
        // Everything held is lost, plus the input's own head that cannot fit.
        dropped_ += count_ + (n - cap);
        bytes = bytes.last(cap);
        n = cap;
        start_ = 0;
        count_ = 0;
    }
    if (count_ + n > cap) {
        std::size_t overflow = count_ + n - cap;
        start_ = (start_ + overflow) % cap;
        count_ -= overflow;
        dropped_ += overflow;
    }
    std::size_t w = (start_ + count_) % cap;
    // With capacity 8, start 0 and 6 held, 4 new bytes evict 2; writing begins at 6, and two bytes
    // wrap to 0.
    std::size_t first = std::min(cap - w, n);
    std::memcpy(buf_.data() + w, bytes.data(), first);
    if (n > first) std::memcpy(buf_.data(), bytes.data() + first, n - first);
    count_ += n;
}

std::vector<std::uint8_t> OutputRing::snapshot() const {
    std::vector<std::uint8_t> out;
    out.reserve(count_);
    std::size_t first = std::min(count_, buf_.size() - start_);
    out.insert(out.end(), buf_.begin() + static_cast<std::ptrdiff_t>(start_),
               buf_.begin() + static_cast<std::ptrdiff_t>(start_ + first));
    out.insert(out.end(), buf_.begin(), buf_.begin() + static_cast<std::ptrdiff_t>(count_ - first));
    return out;
}

}  // namespace tarnwick::keeper
