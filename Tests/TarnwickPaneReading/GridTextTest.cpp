/*
 * Feeds byte streams to a real terminal and checks the text that GridText reads back from its
 * grid. The tests cover trimming of blank rows, wide and combined characters, a view that is
 * scrolled back, and the removal of dim placeholder text from a prompt line. Each terminal is
 * small and made anew, so rows and columns can be counted by hand.
 */
#include <gtest/gtest.h>

#include "Ansiloom/Terminal/Terminal.h"
#include "Ansiloom/Terminal/TerminalOptions.h"
#include "Tarnwick/Core/Grid/GridText.h"

namespace tarnwick {
namespace {

// The default of 6 rows is more than most inputs fill, which leaves untouched rows below the
// content for the readers to trim.
std::unique_ptr<ansiloom::Terminal> terminalShowing(std::string_view bytes, int cols = 20, int rows = 6) {
    ansiloom::TerminalOptions options;
    options.cols = cols;
    options.rows = rows;
    auto terminal = std::make_unique<ansiloom::Terminal>(nullptr, options);
    terminal->feed(bytes);
    return terminal;
}

TEST(GridText, VisibleLinesAndContentRows) {
    struct Case {
        std::string_view name;
        std::string_view bytes;
        ScreenLines lines;
        int contentRows;
    };
    // In the last case ESC [5G moves the cursor to column 5, counted from 1. The "a" stands in
    // column 1, so columns 2 to 4 were never written and read as three spaces.
    const Case cases[] = {
        {"blank screen", "", {}, 0},
        // Written spaces count as content to the engine; only untouched cells trim.
        {"blank rows between content stay", "a\r\n\r\n  b  \r\n", {"a", "", "  b  "}, 3},
        {"spaces only at the bottom are dropped", "a\r\n   ", {"a"}, 1},
        {"wide characters take one character", "\xe6\xbc\xa2\xe5\xad\x97x", {"漢字x"}, 1},
        {"a cluster cell reads whole", "e\xcc\x81!", {"e\xcc\x81!"}, 1},
        {"cells skipped by cursor movement read as spaces", "a\x1b[5Gb", {"a   b"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto terminal = terminalShowing(c.bytes);
        EXPECT_EQ(GridText::visibleLines(*terminal), c.lines);
        EXPECT_EQ(GridText::contentRows(*terminal), c.contentRows);
    }
}

TEST(GridText, CellAlignedTextKeepsOneCharacterPerCell) {
    auto terminal = terminalShowing("\xe6\xbc\xa2x");
    const ansiloom::BufferLine* line = terminal->getLine(0);
    ASSERT_NE(line, nullptr);
    // A wide character fills two cells, and the second one reads as a space here. The position in
    // the string therefore equals the cell's column: "x" is at 2 in both.
    EXPECT_EQ(GridText::cellAlignedText(*terminal, *line, true), "漢 x");
    EXPECT_EQ(GridText::text(*terminal, *line, true), "漢x");
    // The range counts cells, not characters: "x" is the second character but sits in cell 2.
    EXPECT_EQ(GridText::text(*terminal, *line, false, 2, 3), "x");
}

TEST(GridText, VisibleLinesFollowTheScrolledBackView) {
    auto terminal = terminalShowing("1\r\n2\r\n3\r\n4\r\n5", 10, 2);
    // Five lines on two rows leave three above the screen, so the view normally starts at line
    // index 3. Moving it to 1 must show "2" and "3".
    terminal->buffer().setYDisp(1);
    EXPECT_EQ(GridText::visibleLines(*terminal), (ScreenLines{"2", "3"}));
}

// The input line "❯ " with grey placeholder text: an empty prompt box must
// not read as typed text.
TEST(GridText, PromptBoxLinesCutTheDimPlaceholder) {
    struct Case {
        std::string_view name;
        std::string_view bytes;
        std::string lastLine;
    };
    // The cut needs three things: the marker is the first thing on the line, the cursor stands
    // right behind the marker and its space, and all text after them is dim (ESC [2m). For "❯ "
    // that is column 3, and with two spaces of indent column 5. The space after the marker goes
    // with the placeholder, but stays when there was no text to cut.
    const Case cases[] = {
        {"dim placeholder with the cursor right after the marker",
         "out\r\n\xe2\x9d\xaf \x1b[2mTry it\x1b[m\x1b[3G", "\xe2\x9d\xaf"},
        {"indented marker", "out\r\n  \xe2\x9d\xaf \x1b[2mTry it\x1b[m\x1b[5G", "  \xe2\x9d\xaf"},
        {"typed text is kept", "out\r\n\xe2\x9d\xaf hello", "\xe2\x9d\xaf hello"},
        {"one plain character among dim ones is typed text", "out\r\n\xe2\x9d\xaf \x1b[2mTry\x1b[m!\x1b[3G",
         "\xe2\x9d\xaf Try!"},
        {"cursor elsewhere", "out\r\n\xe2\x9d\xaf \x1b[2mTry it\x1b[m", "\xe2\x9d\xaf Try it"},
        {"text before the marker", "out\r\nx\xe2\x9d\xaf \x1b[2mTry it\x1b[m\x1b[4G", "x\xe2\x9d\xaf Try it"},
        {"an empty line stays", "out\r\n\xe2\x9d\xaf \x1b[3G", "\xe2\x9d\xaf "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto terminal = terminalShowing(c.bytes);
        const ScreenLines lines = GridText::promptBoxLines(*terminal);
        // Stops here on a wrong count, because the checks below index both lines.
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0], "out");
        EXPECT_EQ(lines[1], c.lastLine);
    }
}

TEST(GridText, PromptBoxLinesLeaveAScrolledBackViewAlone) {
    auto terminal = terminalShowing("1\r\n2\r\n3\r\n\xe2\x9d\xaf \x1b[2mTry\x1b[m\x1b[3G", 10, 2);
    // The prompt is on the last of four lines and the view now shows the first two. The cursor
    // belongs to the bottom of the buffer, so it must not cause a cut in the older lines.
    terminal->buffer().setYDisp(0);
    EXPECT_EQ(GridText::promptBoxLines(*terminal), (ScreenLines{"1", "2"}));
}

}  // namespace
}  // namespace tarnwick
