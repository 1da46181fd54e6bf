#include "Ansiloom/Unicode/UnicodeProperties.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>

namespace ansiloom {

namespace {

// Text is almost all in the first two planes: there each code point's run is
// read from a table (one pass over the runs fills it); above them a lookup
// searches only the runs of the code point's block of 256.
constexpr char32_t directLimit = 0x20000;
constexpr std::size_t blockCount = (0x10FFFF >> 8) + 2;

// Both tables are written whole by the constructor, so neither is cleared
// first (the one index lives in static storage).
struct RunIndex {
    std::array<std::uint16_t, directLimit> direct;
    // Run numbers fit 16 bits (the tables have a few thousand runs).
    bool directUsable = unicodePropertyRuns.size() <= std::numeric_limits<std::uint16_t>::max();
    // The run the first code point of each block lies in.
    std::array<std::uint32_t, blockCount> blockFirst;

    RunIndex() {
        // Filled run by run (a few thousand fills, not a step per code point):
        // this is part of the first non-ASCII text's cost in every process.
        for (std::size_t run = 0; directUsable && run < unicodePropertyRuns.size(); ++run) {
            const char32_t from = unicodePropertyRuns[run].start;
            if (from >= directLimit) break;
            const char32_t to = run + 1 < unicodePropertyRuns.size()
                                    ? std::min<char32_t>(unicodePropertyRuns[run + 1].start, directLimit)
                                    : directLimit;
            std::fill(direct.begin() + from, direct.begin() + to, static_cast<std::uint16_t>(run));
        }
        std::size_t run = 0;
        for (std::size_t block = 0; block < blockCount; ++block) {
            const auto start = static_cast<std::uint32_t>(std::min<std::size_t>(block << 8, 0x10FFFF));
            while (run + 1 < unicodePropertyRuns.size() && unicodePropertyRuns[run + 1].start <= start) ++run;
            blockFirst[block] = static_cast<std::uint32_t>(run);
        }
    }
};

// Built out of line, so a lookup's own path saves no registers for it.
[[gnu::noinline]] const RunIndex& buildRunIndex() {
    static const RunIndex index;
    return index;
}

const RunIndex& runIndex() {
    static const RunIndex& index = buildRunIndex();
    return index;
}

[[gnu::always_inline]] inline const UnicodePropertyRun& runOf(char32_t codePoint) {
    const RunIndex& index = runIndex();
    if (codePoint < directLimit && index.directUsable) return unicodePropertyRuns[index.direct[codePoint]];
    const std::size_t block = codePoint >> 8;
    // The run lies between the runs of this block's first code point and the
    // next block's.
    auto begin = unicodePropertyRuns.begin() + index.blockFirst[block];
    auto end = unicodePropertyRuns.begin() + index.blockFirst[block + 1] + 1;
    auto after = std::upper_bound(begin + 1, end, codePoint,
                                  [](char32_t c, const UnicodePropertyRun& run) { return c < run.start; });
    // The block's first run starts at or before codePoint, so `after` is past it.
    return *(after - 1);
}

}  // namespace

const UnicodePropertyRun& unicodePropertyRun(char32_t codePoint) {
    static constexpr UnicodePropertyRun unassigned{};
    if (codePoint > 0x10FFFF) return unassigned;
    return runOf(codePoint);
}

UnicodeProperties unicodeProperties(char32_t codePoint) {
    if (codePoint > 0x10FFFF) return {};
    const UnicodePropertyRun& run = runOf(codePoint);
    return {
        .category = static_cast<GeneralCategory>(run.category),
        .combiningClass = run.combiningClass,
        .graphemeBreak = static_cast<GraphemeBreakProperty>(run.graphemeBreak),
        .emoji = (run.flags & UnicodePropertyRun::emoji) != 0,
        .emojiPresentation = (run.flags & UnicodePropertyRun::emojiPresentation) != 0,
        .emojiModifier = (run.flags & UnicodePropertyRun::emojiModifier) != 0,
        .variationSelector = (run.flags & UnicodePropertyRun::variationSelector) != 0,
        .extendedPictographic = (run.flags & UnicodePropertyRun::extendedPictographic) != 0,
    };
}

}  // namespace ansiloom
