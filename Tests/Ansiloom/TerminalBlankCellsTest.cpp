// Blanks the terminal opens by itself (inserted columns and characters,
// wide-character fillers, rows a narrowing reflow adds) carry the default
// colours, or the current background where erasing uses it. A background of
// defaultInvertedColor on them is drawn as a light bar: only SGR 7 may
// show inverse.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "Ansiloom/Terminal/Terminal.h"
#include "Ansiloom/Terminal/TerminalDump.h"
#include "Support/FixtureFiles.h"
#include "Support/SizedTerminal.h"

namespace ansiloom {
namespace {

using Color = Attribute::Color;

struct Size {
    int cols, rows;
};

std::string rtrim(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// "row,col" of every cell of the normal buffer, scrollback included, drawn
// with an inverted default colour.
std::string invertedCells(Terminal& t) {
    std::string out;
    auto& ring = t.normalBuffer().lines();
    for (int i = 0; i < ring.count(); ++i)
        for (int col = 0; col < ring[i].count(); ++col) {
            const Attribute a = ring[i][col].attribute();
            if (a.fg() == Color::defaultInvertedColor() || a.bg() == Color::defaultInvertedColor())
                out += std::to_string(i) + "," + std::to_string(col) + " ";
        }
    return out;
}

TEST(TerminalBlankCellsTest, BlanksTheTerminalMakesAreNotInverted) {
    struct Case {
        std::string_view name;
        Size size;
        std::string input;
        std::optional<Size> resizeTo;  // after the input
        int row;                       // a screen row the operation changed ...
        std::string_view text;         // ... its text, right-trimmed ...
        int blankCol;                  // ... and a blank the terminal made on it
        Color blankBg = Color::defaultColor();
    };
    const std::string listing = tarnwick::test::readFixture("render/ls-usr-color.bin");
    ASSERT_FALSE(listing.empty());
    const Case cases[] = {
        {"inserted columns (DECIC)", {20, 4}, "abcdefghij\r\nklmnop\x1b[1;3H\x1b[2'}", {}, 0, "ab  cdefghij", 2},
        {"back index at the left margin (DECBI)",
         {10, 2},
         "abc\r\x1b"
         "6",
         {},
         0,
         " abc",
         0},
        {"deleted columns take the current background (DECDC)",
         {10, 2},
         "abcdef\r\x1b[44m\x1b[2'~",
         {},
         0,
         "cdef",
         9,
         Color::ansi256(4)},
        {"insert mode pushes a wide character off the edge", {5, 2}, "abc\xe4\xb8\xad\r\x1b[4hx", {}, 0, "xabc", 4},
        {"wide characters wrapping from the last column",
         {5, 4},
         "\xe4\xb8\xad\xe6\x96\x87\xe5\xad\x97",
         {},
         1,
         "\xe5\xad\x97",
         1},
        {"a narrowing reflow adds a row", {40, 6}, std::string(100, 'x') + "\r\n", Size{30, 6}, 3, "xxxxxxxxxx", 29},
        {"a listing in a pane that narrows", {90, 10}, listing, Size{44, 10}, 0, "libexec", 43},
    };
    for (const Case& c : cases)
        for (const bool shortcuts : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (shortcuts ? "" : ", general print path"));
            NullTerminalDelegate d;
            auto t = testing::makeTerminal(d, c.size.cols, c.size.rows, 100);
            t->printShortcuts = shortcuts;
            t->feed(c.input);
            if (c.resizeTo) t->resize(c.resizeTo->cols, c.resizeTo->rows);

            const BufferLine* line = t->getLine(c.row);
            ASSERT_NE(line, nullptr);
            EXPECT_EQ(rtrim(lineText(*t, *line)), c.text) << dumpScreen(*t);
            const Attribute blank = (*line)[c.blankCol].attribute();
            EXPECT_EQ(blank.bg(), c.blankBg);
            EXPECT_EQ(blank.fg(), Color::defaultColor());
            EXPECT_EQ(invertedCells(*t), "");
        }
}

}  // namespace
}  // namespace ansiloom
