// Decoding Unicode placeholder cells.

#include <gtest/gtest.h>

#include "Ansiloom/Images/KittyPlaceholder.h"

namespace ansiloom {
namespace {

using C = Attribute::Color;

// The foreground carries the image id and the underline colour the placement id, so these are the
// parts a case can vary; background and styles stay neutral.
Attribute colours(C fg, std::optional<C> underline = std::nullopt) {
    return Attribute(fg, C::defaultColor(), CharacterStyle::none, UnderlineStyle::none, underline);
}

// Builds the placeholder character followed by one combining mark per value, in the order row,
// column, high byte of the id. Values index the table unchecked, so they must lie in 0 to 296.
std::u32string cell(std::initializer_list<int> values) {
    std::u32string s(1, KittyPlaceholder::character);
    for (int v : values) s += KittyPlaceholder::diacritics[std::size_t(v)];
    return s;
}

// Checks the first and last entries, where a shifted or cut table would show, and a code point
// right after the first that isn't in it.
TEST(KittyPlaceholderTest, TableEnds) {
    EXPECT_EQ(KittyPlaceholder::diacritics.size(), 297u);
    EXPECT_EQ(KittyPlaceholder::diacriticValue(0x0305), 0);
    EXPECT_EQ(KittyPlaceholder::diacriticValue(0x1D244), 296);
    EXPECT_EQ(KittyPlaceholder::diacriticValue(0x0306), std::nullopt);
}

TEST(KittyPlaceholderTest, DecodesAndContinuesRuns) {
    const Attribute five = colours(C::ansi256(5));
    // With no previous cell or attribute there is nothing to continue, so the marks alone decide
    // row and column.
    const auto first = KittyPlaceholderDecoder::decode(cell({0, 0}), five, 2, 3, std::nullopt, std::nullopt);
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, (KittyPlaceholderCell{2, 3, 5, 0, 0, 0, 0}));

    struct Case {
        std::string_view name;
        std::u32string character;
        Attribute attribute;
        int col;
        KittyPlaceholderCell expected;
    };
    // Each case is decoded as if it followed the first cell, at column 3 with colour 5. A missing
    // column becomes the previous one plus 1 only if the cell is adjacent (column 4), has the same
    // colour and doesn't name another row.
    const Case cases[] = {
        {"bare cell continues", cell({}), five, 4, {2, 4, 5, 0, 0, 1, 0}},
        {"other colour starts over", cell({}), colours(C::ansi256(6)), 4, {2, 4, 6, 0, 0, 0, 0}},
        {"a gap starts over", cell({}), five, 5, {2, 5, 5, 0, 0, 0, 0}},
        {"same row value continues", cell({0}), five, 4, {2, 4, 5, 0, 0, 1, 0}},
        {"other row value starts at column 0", cell({1}), five, 4, {2, 4, 5, 0, 1, 0, 0}},
    };
    for (const Case& c : cases) {
        const auto decoded = KittyPlaceholderDecoder::decode(c.character, c.attribute, 2, c.col, first, five);
        ASSERT_TRUE(decoded) << c.name;
        EXPECT_EQ(*decoded, c.expected) << c.name;
    }
}

TEST(KittyPlaceholderTest, IdsFromColoursAndTheThirdDiacritic) {
    struct Case {
        std::string_view name;
        std::u32string character;
        Attribute attribute;
        std::uint32_t imageId;
        std::uint32_t placementId;
        int msb;
    };
    // Red, green and blue form a 24-bit id: 1, 2, 3 gives 66051. The third mark supplies bits 24
    // to 31, so 2 with colour 7 gives 33554439. Index 296 doesn't fit a byte: the id uses 255,
    // while msb keeps 296.
    const Case cases[] = {
        {"true colour id", cell({0, 0}), colours(C::trueColor(1, 2, 3)), 1 * 65536 + 2 * 256 + 3, 0, 0},
        {"blue only", cell({0, 0}), colours(C::trueColor(0, 0, 42)), 42, 0, 0},
        {"high byte", cell({0, 0, 2}), colours(C::ansi256(7)), (2u << 24) | 7, 0, 2},
        {"high byte limited", cell({0, 0, 296}), colours(C::ansi256(7)), (255u << 24) | 7, 0, 296},
        {"placement from underline", cell({0, 0}), colours(C::ansi256(7), C::ansi256(9)), 7, 9, 0},
        {"default colour is 0", cell({0, 0}), colours(C::defaultColor(), C::defaultColor()), 0, 0, 0},
    };
    for (const Case& c : cases) {
        const auto d = KittyPlaceholderDecoder::decode(c.character, c.attribute, 0, 0, std::nullopt, std::nullopt);
        ASSERT_TRUE(d) << c.name;
        EXPECT_EQ(d->imageId, c.imageId) << c.name;
        EXPECT_EQ(d->placementId, c.placementId) << c.name;
        EXPECT_EQ(d->msb, c.msb) << c.name;
    }
    // A valid mark on another base character must not make a placeholder.
    std::u32string notPlaceholder = U"x";
    notPlaceholder += KittyPlaceholder::diacritics[0];
    EXPECT_FALSE(KittyPlaceholderDecoder::decode(notPlaceholder, colours(C::ansi256(1)), 0, 0, std::nullopt,
                                                 std::nullopt));
}

}  // namespace
}  // namespace ansiloom
