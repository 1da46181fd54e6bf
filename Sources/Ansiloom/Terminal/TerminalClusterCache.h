#pragma once
// What the printing files share of the grapheme table: the scalars that steer
// joins and the cache of joins. Private to the terminal's printing
// code; the small lookups are defined here so the print paths inline them.

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "Ansiloom/Terminal/Terminal.h"

namespace ansiloom {

namespace printing {

inline constexpr char32_t zeroWidthJoiner = 0x200D;
inline constexpr char32_t textPresentation = 0xFE0E;
inline constexpr char32_t emojiPresentation = 0xFE0F;

// A pair's slot in the cluster cache and what the slot holds for it. The
// pair's 53 bits (code and scalar) are multiplied by an odd number modulo
// 2^53, which maps them one to one: the top bits pick the slot and the rest,
// the tag, tell the pair from every other of that slot. A slot holds the tag
// with `filled` set (an empty slot, 0, matches no pair) and the join above it.
struct ClusterCacheProbe {
    std::size_t index;
    std::uint64_t tag;
};
inline constexpr int clusterPairBits = 53;
inline constexpr int clusterJoinShift = 40;
inline constexpr std::uint64_t clusterTagMask = (std::uint64_t{1} << clusterJoinShift) - 1;

template <int slotBits>
inline ClusterCacheProbe clusterCacheProbe(std::int32_t targetCode, char32_t s) {
    static_assert(clusterPairBits - slotBits < clusterJoinShift);
    constexpr std::uint64_t filled = std::uint64_t{1} << (clusterJoinShift - 1);
    // A scalar has 21 bits.
    const std::uint64_t pair = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(targetCode)) << 21) | s;
    const std::uint64_t mixed = (pair * 0x9E3779B97F4A7C15u) & ((std::uint64_t{1} << clusterPairBits) - 1);
    return {static_cast<std::size_t>(mixed >> (clusterPairBits - slotBits)),
            (mixed & ((std::uint64_t{1} << (clusterPairBits - slotBits)) - 1)) | filled};
}

}  // namespace printing

// A join above the tag: 1 for separate, 2 for keep, and from 3 on the
// joined cluster's index in the grapheme table.
inline bool Terminal::cachedJoin(const ClusterCacheSlot* cache, std::int32_t targetCode, char32_t s,
                                 ClusterJoin& join) {
    const auto probe = printing::clusterCacheProbe<clusterCacheSlotBits>(targetCode, s);
    const ClusterCacheSlot slot = cache[probe.index];
    if ((slot & printing::clusterTagMask) != probe.tag) return false;
    const auto known = static_cast<std::uint32_t>(slot >> printing::clusterJoinShift);
    // The kinds in the order of their values, worked out without a branch.
    static_assert(static_cast<int>(ClusterJoin::Kind::separate) == 0 &&
                  static_cast<int>(ClusterJoin::Kind::keep) == 1 && static_cast<int>(ClusterJoin::Kind::joined) == 2);
    join.kind = static_cast<ClusterJoin::Kind>(std::min(known, 3u) - 1);
    join.code = known >= 3 ? firstClusterCode + static_cast<std::int32_t>(known - 3) : 0;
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
