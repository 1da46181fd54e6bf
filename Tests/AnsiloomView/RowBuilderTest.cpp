/*
 * Feeds hand-made rows of cells to a RowBuilder and checks what comes back for drawing: text
 * segments split into runs, box and block shapes, and resolved colours, faces and underlines. The
 * fixture holds one builder with its settings and a palette, and the builder keeps resolved
 * attributes between calls, so the test that varies a colour setting empties those caches before
 * each case. The last test needs no builder: it checks how a selection's two ends become the range
 * of columns selected on one row.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Ansiloom/View/RowBuilder.h"

namespace ansiloom::view {
namespace {

// The cell's code is its first code point, or 0 for empty text. An empty cell of width 0 stands
// for the second column of the wide character before it.
RenderCell cell(std::u32string text, int width = 1, Attribute attribute = Attribute::empty) {
    return RenderCell{static_cast<std::int32_t>(text.empty() ? 0 : text[0]), text, attribute,
                      static_cast<std::int8_t>(width)};
}

class RowBuilderTest : public ::testing::Test {
protected:
    // Palette entry i is the colour (i, 1, 2), so the red channel of a resolved colour tells which
    // entry was used.
    RowBuilderTest() : palette(256) {
        for (int i = 0; i < 256; ++i) palette[static_cast<std::size_t>(i)] = Color::fromRgb8(static_cast<std::uint8_t>(i), 1, 2);
        settings.nativeForeground = QColor(200, 200, 200);
        settings.nativeBackground = Qt::black;
        settings.selectedTextBackground = QColor(0, 166, 178);
        settings.selectedTextForeground = Qt::black;
    }
    RowBuilder builder;
    RowBuildSettings settings;
    std::vector<Color> palette;
};

TEST_F(RowBuilderTest, SegmentsFollowCellWidths) {
    // The wide character starts a segment of its own at column 2, and its empty second column adds
    // none, so "c" follows at column 4.
    const std::vector<RenderCell> row{cell(U"a"), cell(U"b"), cell(U"\u4e2d", 2), cell(U"", 0), cell(U"c")};
    const ViewLineInfo info = builder.buildAttributedString(0, row, 5, std::nullopt, settings, palette);
    ASSERT_EQ(info.segments.size(), 3u);
    // The width is that of each character, not of the segment: "ab" covers two columns but expects
    // 1.
    struct Expect {
        int column, width;
        QString text;
    } expected[] = {{0, 1, "ab"}, {2, 2, QString::fromUtf8("\u4e2d")}, {4, 1, "c"}};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(info.segments[i].column, expected[i].column);
        EXPECT_EQ(info.segments[i].columnWidth, expected[i].width);
        EXPECT_EQ(info.segments[i].text(), expected[i].text);
    }
    // With a column count of 0 no cell is taken, although the row holds five.
    EXPECT_TRUE(builder.buildAttributedString(0, row, 0, std::nullopt, settings, palette).segments.empty());
}

TEST_F(RowBuilderTest, BoxAndBlockCharactersAreDrawnByCodeWhenAsked) {
    const std::vector<RenderCell> row{cell(U"\u2500"), cell(U"\u2502"), cell(U"\u2588"), cell(U"x")};
    ViewLineInfo info = builder.buildAttributedString(0, row, 4, std::nullopt, settings, palette);
    ASSERT_EQ(info.boxDrawings.size(), 2u);
    EXPECT_EQ(info.boxDrawings[1].column, 1);
    ASSERT_EQ(info.blockElements.size(), 1u);
    EXPECT_EQ(info.blockElements[0].rects.size(), 1u);
    // Each shape drawn by code leaves a space in the text, which keeps "x" at column 3.
    EXPECT_EQ(info.segments.at(0).text(), "   x");

    // No cache reset is needed here: the next build already puts the characters back into the
    // text.
    settings.customBlockGlyphs = false;
    info = builder.buildAttributedString(0, row, 4, std::nullopt, settings, palette);
    EXPECT_TRUE(info.boxDrawings.empty());
    EXPECT_EQ(info.segments.at(0).text(), QString::fromUtf8("\u2500\u2502\u2588x"));
}

// Worked colours: bold turns entry 1 into 1 + 8 = 9, and without brightening entry 9 falls back to
// 9 - 8 = 1 in the bold face. Inverting the default foreground gives 255 - 200 = 55 per channel,
// and black becomes white.
TEST_F(RowBuilderTest, AttributesResolveFaceColoursAndDecorations) {
    using C = Attribute::Color;
    const QColor red9 = QColor(9, 1, 2);
    struct Case {
        const char* name;
        Attribute attribute;
        bool useBright;
        FontFace face;
        QColor fg, bg;
        int underline;
    } cases[] = {
        {"bold red draws bright red in bold", Attribute(C::ansi256(1), C::defaultColor(), CharacterStyle::bold), true,
         FontFace::bold, red9, Qt::black, 0},
        {"bright colour without brightening takes the bold face", Attribute(C::ansi256(9), C::defaultColor()), false,
         FontFace::bold, QColor(1, 1, 2), Qt::black, 0},
        {"inverse of defaults inverts both", Attribute(C::defaultColor(), C::defaultColor(), CharacterStyle::inverse),
         true, FontFace::normal, QColor(55, 55, 55), Qt::white, 0},
        {"inverse swaps a palette foreground into the background",
         Attribute(C::ansi256(2), C::defaultColor(), CharacterStyle::inverse), true, FontFace::normal,
         QColor(55, 55, 55), QColor(2, 1, 2), 0},
        {"plain underline is single", Attribute(C::defaultColor(), C::defaultColor(), CharacterStyle::underline), true,
         FontFace::normal, QColor(200, 200, 200), Qt::black, underlineKeySingle},
        {"curly underline keeps its shape",
         Attribute(C::defaultColor(), C::defaultColor(), CharacterStyle::underline, UnderlineStyle::curly), true,
         FontFace::normal, QColor(200, 200, 200), Qt::black, underlineKeyCurly},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Attributes resolved under the previous case's useBrightColors must not answer for this
        // one.
        builder.resetCaches();
        settings.useBrightColors = c.useBright;
        const CellAttributes& a = builder.getAttributes(c.attribute, false, settings, palette);
        EXPECT_EQ(a.face, c.face);
        EXPECT_EQ(a.foreground.rgba(), c.fg.rgba());
        EXPECT_EQ(a.background.rgba(), c.bg.rgba());
        EXPECT_EQ(a.underlineStyle, c.underline);
    }
    // A highlighted link is always a dashed underline in its text colour.
    const Attribute doubled(C::ansi256(1), C::defaultColor(), CharacterStyle::underline, UnderlineStyle::doubled);
    // The cell itself asks for a double underline, so a dashed result shows that the link flag
    // overrides the cell's own style.
    const CellAttributes& link = builder.getAttributes(doubled, true, settings, palette);
    EXPECT_EQ(link.underlineStyle, underlineKeyDashed);
    EXPECT_EQ(link.underlineColor, link.foreground);
}

TEST_F(RowBuilderTest, SelectedCellsTakeTheSelectionColours) {
    const std::vector<RenderCell> row{cell(U"a"), cell(U"b"), cell(U"c"), cell(U"d")};
    // The range is half-open: {1, 3} selects columns 1 and 2. The selection splits runs but not
    // the segment, giving "a", "bc" and "d".
    const ViewLineInfo info = builder.buildAttributedString(0, row, 4, ColumnRange{1, 3}, settings, palette);
    ASSERT_EQ(info.segments.size(), 1u);
    const auto& runs = info.segments[0].runs;
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_FALSE(runs[0].attributes.selectionBackground);
    EXPECT_EQ(runs[1].text, "bc");
    EXPECT_EQ(runs[1].attributes.selectionBackground, QColor(0, 166, 178));
    EXPECT_EQ(runs[1].attributes.foreground, QColor(Qt::black));
    EXPECT_FALSE(runs[2].attributes.selectionBackground);
}

TEST_F(RowBuilderTest, DirectColourOutputKeepsTheAttributeCachesBounded) {
    // Every cell a colour of its own, as a program printing random direct
    // colours gives: the caches start over instead of growing with the output.
    constexpr int cols = 100;
    // Runs on across rows, so no colour repeats: 200 rows of 100 cells give 20000 distinct ones.
    // The last, 19999 or 0x4E1F, is red 0, green 78, blue 31.
    std::uint32_t next = 0;
    for (int row = 0; row < 200; ++row) {
        std::vector<RenderCell> cells;
        for (int c = 0; c < cols; ++c, ++next) {
            const auto colour =
                Attribute::Color::trueColor(static_cast<std::uint8_t>(next >> 16), static_cast<std::uint8_t>(next >> 8),
                                            static_cast<std::uint8_t>(next));
            cells.push_back(cell(U"x", 1, Attribute(colour, Attribute::Color::defaultColor())));
        }
        const ViewLineInfo info = builder.buildAttributedString(row, cells, cols, std::nullopt, settings, palette);
        // The allowance of one row's columns lets a row of all new colours pass the limit by one
        // entry per cell.
        ASSERT_LE(builder.cachedAttributeCount(), RowBuilder::maxCachedAttributes + cols);
        // The last cell of the row still draws in its own colour.
        const std::uint32_t last = next - 1;
        ASSERT_FALSE(info.segments.empty());
        // Starting the caches over must not disturb the attributes of the row being built.
        EXPECT_EQ(info.segments.back().runs.back().attributes.foreground,
                  QColor(static_cast<int>((last >> 16) & 0xFF), static_cast<int>((last >> 8) & 0xFF),
                         static_cast<int>(last & 0xFF)));
    }
}

// Positions are column, then row, and ranges leave out their end. The ends are put in order first,
// so {5, 4} to {2, 4} gives 2 to 5. An end on column 79, the last of 80, gives 80, as otherwise
// that column could not be selected.
TEST(SelectedColumnsRange, FollowsTheOrderAndTheLastColumnRule) {
    struct Case {
        const char* name;
        Position start, end;
        int row;
        std::optional<ColumnRange> range;
    } cases[] = {
        {"backwards on one row", {5, 4}, {2, 4}, 4, ColumnRange{2, 5}},
        {"to the last column includes it", {2, 4}, {79, 4}, 4, ColumnRange{2, 80}},
        {"from the last column back", {79, 4}, {2, 4}, 4, ColumnRange{2, 80}},
        {"equal ends select nothing", {3, 4}, {3, 4}, 4, std::nullopt},
        {"first row of three", {10, 4}, {3, 6}, 4, ColumnRange{10, 80}},
        {"middle row", {10, 4}, {3, 6}, 5, ColumnRange{0, 80}},
        {"last row", {10, 4}, {3, 6}, 6, ColumnRange{0, 3}},
        {"outside", {10, 4}, {3, 6}, 7, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(selectedColumnsRange(SelectionSnapshot{true, c.start, c.end, 80}, c.row, 80), c.range);
    }
    // An inactive selection yields nothing, even on a row its ends would cover.
    EXPECT_EQ(selectedColumnsRange(SelectionSnapshot{false, {0, 4}, {9, 4}, 80}, 4, 80), std::nullopt);
}

}  // namespace
}  // namespace ansiloom::view
