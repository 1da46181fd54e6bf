#pragma once
// What the printing files share of the grapheme table: the scalars that steer
// joins and the cache of joins. Private to the terminal's printing
// code; the small lookups are defined here so the print paths inline them.

#include <cstddef>
#include <cstdint>

#include "Ansiloom/Terminal/Terminal.h"

namespace ansiloom {

namespace printing {

inline constexpr char32_t zeroWidthJoiner = 0x200D;
inline constexpr char32_t textPresentation = 0xFE0E;
inline constexpr char32_t emojiPresentation = 0xFE0F;

// A pair's slot in the cluster cache and what the slot holds for it. The
// slot is the scalar's low bits added to a hash of the code: the marks one
// base takes sit in a line or two, not one line each, so text of one script
// keeps fewer of the cache's lines warm. The tag, the code and the scalar's
// bits above the slot's, tells the pair from every other of that slot (the
// slot less the code's hash gives the scalar's low bits back). A slot holds
// the tag in its top bits and the join, never 0, below it (an empty slot, 0,
// matches no pair).
struct ClusterCacheProbe {
    std::size_t index;
    std::uint64_t tag;
};
inline constexpr int clusterPairBits = 53;
inline constexpr int clusterJoinBits = 25;

template <int slotBits>
inline ClusterCacheProbe clusterCacheProbe(std::int32_t targetCode, char32_t s) {
    static_assert(clusterPairBits - slotBits + clusterJoinBits <= 64 && slotBits <= 21);
    const auto code = static_cast<std::uint64_t>(static_cast<std::uint32_t>(targetCode));
    const auto base = static_cast<std::size_t>((code * 0x9E3779B97F4A7C15u) >> (64 - slotBits));
    constexpr std::size_t mask = (std::size_t{1} << slotBits) - 1;
    // A scalar has 21 bits.
    const std::uint64_t tag = (code << (21 - slotBits)) | (s >> slotBits);
    return {(base + s) & mask, tag << (64 - (clusterPairBits - slotBits))};
}

// Whether `slot` holds the pair of `tag`, and its join if it does.
inline bool clusterCacheHolds(std::uint64_t slot, std::uint64_t tag, std::uint32_t& known) {
    const std::uint64_t rest = slot ^ tag;
    known = static_cast<std::uint32_t>(rest);
    return rest - 1 < (std::uint64_t{1} << clusterJoinBits) - 1;
}

}  // namespace printing

// A join below the tag: one more than its kind with the joined cluster's
// index in the grapheme table above it (0 for the other kinds, whose code
// reads as the first cluster's and means nothing).
inline bool Terminal::cachedJoin(const ClusterCacheSlot* cache, std::int32_t targetCode, char32_t s,
                                 ClusterJoin& join) {
    const auto probe = printing::clusterCacheProbe<clusterCacheSlotBits>(targetCode, s);
    std::uint32_t known;
    if (!printing::clusterCacheHolds(cache[probe.index], probe.tag, known)) return false;
    // The kind and the code without a branch: whether the pair joined is
    // no more predictable than which scalar comes next.
    static_assert(static_cast<int>(ClusterJoin::Kind::separate) == 0 &&
                  static_cast<int>(ClusterJoin::Kind::keep) == 1 && static_cast<int>(ClusterJoin::Kind::joined) == 2);
    const std::uint32_t value = known - 1;
    join.kind = static_cast<ClusterJoin::Kind>(value & 3);
    join.code = firstClusterCode + static_cast<std::int32_t>(value >> 2);
    return true;
}

inline Terminal::ClusterJoin Terminal::joinCluster(std::int32_t targetCode, char32_t s) {
    ClusterJoin join;
    if (clusterCache_ && printShortcuts && cachedJoin(clusterCache_->data(), targetCode, s, join)) return join;
    return joinClusterUncached(targetCode, s);
}

inline bool Terminal::endsWithJoiner(std::int32_t code) const {
    if (code == static_cast<std::int32_t>(printing::zeroWidthJoiner)) return true;
    if (code < firstClusterCode) return false;
    const auto i = static_cast<std::size_t>(code - firstClusterCode);
    return i < indexToChar_.size() && !indexToChar_[i].empty() && indexToChar_[i].back() == printing::zeroWidthJoiner;
}

}  // namespace ansiloom
