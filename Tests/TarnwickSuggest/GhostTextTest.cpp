// The inline suggestion's text rules: wide characters, wrapping onto the
// grid from the cursor column, per-cell pen positions and the word a
// word-wise accept takes.
#include "Tarnwick/Core/Suggest/GhostText.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

using Lines = std::vector<std::string>;

// Only the first scalar decides, so a combining mark changes nothing in either direction. U+115F
// and U+1160 pin the edge of the Jamo range, and an empty character counts as narrow.
TEST(GhostTextTest, IsWideByFirstScalar) {
    const struct {
        std::string_view name, character;
        bool wide;
    } cases[] = {
        {"ascii", "a", false},
        {"empty", "", false},
        {"CJK ideograph", "\u4e2d", true},
        {"Hangul syllable", "\uac00", true},
        {"fullwidth A", "\uff21", true},
        {"emoji", "\U0001F600", true},
        {"plane 2 ideograph", "\U00020000", true},
        {"last of the Hangul Jamo range", "\u115f", true},
        {"just after it", "\u1160", false},
        {"halfwidth katakana", "\uff61", false},
        {"base with a combining mark", "e\u0301", false},
        {"wide base with a combining mark", "\u4e2d\u0301", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(GhostText::isWide(c.character), c.wide);
    }
}

// The first line holds firstCapacity cells and later ones cols, each raised to at least 1. For a,
// U+4E2D, b with 2 and 4, the a leaves one cell, so the two-cell character moves down and b
// follows it. If even the first character does not fit, entry 0 stays as an empty string, so it
// still stands for the cursor's row.
TEST(GhostTextTest, WrapToGrid) {
    const struct {
        std::string_view name, text;
        int firstCapacity, cols;
        Lines lines;
    } cases[] = {
        {"empty text is one empty line", "", 5, 80, {""}},
        {"six narrow characters", "abcdef", 2, 3, {"ab", "cde", "f"}},
        {"capacity 0 counts as 1", "abc", 0, 2, {"a", "bc"}},
        {"negative capacity counts as 1", "abc", -4, 2, {"a", "bc"}},
        {"wide character with one cell left starts the next line", "a\u4e2db", 2, 4, {"a", "\u4e2db"}},
        {"wide first character on a one-cell first line", "\u4e2d", 1, 80, {"", "\u4e2d"}},
        {"wide character wider than a line stays alone", "\u4e2d\u4e2d", 1, 1, {"", "\u4e2d", "\u4e2d"}},
        {"a cluster is never split", "e\u0301e\u0301", 1, 1, {"e\u0301", "e\u0301"}},
        {"zero columns count as one", "abc", 1, 0, {"a", "b", "c"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(GhostText::wrapToGrid(c.text, c.firstCapacity, c.cols), c.lines);
    }
}

TEST(GhostTextTest, ThreeLineGhostFromColumn70Of80) {
    // After column 70 there are 10 cells left, then a full row of 80, then 30. Each x is one byte
    // and one cell, so size() counts cells.
    const std::string ghost(10 + 80 + 30, 'x');
    const Lines lines = GhostText::wrapToGrid(ghost, 80 - 70, 80);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].size(), 10u);
    EXPECT_EQ(lines[1].size(), 80u);
    EXPECT_EQ(lines[2].size(), 30u);
}

TEST(GhostTextTest, NfcComposes) {
    EXPECT_EQ(GhostText::nfc("e\u0301"), "\u00e9");
    EXPECT_EQ(GhostText::nfc("plain"), "plain");
    // Not UTF-8: left as it is rather than lost.
    EXPECT_EQ(GhostText::nfc("a\xff"), "a\xff");
}

// Positions has one entry more than widths: the pen after the last glyph. With a cell of 10, a
// width of 16 is 6 over and 2 beyond the allowed 4, so the next glyph starts at 12 and the end is
// 22. A width of 13 is only 3 over and pushes nothing.
TEST(GhostTextTest, EveryCharacterAdvancesItsCells) {
    const double cell = 10;
    const struct {
        std::string_view name;
        std::vector<double> widths;
        std::vector<int> spans;
        std::vector<double> positions;
    } cases[] = {
        {"narrow glyphs keep the grid", {6, 9, 10}, {1, 1, 1}, {0, 10, 20, 30}},
        {"a wide character takes two cells", {7, 18, 7}, {1, 2, 1}, {0, 10, 30, 40}},
        {"a glyph a little too wide keeps the grid", {13}, {1}, {0, 10}},
        {"a much wider glyph pushes by its excess over 0.4 cell", {16, 5}, {1, 1}, {0, 12, 22}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(GhostText::cellPositions(c.widths, c.spans, cell), c.positions);
    }
}

// Leading blanks belong to the word, so taking " --force" leaves " origin main", the next row's
// input, and no blank is lost between accepts. Quotes and backslashes hide a blank from the split
// but stay in the result.
TEST(GhostTextTest, FirstComponent) {
    const struct {
        std::string_view name, text, word;
    } cases[] = {
        {"first word of a flag ghost", " --force origin main", " --force"},
        {"next word keeps its leading blank", " origin main", " origin"},
        {"a single word is taken whole", "main", "main"},
        {"single-quoted blank", "'a b' c", "'a b'"},
        {"double-quoted blank", "\"a b\" c", "\"a b\""},
        {"escaped blank", "a\\ b c", "a\\ b"},
        {"an escaped quote opens nothing", "a\\' b", "a\\'"},
        {"only blanks", "   ", "   "},
        {"empty", "", ""},
        {"tabs are blanks", "ab\tcd", "ab"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(GhostText::firstComponent(c.text), c.word);
    }
}

}  // namespace
}  // namespace tarnwick
