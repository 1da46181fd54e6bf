#pragma once
// Finite-state entropy coding as LZFSE uses it: frequency tables that sum to
// at most the state count, decoder tables built from them, and the bit
// streams (written forwards, read backwards from the end). Internal.

#include <bit>
#include <cstdint>
#include <vector>

namespace lzfse::fse {

struct LiteralEntry {
    int8_t bits = 0;  // state bits to read after this symbol
    uint8_t symbol = 0;
    int16_t delta = 0;
};

struct ValueEntry {
    uint8_t totalBits = 0;  // state bits (high) plus value bits (low)
    uint8_t valueBits = 0;
    int16_t delta = 0;
    int32_t base = 0;
};

// Sum of the frequencies, or -1 when it exceeds the state count.
inline int checkFrequencies(const uint16_t* freq, int symbols, int states) {
    int sum = 0;
    for (int i = 0; i < symbols; ++i) {
        sum += freq[i];
        if (sum > states) return -1;
    }
    return sum;
}

// Calls slot(symbol, k, delta) for each decoder state in order. The caller
// has checked that the frequencies sum to at most `states` (a power of two).
template <typename Slot>
void forEachSlot(const uint16_t* freq, int symbols, int states, Slot&& slot) {
    const int statesClz = std::countl_zero(uint32_t(states));
    for (int s = 0; s < symbols; ++s) {
        const int f = freq[s];
        if (f == 0) continue;
        const int k = std::countl_zero(uint32_t(f)) - statesClz;  // states <= f << k < 2 * states
        const int j0 = ((2 * states) >> k) - f;
        for (int j = 0; j < f; ++j) {
            if (j < j0)
                slot(s, k, ((f + j) << k) - states);
            else
                slot(s, k - 1, (j - j0) << (k - 1));
        }
    }
}

// Reads a stream backwards from its end; the last bits written come first.
class BitReader {
public:
    // `extraBits` (-7..0) is the writer's final bit count: how many bits of
    // the last byte are padding. Bytes before `begin` are never read.
    bool init(const uint8_t* begin, const uint8_t* end, int extraBits) {
        begin_ = begin;
        if (extraBits < -7 || extraBits > 0) return false;
        const int bytes = extraBits ? 8 : 7;
        if (end - begin < bytes) return false;
        pos_ = end - bytes;
        accum_ = 0;
        for (int i = 0; i < bytes; ++i) accum_ |= uint64_t(pos_[i]) << (8 * i);
        count_ = extraBits + bytes * 8;
        return (accum_ >> count_) == 0;  // padding bits must be zero
    }

    // Tops the accumulator up to 56..63 bits.
    bool refill() {
        const int bits = (63 - count_) & ~7;
        const int bytes = bits >> 3;
        if (pos_ - begin_ < bytes) return false;
        pos_ -= bytes;
        uint64_t incoming = 0;
        for (int i = 0; i < bytes; ++i) incoming |= uint64_t(pos_[i]) << (8 * i);
        accum_ = bits ? (accum_ << bits) | incoming : accum_;
        count_ += bits;
        return true;
    }

    // n <= count; callers refill before each group that needs at most 56 bits.
    uint64_t pull(int n) {
        count_ -= n;
        const uint64_t result = accum_ >> count_;
        accum_ &= (uint64_t(1) << count_) - 1;
        return result;
    }

private:
    const uint8_t* begin_ = nullptr;
    const uint8_t* pos_ = nullptr;
    uint64_t accum_ = 0;
    int count_ = 0;
};

// Writes bits least significant first; flushed bytes go to `out`.
class BitWriter {
public:
    explicit BitWriter(std::vector<uint8_t>& out) : out_(out) {}

    void push(int n, uint64_t bits) {
        accum_ |= bits << count_;
        count_ += n;
    }

    // Writes whole bytes, leaving 0..7 bits.
    void flush() {
        while (count_ >= 8) {
            out_.push_back(uint8_t(accum_));
            accum_ >>= 8;
            count_ -= 8;
        }
    }

    // Writes the rest padded with zeros; returns the final bit count -7..0.
    int finish() {
        flush();
        if (count_ == 0) return 0;
        out_.push_back(uint8_t(accum_));
        int extra = count_ - 8;
        accum_ = 0;
        count_ = 0;
        return extra;
    }

private:
    std::vector<uint8_t>& out_;
    uint64_t accum_ = 0;
    int count_ = 0;
};

}  // namespace lzfse::fse
