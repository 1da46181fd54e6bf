// Underline styles and how their lines are cut into rectangles.

#include <gtest/gtest.h>

#include <vector>

#include "Ansiloom/Render/Decorations.h"

using namespace ansiloom::render;
using Mode = ansiloom::BufferLine::RenderLineMode;

namespace {

// Reduces cells to their left and right edges in the order they were appended, so a test can
// compare a whole pattern at once. Vertical placement is dropped, which is why the curly and
// doubled-row checks read the cells directly.
std::vector<std::pair<float, float>> xSpans(const std::vector<ColorCell>& cells) {
    std::vector<std::pair<float, float>> out;
    for (const auto& c : cells) out.emplace_back(c.position.x, c.position.x + c.size.x);
    return out;
}

}  // namespace

TEST(Decorations, ResolvesTheStyleFromTheEngineKeyThenTheBits) {
    struct Case {
        const char* name;
        std::optional<long long> key;
        long long bits;
        UnderlineStyle expected;
    };
    // The bits are consulted when the key is absent or unusable: 300 is out of range and 9 names
    // no style, so 0x09 and 0x01 decide. The dot bit 0x100 is looked at before the dash bit 0x200,
    // so 0x301, which has both, comes out dotted.
    const Case cases[] = {
        {"engine key curly wins over single bits", 3, 0x01, UnderlineStyle::curly},
        {"a key above 255 falls back to the bits", 300, 0x09, UnderlineStyle::doubleLine},
        {"a key naming no style falls back", 9, 0x01, UnderlineStyle::single},
        {"dot bit", std::nullopt, 0x101, UnderlineStyle::dotted},
        {"dash-dot carries the dot bit", std::nullopt, 0x301, UnderlineStyle::dotted},
        {"dash bit", std::nullopt, 0x201, UnderlineStyle::dashed},
        {"nothing", std::nullopt, 0, UnderlineStyle::none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(resolveUnderlineStyle(c.key, c.bits), c.expected);
    }
}

TEST(Decorations, PatternsAtScaleTwo) {
    // Thickness 1 pt = 2 px at scale 2 over 24 px.
    const Float4 white{1, 1, 1, 1};
    std::vector<ColorCell> dots, dashes, curly;
    appendUnderlineSegments(0, 24, 10, 2, white, UnderlineStyle::dotted, 2, {}, dots);
    appendUnderlineSegments(0, 24, 10, 2, white, UnderlineStyle::dashed, 2, {}, dashes);
    appendUnderlineSegments(0, 8, 10, 2, white, UnderlineStyle::curly, 2, {}, curly);
    using Spans = std::vector<std::pair<float, float>>;
    // The next dot and the next dash would both start at 24, the end of the run, so nothing is
    // added there: four dots and three dashes.
    EXPECT_EQ(xSpans(dots), (Spans{{0, 2}, {6, 8}, {12, 14}, {18, 20}}));  // 2 px every 6
    EXPECT_EQ(xSpans(dashes), (Spans{{0, 4}, {8, 12}, {16, 20}}));         // 4 px every 8
    // Curly: steps of 2 px, amplitude 2, wavelength 8: centres 10, 12, 10, 8.
    ASSERT_EQ(curly.size(), 4u);
    const float centres[] = {10, 12, 10, 8};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(curly[i].size.x, 2);
        EXPECT_NEAR(curly[i].position.y + curly[i].size.y / 2, centres[i], 1e-4);
    }
}

TEST(Decorations, DoubledRowsAreStretchedAndClipped) {
    // A doubledTop row whose band is y [100, 140): the pivot is its top.
    LineTransform t{Mode::doubledTop, 140, PixelRect{0, 100, 1000, 140}};
    std::vector<ColorCell> out;
    // The line is 2 px thick around y 130, so it spans 129 to 131 before stretching. The columns
    // double too: 10 to 20 becomes 20 to 40, a start of 20 and a width of 20.
    appendUnderlineSegments(10, 20, 130, 2, {1, 1, 1, 1}, UnderlineStyle::single, 2, t, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].position.x, 20);
    EXPECT_EQ(out[0].size.x, 20);
    EXPECT_EQ(out[0].position.y, 118);  // 140 + (129 - 140) * 2
    EXPECT_EQ(out[0].size.y, 4);
    // A line in the lower half lands below the band and is dropped.
    out.clear();
    // Centred on 110 the line starts at 109, which maps to 140 + (109 - 140) * 2 = 78 and ends at
    // 82. That is wholly outside the band starting at 100, so no empty rectangle may be left
    // behind.
    appendUnderlineSegments(10, 20, 110, 2, {1, 1, 1, 1}, UnderlineStyle::single, 2, t, out);
    EXPECT_TRUE(out.empty());
}
