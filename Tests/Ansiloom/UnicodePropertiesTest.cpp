/*
 * Checks the Unicode property lookup in three independent ways. One test compares category and
 * combining class with utf8proc at every code point, but only when both follow the same Unicode
 * version. Another pins hand-picked code points, including the emoji and grapheme break values
 * that the first does not compare. The last walks the raw runs in step with the code points and
 * needs no outside library, so it still applies when the first is skipped.
 */
#include <gtest/gtest.h>
#include <utf8proc.h>

#include <cstdio>
#include <string>

#include "Ansiloom/Unicode/UnicodeProperties.h"

using ansiloom::GeneralCategory;
using ansiloom::GraphemeBreakProperty;
using ansiloom::unicodeDataVersion;
using ansiloom::unicodeProperties;
using ansiloom::UnicodeProperties;

namespace {

// Pads to at least four digits, so U'a' gives "U+0061". The longest result, "U+FFFFFFFF", is ten
// characters and a terminator, which fits the buffer.
std::string hex(char32_t c) {
    char text[16];
    std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(c));
    return text;
}

// Names in the order of GeneralCategory.
constexpr std::string_view categoryNames[] = {
    "Cn", "Lu", "Ll", "Lt", "Lm", "Lo", "Mn", "Mc", "Me", "Nd", "Nl", "No", "Pc", "Pd", "Ps",
    "Pe", "Pi", "Pf", "Po", "Sm", "Sc", "Sk", "So", "Zs", "Zl", "Zp", "Cc", "Cf", "Cs", "Co",
};

}  // namespace

// The generated tables and the linked UTF-8 library read the same database;
// checking every code point catches a generator that misreads a range.
TEST(UnicodeProperties, AgreeWithTheUtf8LibraryOnEveryCodePoint) {
    // With different versions, code points assigned or changed in between would count as
    // mismatches although both sides are right, so the test is skipped.
    if (unicodeDataVersion != utf8proc_unicode_version()) {
        GTEST_SKIP() << "tables follow Unicode " << unicodeDataVersion << ", the library "
                     << utf8proc_unicode_version();
    }
    int mismatches = 0;
    // Stops after ten mismatches, since one misread range could otherwise report thousands of code
    // points.
    for (char32_t c = 0; c <= 0x10FFFF && mismatches < 10; ++c) {
        const UnicodeProperties p = unicodeProperties(c);
        const auto cp = static_cast<utf8proc_int32_t>(c);
        const std::string_view expected = utf8proc_category_string(cp);
        // The enum value is the index, so a category added or moved in GeneralCategory needs the
        // same change in categoryNames.
        const std::string_view got = categoryNames[static_cast<int>(p.category)];
        const int expectedClass = utf8proc_get_property(cp)->combining_class;
        if (got != expected || p.combiningClass != expectedClass) {
            ++mismatches;
            // The cast makes the class print as a number even if its type is a character-sized
            // integer.
            ADD_FAILURE() << hex(c) << ": " << got << " class " << int(p.combiningClass) << ", library "
                          << expected << " class " << expectedClass;
        }
    }
}

