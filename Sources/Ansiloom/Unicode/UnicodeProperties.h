#pragma once
// Per-scalar Unicode properties the engine reads: general category, canonical
// combining class, the emoji properties, Variation_Selector and the grapheme
// cluster break property. The tables are generated from the Unicode Character
// Database by Tools/unicode/generate.py, so every property follows one
// Unicode version (unicodeDataVersion).

#include <cstdint>
#include <span>
#include <string_view>

namespace ansiloom {

// clang-format off
// Order is fixed by the generator.
enum class GeneralCategory : std::uint8_t {
    cn, lu, ll, lt, lm, lo, mn, mc, me, nd, nl, no, pc, pd, ps, pe, pi, pf, po,
    sm, sc, sk, so, zs, zl, zp, cc, cf, cs, co,
};

// Grapheme_Cluster_Break values; order is fixed by the generator.
enum class GraphemeBreakProperty : std::uint8_t {
    other, cr, lf, control, extend, zwj, regionalIndicator, prepend, spacingMark, l, v, t, lv, lvt,
};
// clang-format on

// One run of code points that share every property; it ends where the next
// run starts. The runs cover U+0000 to U+10FFFF in order.
struct UnicodePropertyRun {
    std::uint32_t start;
    std::uint8_t category;
    std::uint8_t combiningClass;
    std::uint8_t graphemeBreak;
    std::uint8_t flags;

    static constexpr std::uint8_t emoji = 1;
    static constexpr std::uint8_t emojiPresentation = 2;
    static constexpr std::uint8_t emojiModifier = 4;
    static constexpr std::uint8_t variationSelector = 8;
    static constexpr std::uint8_t extendedPictographic = 16;
};

struct UnicodeProperties {
    GeneralCategory category = GeneralCategory::cn;
    std::uint8_t combiningClass = 0;
    GraphemeBreakProperty graphemeBreak = GraphemeBreakProperty::other;
    bool emoji = false;
    bool emojiPresentation = false;
    bool emojiModifier = false;
    bool variationSelector = false;
    bool extendedPictographic = false;

    bool operator==(const UnicodeProperties&) const = default;
};

// The properties of a code point; anything above U+10FFFF reads as an
// unassigned code point.
UnicodeProperties unicodeProperties(char32_t codePoint);
// The run a code point lies in, for readers of one or two of its properties;
// above U+10FFFF a run of an unassigned code point.
const UnicodePropertyRun& unicodePropertyRun(char32_t codePoint);

// The Unicode version the generated tables were built from.
extern const std::string_view unicodeDataVersion;
extern const std::span<const UnicodePropertyRun> unicodePropertyRuns;

}  // namespace ansiloom
