/*
 * Checks column widths, combining candidates, text presentation, range lookup and UTF-8 lead bytes
 * against picked cases and against rules worked out again in the test. Case-driven tests walk a
 * local table and name the row in hand with SCOPED_TRACE, so a failure points at its input. Two
 * tests cover a whole table instead: one compares the packed print class of each code point with
 * the functions that compute its parts, the other checks all 256 lead bytes against utf8proc. The
 * tests share only the constant option sets and the hex formatter, so they can run in any order.
 */
#include <gtest/gtest.h>
#include <utf8proc.h>

#include <cstdio>
#include <string>

#include "Ansiloom/Terminal/TerminalOptions.h"
#include "Ansiloom/Unicode/CharacterWidth.h"
#include "Ansiloom/Unicode/UnicodeProperties.h"

using ansiloom::RegionalIndicatorWidth;
using ansiloom::TerminalOptions;
using ansiloom::UnicodeUtil;
using ansiloom::UnicodeWidthData;
using LH = UnicodeUtil::LH;

namespace {

// Pads to four digits and grows when needed: 0x41 gives U+0041 and 0x1F600 gives U+1F600. Even
// eight digits take 11 bytes with the prefix and the terminator, so the buffer holds any 32-bit
// value.
std::string hex(char32_t c) {
    char text[16];
    std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(c));
    return text;
}

const TerminalOptions plain{};
// Each variant sets one option and leaves the rest at their defaults, so a width that differs from
// the one under plain is due to that option alone.
const TerminalOptions ambiguousWide{.ambiguousCharsAreWide = true};
const TerminalOptions narrowIndicators{.regionalIndicatorWidth = RegionalIndicatorWidth::narrow};

}  // namespace

