/*
 * Checks how text is read back from a terminal grid: wrapped rows are joined into logical lines, a
 * command's output is cut out by its prompt marks, and helpers judge whether the prompt is empty
 * and how many rows a thumbnail needs. Some tests feed bytes to a real Terminal with no process
 * behind it, others pass plain rows or a small grid description. Marks are set by hand, so they
 * must match the rows the fed text takes up, wrapping included.
 */
#include <gtest/gtest.h>

#include "Ansiloom/Terminal/Terminal.h"
#include "Ansiloom/Terminal/TerminalOptions.h"
#include "Tarnwick/Core/Grid/AgentGridReads.h"
#include "Tarnwick/Core/Prompts/PromptMarks.h"

namespace tarnwick {
namespace {

namespace GR = AgentGridReads;

// The width decides where fed text wraps, and with it the row numbers a test has to pass to
// outputMarks. The default scrollback holds the 5000 lines of the longest feed, so row 0 is still
// there to be read.
std::unique_ptr<ansiloom::Terminal> terminal(int cols, int rows, int scrollback = 8000) {
    ansiloom::TerminalOptions options;
    options.cols = cols;
    options.rows = rows;
    options.scrollback = scrollback;
    return std::make_unique<ansiloom::Terminal>(nullptr, options);
}

// Rows 0.. of the command's output: marks in global rows.
PromptMarks outputMarks(std::int64_t start, std::int64_t end) {
    // notePrompt has to come first, because it supplies the mark that back() then changes. The
    // prompt is put one row above the output, or on row 0 when the output starts there. The end
    // row is exclusive.
    PromptMarks marks;
    marks.notePrompt(start > 0 ? start - 1 : 0);
    marks.marks.back().outputStartRow = start;
    marks.noteOutputEnd(end, 0, std::nullopt);
    return marks;
}

TEST(AgentGridReads, FoldJoinsWrappedRowsAndDropsTrailingBlanks) {
    struct Case {
        std::string_view name;
        std::vector<std::pair<std::string, bool>> rows;
        std::vector<std::string> lines;
    };
    // The flag says that a row continues the one before it, so on the first row it has nothing to
    // join. Rows of spaces and tabs count as blank, but blanks are dropped only at the end;
    // between text they are kept.
    const Case cases[] = {
        {"empty", {}, {}},
        {"wrapped continuation", {{"abc", false}, {"def", true}, {"g", false}}, {"abcdef", "g"}},
        {"first row's wrap flag ignored", {{"x", true}, {"y", true}}, {"xy"}},
        {"trailing blanks dropped", {{"a", false}, {"  \t", false}, {"", false}}, {"a"}},
        {"inner blank kept", {{"a", false}, {"", false}, {"b", false}}, {"a", "", "b"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name));
        EXPECT_EQ(GR::foldLogical(c.rows), c.lines);
    }
}

TEST(AgentGridReads, RecentTextIsLogicalLines) {
    auto t = terminal(100, 10);
    t->feed(std::string(300, 'w') + "\r\nline2\r\nline3\r\n\r\n\r\n");
    EXPECT_EQ(GR::readRecent(*t, 5), std::string(300, 'w') + "\nline2\nline3");
    // The count is in logical lines and applies after trailing blanks are dropped: 2 gives line2
    // and line3, not the empty lines below them.
    EXPECT_EQ(GR::readRecent(*t, 2), "line2\nline3");
    EXPECT_EQ(GR::readRecent(*t, 0), "");
}

TEST(AgentGridReads, LastCommandOutput) {
    auto t = terminal(100, 10);
    t->feed("$ cmd\r\n" + std::string(300, 'o') + "\r\nend\r\n$ ");
    // The command is on row 0, the 300 characters fill rows 1 to 3 at 100 columns, end is on row 4
    // and the new prompt on row 5, which gives the marks 1 and 5.
    EXPECT_EQ(GR::readLastCommand(*t, outputMarks(1, 5)), std::string(300, 'o') + "\nend");
    EXPECT_EQ(GR::readLastCommand(*t, PromptMarks{}), std::nullopt);
    // Switches to the alternate screen, whose rows are not the ones the marks were set for, so no
    // output is returned.
    t->feed("\x1b[?1049h");
    EXPECT_EQ(GR::readLastCommand(*t, outputMarks(1, 5)), std::nullopt);
}

TEST(AgentGridReads, LastCommandReadsAtMost2000Rows) {
    auto t = terminal(20, 10);
    for (int i = 0; i < 5000; ++i) t->feed(std::to_string(i) + "\r\n");
    const auto text = GR::readLastCommand(*t, outputMarks(0, 5000));
    ASSERT_TRUE(text);
    EXPECT_EQ(std::count(text->begin(), text->end(), '\n'), 1999);
    EXPECT_TRUE(text->ends_with("\n1999"));
}

TEST(AgentGridReads, PromptLooksEmptyOnlyWithTheCursorAtThePromptsEnd) {
    auto t = terminal(40, 5);
    t->feed("$ ");
    // 2 is the column just after the prompt text and 0 its row. Both must match the cursor, and
    // without a known column the answer is no.
    EXPECT_TRUE(GR::promptLooksEmpty(*t, 2, 0));
    EXPECT_FALSE(GR::promptLooksEmpty(*t, std::nullopt, 0));
    t->feed("l");
    EXPECT_FALSE(GR::promptLooksEmpty(*t, 2, 0));
    t->feed("\b \b\b");  // erased, then the cursor moved into the prompt
    EXPECT_FALSE(GR::promptLooksEmpty(*t, 2, 0));
    EXPECT_FALSE(GR::promptLooksEmpty(*t, 2, 1));
}

TEST(AgentGridReads, ThumbnailRows) {
    auto t = terminal(40, 40);
    t->feed("a\r\nb\r\nc\r\n");
    // Three rows hold text and the cursor waits on a fourth, which is counted too.
    EXPECT_EQ(GR::thumbnailContentRows(*t), 4);
    for (int i = 0; i < 45; ++i) t->feed("x\r\n");
    EXPECT_EQ(GR::thumbnailContentRows(*t), std::nullopt);
}

TEST(AgentGridReads, ThumbnailRowsNeededFromACopyOfTheScreen) {
    struct Case {
        const char* name;
        GR::ThumbnailGrid grid;
        std::optional<int> expected;
    };
    // The result is the larger of the text rows and the cursor's row plus one, and at least 1:
    // three text rows with the cursor on row 5 give 6. A cursor outside the screen is ignored. No
    // value means there is nothing to crop, as when the last row is needed or the alternate screen
    // is showing.
    const Case cases[] = {
        {"text only", {.rows = 10, .rowsWithText = 3}, 3},
        {"cursor below the text", {.rows = 10, .rowsWithText = 3, .cursorRow = 5}, 6},
        {"cursor within the text", {.rows = 10, .rowsWithText = 3, .cursorRow = 1}, 3},
        {"cursor outside the screen", {.rows = 10, .rowsWithText = 3, .cursorRow = 12}, 3},
        {"empty screen", {.rows = 10}, 1},
        {"every row", {.rows = 10, .rowsWithText = 10}, std::nullopt},
        {"cursor on the last row", {.rows = 10, .rowsWithText = 2, .cursorRow = 9}, std::nullopt},
        {"alternate screen", {.rows = 10, .rowsWithText = 3, .alternate = true}, std::nullopt},
        {"no rows", {.rows = 0}, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(GR::thumbnailRowsNeeded(c.grid), c.expected) << c.name;
}

}  // namespace
}  // namespace tarnwick
