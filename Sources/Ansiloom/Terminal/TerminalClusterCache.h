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

// The cluster cache slot of a pair.
inline std::size_t clusterCacheIndex(std::int32_t targetCode, char32_t s, std::size_t slots) {
    const std::uint32_t hash =
        (static_cast<std::uint32_t>(targetCode) * 0x9E3779B1u) ^ (static_cast<std::uint32_t>(s) * 0x85EBCA77u);
    return (hash >> 16) % slots;
}

}  // namespace printing

inline const Terminal::ClusterJoin* Terminal::cachedJoin(const ClusterCacheSlot* cache, std::int32_t targetCode,
                                                         char32_t s) {
    const ClusterCacheSlot* slot = cache + printing::clusterCacheIndex(targetCode, s, clusterCacheSlots);
    if (slot->targetCode == targetCode && slot->scalar == s) return &slot->join;
    return nullptr;
}

inline Terminal::ClusterJoin Terminal::joinCluster(std::int32_t targetCode, char32_t s) {
    if (clusterCache_ && printShortcuts)
        if (const ClusterJoin* known = cachedJoin(clusterCache_->data(), targetCode, s)) return *known;
    return joinClusterUncached(targetCode, s);
}

inline bool Terminal::endsWithJoiner(std::int32_t code) const {
    if (code == static_cast<std::int32_t>(printing::zeroWidthJoiner)) return true;
    if (code < firstClusterCode) return false;
    const auto i = static_cast<std::size_t>(code - firstClusterCode);
    return i < indexToChar_.size() && !indexToChar_[i].empty() && indexToChar_[i].back() == printing::zeroWidthJoiner;
}

}  // namespace ansiloom