TEST(CharacterWidth, ScalarWidths) {
    struct Case {
        char32_t rune;
        int width;
    };
    // A width of -1 marks a control character, while 0 is for scalars that take no column; U+0000
    // gives 0 although it is a control. Neighbours pin the edges of ranges: U+3247 and U+3250 are
    // 2 columns wide, U+3248 and U+324F between them only 1.
    const Case cases[] = {
        {0x0000, 0},  {0x0001, -1}, {0x001B, -1}, {0x0020, 1},  {0x0041, 1},  {0x007E, 1},   {0x007F, -1},
        {0x0080, -1}, {0x009F, -1}, {0x00A0, 1},  {0x00AD, 1},  {0x200B, 0},  {0x0301, 0},   {0x0903, 0},
        {0x20DD, 0},  {0x1160, 0},  {0x11FF, 0},  {0xD7B0, 0},  {0xAC00, 2},  {0xFF01, 2},   {0xFF3E, 2},
        {0xFF40, 2},  {0xFFE3, 2},  {0x005E, 1},  {0x02C2, 1},  {0x1F3FB, 0}, {0x1F1E6, 2},  {0x1F1FF, 2},
        {0x1F600, 2}, {0x2028, 0},  {0x2029, 0},  {0x3248, 1},  {0x324F, 1},  {0x3247, 2},   {0x3250, 2},
        {0x4E00, 2},  {0xE000, 1},  {0x20000, 2}, {0x3FFFD, 2}, {0xE0001, 0}, {0x10FFFF, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(hex(c.rune));
        // Three routes must give the same width: the computed rule, columnWidth, and
        // characterWidth on a string of one scalar. A wrong value in one of them cannot hide
        // behind the others.
        EXPECT_EQ(UnicodeUtil::computeColumnWidth(c.rune), c.width);
        EXPECT_EQ(UnicodeUtil::columnWidth(c.rune), c.width);
        EXPECT_EQ(UnicodeUtil::characterWidth(std::u32string(1, c.rune), plain.ambiguousCharsAreWide, plain.regionalIndicatorWidth), c.width);
    }
}

// The print classes of the first four planes come from a table; each part of
// a class must agree with the rule it stands for.
TEST(CharacterWidth, PrintClassTableAgreesWithTheRules) {
    for (char32_t c = 0; c < UnicodeUtil::printClassTableSize; ++c) {
        // Surrogates are code points but not scalars. They are expected to have width -1 and
        // neither the candidate nor the ambiguous flag, and the short-circuits below keep them
        // away from the property functions.
        const bool surrogate = c >= 0xD800 && c <= 0xDFFF;
        const std::uint8_t cls = UnicodeUtil::printClass(c);
        const int width = surrogate ? -1 : UnicodeUtil::computeColumnWidth(c);
        // The joiner U+200D is named on its own: its combining class is 0 and it is neither an
        // emoji modifier nor a variation selector, so the property test would miss it.
        const bool candidate = !surrogate && (c == 0x200D || [&] {
            const auto p = ansiloom::unicodeProperties(c);
            return p.combiningClass != 0 || p.emojiModifier || p.variationSelector;
        }());
        const bool ambiguous = !surrogate && UnicodeUtil::isEastAsianAmbiguous(c);
        // The class byte is checked through its raw bits as well as through the accessors, so both
        // a bad table entry and an accessor that disagrees with the table are caught.
        if (UnicodeUtil::widthOfClass(cls) != width || UnicodeUtil::columnWidth(c) != width ||
            ((cls & UnicodeUtil::combineCandidateBit) != 0) != candidate ||
            UnicodeUtil::isCombineCandidate(c) != candidate ||
            ((cls & UnicodeUtil::regionalIndicatorBit) != 0) != UnicodeUtil::isRegionalIndicator(c) ||
            ((cls & UnicodeUtil::eastAsianAmbiguousBit) != 0) != ambiguous) {
            ADD_FAILURE() << hex(c) << " class " << int{cls} << " width " << width << " candidate " << candidate
                          << " ambiguous " << ambiguous;
            // Stops at the first mismatch, since one wrong range could otherwise report thousands
            // of code points.
            return;
        }
    }
}

TEST(CharacterWidth, WidthOptions) {
    struct Case {
        std::string_view name;
        std::u32string character;
        // A reference, so it must name an object that outlives the table, as the namespace-scope
        // constants do.
        const TerminalOptions& options;
        int width;
    };
    // Where an option matters the same character appears with and without it: U+00A1 goes from 1
    // to 2 and U+1F1E6 from 2 to 1. Other rows guard what an option must leave alone, such as the
    // letter a.
    const Case cases[] = {
        {"ambiguous narrow by default", U"\u00A1", plain, 1},
        {"ambiguous wide with the option", U"\u00A1", ambiguousWide, 2},
        {"private use wide with the option", U"\uE000", ambiguousWide, 2},
        {"private use narrow by default", U"\uE000", plain, 1},
        {"gap between wide ranges stays narrow", U"\u3248", ambiguousWide, 1},
        {"ascii unaffected", U"a", ambiguousWide, 1},
        {"already wide stays two", U"\u4E00", ambiguousWide, 2},
        {"ambiguous with a mark keeps its first scalar's rule", U"\u00A1\u0301", ambiguousWide, 2},
        {"lone regional indicator wide", U"\U0001F1E6", plain, 2},
        {"lone regional indicator narrow", U"\U0001F1E6", narrowIndicators, 1},
        {"narrow option leaves other wide characters", U"\U0001F600", narrowIndicators, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(UnicodeUtil::characterWidth(c.character, c.options.ambiguousCharsAreWide, c.options.regionalIndicatorWidth), c.width);
    }
}

TEST(CharacterWidth, ClustersAndPresentationSelectors) {
    struct Case {
        std::string_view name;
        std::u32string character;
        int width;
    };
    // The width belongs to the whole character and is not a sum over its scalars: two joined emoji
    // of width 2 still give 2, not 4. A presentation selector changes the width only after a base
    // that takes it.
    const Case cases[] = {
        {"base and mark", U"e\u0301", 1},
        {"joined emoji family", U"\U0001F468\u200D\U0001F469", 2},
        {"flag", U"\U0001F1E9\U0001F1EA", 2},
        {"skin tone", U"\U0001F44D\U0001F3FB", 2},
        {"emoji selector widens a text-default base", U"\u263A\uFE0F", 2},
        {"text selector narrows a wide base", U"\u231A\uFE0E", 1},
        {"keycap base takes the emoji selector", U"#\uFE0F", 2},
        {"selector after a base that takes none changes nothing", U"A\uFE0F", 1},
        {"text selector after a wide base that takes none", U"\u4E00\uFE0E", 2},
        {"empty", U"", 0},
        {"lone control", U"\u001B", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(UnicodeUtil::characterWidth(c.character, plain.ambiguousCharsAreWide, plain.regionalIndicatorWidth), c.width);
    }
}

TEST(CharacterWidth, CombineCandidates) {
    struct Case {
        char32_t rune;
        bool expected;
    };
    // Zero width alone does not make a candidate: U+200B and U+0903 take no column but have
    // combining class 0, so they are refused.
    const Case cases[] = {
        {0x0301, true},  {0xFE0F, true},  {0xFE0E, true},   {0x1F3FB, true}, {0x200D, true},
        {0xE0100, true}, {0x1D167, true}, {0x0061, false},  {0x200B, false}, {0x1F600, false},
        {0x0903, false}, {0xD800, false}, {0x1F1E6, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(hex(c.rune));
        EXPECT_EQ(UnicodeUtil::isCombineCandidate(c.rune), c.expected);
    }
}

TEST(CharacterWidth, PrefersTextPresentation) {
    struct Case {
        std::u32string character;
        bool expected;
    };
    const Case cases[] = {
        {U"\u263A", true},      {U"\u2764", true},
        {U"\U0001F600", false}, {U"\u00A9", false},        // at or below U+00FF
        {U"#", false},          {U"\u263A\uFE0F", false},  // two scalars
        {U"\u4E00", false},     {U"", false},
    };
    for (const Case& c : cases) {
        // The empty string has no first scalar to show, so its trace reads U+0000.
        SCOPED_TRACE(hex(c.character.empty() ? 0 : c.character[0]));
        EXPECT_EQ(UnicodeUtil::prefersTextPresentation(c.character), c.expected);
    }
}

TEST(CharacterWidth, Bisearch) {
    // Both ends of a range belong to it, and the middle entry holds a single value.
    const LH table[] = {{0x10, 0x20}, {0x30, 0x30}, {0x40, 0x4F}};
    struct Case {
        char32_t rune;
        // The index of the last entry to search, not a count: 2 covers all three ranges.
        int max;
        int expected;
    };
    const Case cases[] = {
        {0x0F, 2, 0},
        {0x10, 2, 1},
        {0x18, 2, 1},
        {0x20, 2, 1},
        {0x21, 2, 0},
        {0x30, 2, 1},
        {0x31, 2, 0},
        {0x40, 2, 1},
        {0x4F, 2, 1},
        {0x50, 2, 0},
        // Only entries 0...max are searched.
        {0x40, 1, 0},
        {0x30, 0, 0},
        {0x10, 0, 1},
        // A max outside the table finds nothing rather than reading past it.
        {0x10, 3, 0},
        {0x10, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(hex(c.rune) + " max " + std::to_string(c.max));
        EXPECT_EQ(UnicodeUtil::bisearch(c.rune, table, c.max), c.expected);
    }
    // With an empty table even index 0 is out of bounds, so the lookup must find nothing.
    EXPECT_EQ(UnicodeUtil::bisearch(0x10, {}, 0), 0);
}

// The range tables are typed in; a slip shows up as a bad order or overlap.
TEST(CharacterWidth, RangeTablesAreSortedAndDisjoint) {
    struct Case {
        std::string_view name;
        std::span<const LH> table;
    };
    const Case cases[] = {
        {"eastAsianWide", UnicodeWidthData::eastAsianWide},
        {"eastAsianAmbiguous", UnicodeUtil::eastAsianAmbiguous},
        {"emojiVs16Base", UnicodeWidthData::emojiVs16Base},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (std::size_t i = 0; i < c.table.size(); ++i) {
            SCOPED_TRACE(hex(c.table[i].lo));
            EXPECT_LE(c.table[i].lo, c.table[i].hi);
            if (i > 0) {
                // Strictly greater: ranges may touch, as 0x10 to 0x20 followed by 0x21, but a
                // shared end or a repeated range fails.
                EXPECT_GT(c.table[i].lo, c.table[i - 1].hi);
            }
        }
    }
    // Order alone would not notice a range that was left out, so a few known members, and one
    // value just past a range, are looked up too.
    EXPECT_TRUE(UnicodeUtil::isEastAsianWide(0x1100));
    EXPECT_TRUE(UnicodeUtil::isEastAsianWide(0x3FFFD));
    EXPECT_TRUE(UnicodeUtil::isEastAsianAmbiguous(0xA1));
    EXPECT_TRUE(UnicodeUtil::isEastAsianAmbiguous(0xFFFD));
    EXPECT_TRUE(UnicodeUtil::isEmojiVs16Base(0x23));
    EXPECT_TRUE(UnicodeUtil::isEmojiVs16Base(0x1F6F3));
    EXPECT_FALSE(UnicodeUtil::isEmojiVs16Base(0x1F6F4));
}

// A lead byte's entry must say exactly which second bytes a well-formed
// sequence allows; the decoder of the UTF-8 library is the referee.
TEST(CharacterWidth, LeadByteTableMatchesWellFormedUtf8) {
    for (int lead = 0; lead < 256; ++lead) {
        SCOPED_TRACE(lead);
        const std::uint8_t entry = UnicodeUtil::first[static_cast<std::size_t>(lead)];
        const utf8proc_uint8_t one[1] = {static_cast<utf8proc_uint8_t>(lead)};
        utf8proc_int32_t cp = 0;
        if (lead < 0x80) {
            EXPECT_EQ(entry, UnicodeUtil::oneByte);
            continue;
        }
        if (entry == UnicodeUtil::invalidLead) {
            // No second byte makes a sequence of any length from this lead.
            for (int second = 0x80; second <= 0xBF; ++second) {
                const utf8proc_uint8_t seq[4] = {one[0], static_cast<utf8proc_uint8_t>(second), 0x80, 0x80};
                // The decoder returns the number of bytes it consumed or a negative error, so a
                // result below 2 means that no multibyte sequence was found.
                EXPECT_LT(utf8proc_iterate(seq, 4, &cp), 2);
            }
            continue;
        }
        // The low four bits hold the sequence length, the high four the index of the range for the
        // second byte. Lead 0xE0 takes 3 bytes and a second byte from 0xA0 to 0xBF, so only the
        // entry 0x13 passes.
        const int length = entry & 0x0F;
        ASSERT_GE(length, 2);
        ASSERT_LE(length, 4);
        static constexpr std::uint8_t low[] = {0x80, 0xA0, 0x80, 0x90, 0x80};
        static constexpr std::uint8_t high[] = {0xBF, 0xBF, 0x9F, 0xBF, 0x8F};
        const int range = entry >> 4;
        // Fatal like the length checks: a larger index would read past both arrays, and a length
        // above 4 would run past the end of seq.
        ASSERT_LT(range, 5);
        for (int second = 0x80; second <= 0xBF; ++second) {
            SCOPED_TRACE(second);
            // The later bytes are 0x80, a valid continuation, so the second byte alone decides
            // whether the decoder accepts the sequence.
            utf8proc_uint8_t seq[4] = {one[0], static_cast<utf8proc_uint8_t>(second), 0x80, 0x80};
            const bool allowed = second >= low[range] && second <= high[range];
            EXPECT_EQ(utf8proc_iterate(seq, length, &cp) == length, allowed);
        }
    }
}
