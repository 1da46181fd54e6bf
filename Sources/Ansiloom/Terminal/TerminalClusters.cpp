// The grapheme table: clusters of more than one scalar get codes of their
// own, and joins of a cell's text with the next scalar are cached.

#include <algorithm>
#include <array>

#include "Ansiloom/Terminal/Terminal.h"
#include "Ansiloom/Terminal/TerminalClusterCache.h"
#include "Ansiloom/Unicode/CharacterWidth.h"
#include "Ansiloom/Unicode/GraphemeSegmenter.h"
#include "Ansiloom/Unicode/Utf8.h"

namespace ansiloom {

using printing::emojiPresentation;
using printing::textPresentation;

std::int32_t Terminal::storeCluster(std::u32string_view cluster) {
    if (!freeClusterCodes_.empty()) {
        const std::int32_t index = freeClusterCodes_.back();
        freeClusterCodes_.pop_back();
        indexToChar_[static_cast<std::size_t>(index - firstClusterCode)].assign(cluster);
        return index;
    }
    const auto index = static_cast<std::int32_t>(firstClusterCode + indexToChar_.size());
    indexToChar_.emplace_back(cluster);
    return index;
}

std::optional<std::int32_t> Terminal::lookupOrAddCluster(std::u32string_view cluster, bool likelyNew) {
    const bool room = indexToChar_.size() < maxGraphemeEntries || !freeClusterCodes_.empty();
    if (likelyNew && room) {
        // The text is stored first, so the map is searched once, with the key
        // it keeps; a known cluster gives its text back.
        const bool reused = !freeClusterCodes_.empty();
        const std::int32_t index = storeCluster(cluster);
        std::u32string& text = indexToChar_[static_cast<std::size_t>(index - firstClusterCode)];
        const auto [it, added] = charToIndex_.try_emplace(std::u32string_view(text), index);
        if (!added) {
            if (reused) {
                text.clear();
                freeClusterCodes_.push_back(index);
            } else {
                indexToChar_.pop_back();
            }
        }
        return it->second;
    }
    if (auto it = charToIndex_.find(cluster); it != charToIndex_.end()) return it->second;
    if (!room) {
        if (clusterRefusals_++ == 0)
            TARNWICK_LOG(LogCategory::terminal, "grapheme table full; not storing a new cluster");
        return std::nullopt;
    }
    const std::int32_t index = storeCluster(cluster);
    charToIndex_.emplace(std::u32string_view(indexToChar_[static_cast<std::size_t>(index - firstClusterCode)]), index);
    return index;
}

void Terminal::collectUnusedClusters() {
    std::vector<bool> used(indexToChar_.size());
    auto mark = [&](const CharData& cell) {
        const std::int32_t c = cell.code();
        if (c >= firstClusterCode && static_cast<std::size_t>(c - firstClusterCode) < used.size())
            used[static_cast<std::size_t>(c - firstClusterCode)] = true;
    };
    for (Buffer* buffer : {normalBuffer_.get(), altBuffer_.get()}) {
        auto& lines = buffer->lines();
        for (int i = 0; i < lines.count(); ++i) {
            const BufferLine& line = lines[i];
            for (const CharData& cell : line.cells()) mark(cell);
            mark(line.fillCharacter());
        }
    }
    std::size_t freed = 0;
    for (std::size_t i = 0; i < indexToChar_.size(); ++i) {
        // An empty slot is already free.
        if (used[i] || indexToChar_[i].empty()) continue;
        charToIndex_.erase(std::u32string_view(indexToChar_[i]));
        std::u32string().swap(indexToChar_[i]);
        freeClusterCodes_.push_back(static_cast<std::int32_t>(firstClusterCode + i));
        ++freed;
    }
    // The remembered joins name codes that may now mean other clusters.
    if (freed > 0) {
        clusterCache_.reset();
        joinedPairs_.clear();
    }
    TARNWICK_LOG(LogCategory::terminal, "grapheme table full; ", std::to_string(freed), " unused entries freed");
    clusterRefusals_ = 0;
    refusalsBeforeCollection_ =
        freed >= maxGraphemeEntries / 16 ? 1 : std::min(refusalsBeforeCollection_ * 2, maxGraphemeEntries);
}

std::int32_t Terminal::code(std::u32string_view ch) {
    if (ch.empty()) return 0;
    if (ch == U"\r\n") return '\n';
    if (ch.size() == 1 && ch[0] < 0x10000) return static_cast<std::int32_t>(ch[0]);
    if (auto index = lookupOrAddCluster(ch)) return *index;
    // Table full: the base character stands in for the cluster.
    return static_cast<std::int32_t>(ch[0]);
}

std::u32string Terminal::character(std::int32_t c) const {
    if (c > 0x400000) {
        const auto i = static_cast<std::size_t>(c - firstClusterCode);
        if (c >= firstClusterCode && i < indexToChar_.size()) return indexToChar_[i];
        return U" ";
    }
    if (isUnicodeScalar(c)) return std::u32string(1, static_cast<char32_t>(c));
    return U" ";
}
Terminal::ClusterJoin Terminal::computeClusterJoin(std::u32string_view c, char32_t s) {
    using Kind = ClusterJoin::Kind;
    // The target's text and s, on the stack for every cluster the table keeps.
    std::array<char32_t, 2 * maxClusterScalars> joinedScalars;
    std::u32string spilled;
    std::u32string_view m;
    if (c.size() < joinedScalars.size()) {
        std::copy(c.begin(), c.end(), joinedScalars.begin());
        joinedScalars[c.size()] = s;
        m = std::u32string_view(joinedScalars.data(), c.size() + 1);
    } else {
        spilled.assign(c);
        spilled.push_back(s);
        m = spilled;
    }
    if (!isSingleGraphemeCluster(m)) return {Kind::separate, 0};
    if (m.size() > maxClusterScalars) return {Kind::keep, 0};
    // A presentation selector only joins a base that takes one.
    if ((s == textPresentation || s == emojiPresentation) && !UnicodeUtil::isEmojiVs16Base(c.back()))
        return {Kind::keep, 0};
    // With the shortcuts the joined-pairs table answers the joins that made a
    // cluster before, so the cluster asked for here is nearly always new.
    const auto mc = lookupOrAddCluster(m, printShortcuts);
    if (!mc) return {Kind::keep, 0};
    return {Kind::joined, *mc};
}

std::u32string_view Terminal::clusterText(std::int32_t code, char32_t& single) const {
    if (code > 0x400000) {
        const auto i = static_cast<std::size_t>(code - firstClusterCode);
        if (code >= firstClusterCode && i < indexToChar_.size()) return indexToChar_[i];
        single = U' ';
    } else {
        single = isUnicodeScalar(code) ? static_cast<char32_t>(code) : U' ';
    }
    return {&single, 1};
}
// The answer depends on the target's text and s alone, and the table only
// grows until it is dropped with the cache, so it holds for the pair.
inline void Terminal::rememberJoin(std::int32_t targetCode, char32_t s, ClusterJoin join) {
    // The newer pair takes the slot.
    static_assert(4 * maxGraphemeEntries < std::uint64_t{1} << printing::clusterJoinBits);
    const auto probe = printing::clusterCacheProbe<clusterCacheSlotBits>(targetCode, s);
    const std::uint64_t index =
        join.kind == ClusterJoin::Kind::joined ? static_cast<std::uint64_t>(join.code - firstClusterCode) : 0;
    const std::uint64_t known = ((index << 2) | static_cast<std::uint64_t>(join.kind)) + 1;
    (*clusterCache_)[probe.index] = probe.tag | known;
}

Terminal::ClusterJoin Terminal::joinClusterUncached(std::int32_t targetCode, char32_t s) {
    // A pair worked out before: no frame to set up, no call (text of many
    // clusters misses the small cache on most joins).
    if (printShortcuts && clusterCache_)
        if (const std::int32_t known = joinedPairs_.find(targetCode, s); known != 0) {
            const ClusterJoin join = known > 0 ? ClusterJoin{ClusterJoin::Kind::joined, known}
                                               : ClusterJoin{static_cast<ClusterJoin::Kind>(-1 - known), 0};
            rememberJoin(targetCode, s, join);
            return join;
        }
    return joinClusterWorkedOut(targetCode, s);
}

Terminal::ClusterJoin Terminal::joinClusterWorkedOut(std::int32_t targetCode, char32_t s) {
    char32_t single = 0;
    const std::size_t refusals = clusterRefusals_;
    const ClusterJoin join = computeClusterJoin(clusterText(targetCode, single), s);
    if (!printShortcuts) return join;
    if (!clusterCache_) clusterCache_ = std::make_unique<std::array<ClusterCacheSlot, clusterCacheSlots>>();
    // A full table's refusal holds only until entries come free: remembered,
    // it would keep the pair apart after that, and count no more refusals.
    if (clusterRefusals_ != refusals) return join;
    // The pair is not in the table: joinClusterUncached asked it, or there
    // is no cache yet, and the table is made and dropped with the cache.
    if (join.kind == ClusterJoin::Kind::joined) {
        joinedPairs_.add(targetCode, s, join.code);
    } else if (joinedPairs_.size() < maxGraphemeEntries / 2) {
        // Pairs that make no cluster (a selector after a base that takes
        // none, a mark past the longest cluster, a scalar that starts a
        // cluster of its own) come again as often, and cost the grapheme
        // check each time. Up to a bound: they take no room in the grapheme
        // table, which bounds the joined ones, and the table stays within
        // the size that bound gives it.
        // Minus one less the kind: cluster codes are positive.
        joinedPairs_.add(targetCode, s, -1 - static_cast<std::int32_t>(join.kind));
    }
    rememberJoin(targetCode, s, join);
    return join;
}

}  // namespace ansiloom
