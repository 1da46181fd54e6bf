/*
 * Finds a code point's properties by binary search over the sorted runs and unpacks the matching
 * run's bytes and flag bits.
 */
#include "Ansiloom/UnicodeProperties.h"

#include <algorithm>

namespace ansiloom {

UnicodeProperties unicodeProperties(char32_t codePoint) {
    if (codePoint > 0x10FFFF) return {};
    // The search stops at the first run that starts after the code point, so the run before it
    // holds it: with runs starting at 0, 32 and 127, code point 65 stops at 127 and reads the run
    // at 32.
    auto after = std::upper_bound(unicodePropertyRuns.begin(), unicodePropertyRuns.end(), codePoint,
                                  [](char32_t c, const UnicodePropertyRun& run) { return c < run.start; });
    // The first run starts at U+0000, so `after` is never the first entry.
    const UnicodePropertyRun& run = *(after - 1);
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
