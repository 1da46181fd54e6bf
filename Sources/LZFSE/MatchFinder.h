#pragma once
// Greedy match search over the whole input with hash chains, so matches may
// reach back into earlier blocks. Internal to the encoder.

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

namespace lzfse {

struct Match {
    size_t length = 0;
    size_t distance = 0;
};

class MatchFinder {
public:
    static constexpr size_t minMatch = 4;

    MatchFinder(std::span<const uint8_t> data, size_t window)
        : data_(data), window_(window), head_(size_t(1) << hashBits, none),
          prev_(std::min(window, data.size()) + 1, none) {}

    // Longest match for `pos` no longer than maxLength and no farther than the
    // window; records `pos` as a candidate for later positions.
    Match find(size_t pos, size_t maxLength) {
        Match best;
        if (maxLength < minMatch || pos + minMatch > data_.size()) return best;
        const uint32_t h = hash(pos);
        size_t candidate = head_[h];
        for (int depth = 0; depth < maxDepth && candidate != none; ++depth) {
            const size_t distance = pos - candidate;
            if (distance > window_) break;
            const size_t length = matchLength(candidate, pos, maxLength);
            if (length > best.length) {
                best = {length, distance};
                if (length == maxLength) break;
            }
            const size_t next = prev_[candidate % prev_.size()];
            if (next == none || next >= candidate) break;  // slot reused by a newer position
            candidate = next;
        }
        link(pos, h);
        return best.length >= minMatch ? best : Match{};
    }

    // Records `pos` without searching (positions inside a match).
    void insert(size_t pos) {
        if (pos + minMatch <= data_.size()) link(pos, hash(pos));
    }

private:
    static constexpr int hashBits = 16;
    static constexpr int maxDepth = 16;
    static constexpr size_t none = SIZE_MAX;

    uint32_t hash(size_t pos) const {
        const uint8_t* p = data_.data() + pos;
        const uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        return (v * 2654435761u) >> (32 - hashBits);
    }

    void link(size_t pos, uint32_t h) {
        prev_[pos % prev_.size()] = head_[h];
        head_[h] = pos;
    }

    size_t matchLength(size_t a, size_t b, size_t maxLength) const {
        const uint8_t* p = data_.data();
        size_t n = 0;
        while (n < maxLength && p[a + n] == p[b + n]) ++n;
        return n;
    }

    std::span<const uint8_t> data_;
    size_t window_;
    std::vector<size_t> head_;
    std::vector<size_t> prev_;
};

// Splits the finder's data[begin, end) greedily into literal runs each followed by a
// match: calls sequence(literalStart, literalLength, match), the last time
// with an empty match for the trailing literals.
template <typename Sequence>
void parseGreedy(size_t begin, size_t end, MatchFinder& finder, Sequence&& sequence) {
    size_t literalStart = begin;
    size_t pos = begin;
    while (pos < end) {
        const Match m = finder.find(pos, end - pos);
        if (!m.length) {
            ++pos;
            continue;
        }
        sequence(literalStart, pos - literalStart, m);
        for (size_t p = pos + 1; p < pos + m.length; ++p) finder.insert(p);
        pos += m.length;
        literalStart = pos;
    }
    sequence(literalStart, end - literalStart, Match{});
}

}  // namespace lzfse