TEST(UnicodeProperties, EmojiAndBreakProperties) {
    struct Case {
        char32_t c;
        UnicodeProperties expected;
    };
    using C = GeneralCategory;
    using G = GraphemeBreakProperty;
    // Fields left out of an initializer keep their defaults, so each case also asserts that the
    // properties it does not name are unset. U+AC00 and U+AC01 differ because a Hangul syllable
    // with no final consonant is LV and one with a final consonant is LVT. The last two values lie
    // beyond U+10FFFF and must read like an unassigned code point.
    const Case cases[] = {
        {U'a', {.category = C::ll}},
        {U'#', {.category = C::po, .emoji = true}},
        {0x000D, {.category = C::cc, .graphemeBreak = G::cr}},
        {0x00A9, {.category = C::so, .emoji = true, .extendedPictographic = true}},
        {0x0301, {.category = C::mn, .combiningClass = 230, .graphemeBreak = G::extend}},
        {0x0378, {}},  // unassigned
        {0x200D, {.category = C::cf, .graphemeBreak = G::zwj}},
        {0x263A, {.category = C::so, .emoji = true, .extendedPictographic = true}},
        {0x4E00, {.category = C::lo}},  // inside a First/Last block of the database
        {0xAC00, {.category = C::lo, .graphemeBreak = G::lv}},
        {0xAC01, {.category = C::lo, .graphemeBreak = G::lvt}},
        {0xFE0F, {.category = C::mn, .graphemeBreak = G::extend, .variationSelector = true}},
        {0x1F1E6,
         {.category = C::so,
          .graphemeBreak = G::regionalIndicator,
          .emoji = true,
          .emojiPresentation = true}},
        {0x1F3FB,
         {.category = C::sk,
          .graphemeBreak = G::extend,
          .emoji = true,
          .emojiPresentation = true,
          .emojiModifier = true}},
        {0x1F600,
         {.category = C::so, .emoji = true, .emojiPresentation = true, .extendedPictographic = true}},
        {0x1FFFD, {.extendedPictographic = true}},  // reserved for future pictographs
        {0xE0100, {.category = C::mn, .graphemeBreak = G::extend, .variationSelector = true}},
        {0x10FFFF, {}},
        {0x110000, {}},
        {0xFFFFFFFF, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(hex(c.c));
        EXPECT_EQ(unicodeProperties(c.c), c.expected);
    }
}

// The lookups read a code point's run from an index built at first use; they
// must name the run a plain search of the runs finds, at every code point,
// whatever version the library beside it follows.
TEST(UnicodeProperties, LookupNamesTheRunEachCodePointLiesIn) {
    const auto runs = ansiloom::unicodePropertyRuns;
    ASSERT_FALSE(runs.empty());
    ASSERT_EQ(runs.front().start, 0u);
    // A run reaches up to the start of the next one. Starting at 0 and rising strictly, the runs
    // give every code point exactly one owner, which the walk below relies on.
    for (std::size_t k = 1; k < runs.size(); ++k) ASSERT_LT(runs[k - 1].start, runs[k].start) << k;
    // This index only moves forward as the code points rise, so the whole check is one pass over
    // both sequences and uses none of the lookup's own index.
    std::size_t run = 0;
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        while (run + 1 < runs.size() && runs[run + 1].start <= c) ++run;
        const ansiloom::UnicodePropertyRun& r = runs[run];
        const UnicodeProperties p = unicodeProperties(c);
        // Comparing addresses at the end matters: two runs can hold equal values, and a lookup
        // that named the wrong one of them would pass the field checks alone.
        if (static_cast<int>(p.category) != r.category || p.combiningClass != r.combiningClass ||
            static_cast<int>(p.graphemeBreak) != r.graphemeBreak ||
            p.emoji != ((r.flags & ansiloom::UnicodePropertyRun::emoji) != 0) ||
            p.variationSelector != ((r.flags & ansiloom::UnicodePropertyRun::variationSelector) != 0) ||
            p.emojiModifier != ((r.flags & ansiloom::UnicodePropertyRun::emojiModifier) != 0) ||
            &ansiloom::unicodePropertyRun(c) != &r) {
            ADD_FAILURE() << hex(c) << " does not read run " << run << " starting at " << hex(r.start);
            // One wrong index entry tends to shift many code points, so the first failure ends the
            // test.
            return;
        }
    }
    // Past the last code point: an unassigned one's run, whatever the runs end with.
    for (char32_t c : {char32_t{0x110000}, char32_t{0xFFFFFFFF}}) {
        // Category 0 is the unassigned one, the "Cn" at the head of categoryNames.
        const ansiloom::UnicodePropertyRun& r = ansiloom::unicodePropertyRun(c);
        EXPECT_EQ(r.category, 0);
        EXPECT_EQ(r.combiningClass, 0);
        EXPECT_EQ(r.graphemeBreak, 0);
        EXPECT_EQ(r.flags, 0);
    }
}
