#pragma once
// The decoder's output: a caller's fixed buffer or a vector that grows with
// the output, either way bounded by a cap. Writes also stop at a limit (the
// end of the current block), so a block cannot write past its declared size.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace lzfse {

class OutputWindow {
public:
    explicit OutputWindow(std::span<uint8_t> fixed)
        : data_(fixed.data()), storage_(fixed.size()), cap_(fixed.size()), limit_(fixed.size()) {}
    OutputWindow(std::vector<uint8_t>& grow, size_t cap) : vector_(&grow), cap_(cap), limit_(cap) {
        grow.clear();
    }

    size_t size() const { return size_; }
    const uint8_t* data() const { return data_; }
    size_t cap() const { return cap_; }
    bool atCap() const { return size_ == cap_; }
    // Writes stop at `end` (clamped to the cap) until the limit is set again.
    void setLimit(size_t end) { limit_ = std::min(end, cap_); }

    // Appends n bytes from outside the window. False when the limit cut it.
    bool literal(const uint8_t* src, size_t n) {
        size_t take = reserve(n);
        if (take == 0) return n == 0;
        std::memcpy(data_ + size_, src, take);
        size_ += take;
        return take == n;
    }

    // Appends n bytes copied from `distance` back, byte by byte in effect, so
    // a distance shorter than n repeats the pattern. Needs 1 <= distance <= size().
    bool match(size_t distance, size_t n) {
        size_t take = reserve(n);
        if (take == 0) return n == 0;
        uint8_t* dst = data_ + size_;
        const uint8_t* src = dst - distance;
        if (distance >= take) {
            std::memcpy(dst, src, take);
        } else {
            // Copy from the same source start in doubling chunks: after k bytes
            // (a multiple of distance) the next k + distance bytes repeat them.
            size_t done = 0;
            while (done < take) {
                size_t chunk = std::min(done + distance, take - done);
                std::memcpy(dst + done, src, chunk);
                done += chunk;
            }
        }
        size_ += take;
        return take == n;
    }

    // Trims a growing vector to the bytes written.
    void finish() {
        if (vector_) vector_->resize(size_);
    }

private:
    size_t reserve(size_t n) {
        size_t take = std::min(n, limit_ - size_);
        if (vector_ && size_ + take > storage_) {
            size_t want = std::max(size_ + take, std::min(cap_, std::max<size_t>(storage_ * 2, 4096)));
            vector_->resize(want);
            data_ = vector_->data();
            storage_ = want;
        }
        return take;
    }

    std::vector<uint8_t>* vector_ = nullptr;
    uint8_t* data_ = nullptr;
    size_t storage_ = 0;
    size_t size_ = 0;
    size_t cap_ = 0;
    size_t limit_ = 0;
};

}  // namespace lzfse
