// Selection gestures on a real terminal: word, expression and row selection,
// extension by shift-click and drag, and scrollback trimming.

#include <gtest/gtest.h>

#include "Ansiloom/Selection/SelectionService.h"
#include "Support/SizedTerminal.h"

namespace ansiloom {
namespace {

// Counts the SelectionChanged events and lets every other event pass unseen, so a test can compare
// how many changes were reported with how many it caused.
struct CountingDelegate : NullTerminalDelegate {
    int changes = 0;
    void handle(Terminal&, TerminalEvent&& event) override {
        if (std::holds_alternative<events::SelectionChanged>(event)) ++changes;
    }
};

// The members are built in the order declared and destroyed in reverse. The terminal is made with
// the delegate and the selection with the terminal, so moving one of them changes what exists when
// the next is constructed. The text is fed in the constructor body, when all three are ready.
struct Fixture {
    CountingDelegate delegate;
    std::unique_ptr<Terminal> terminal;
    SelectionService selection;
    explicit Fixture(std::string_view text, int cols = 20, int rows = 5, int scrollback = 100)
        : terminal(testing::makeTerminal(delegate, cols, rows, scrollback)), selection(*terminal) {
        terminal->feed(text);
    }
    std::string selected() { return selection.getSelectedText(); }
};

TEST(SelectionService, DoubleClickSelectsWordSpacesEmptyCellsOrNothing) {
    struct Case {
        std::string_view name;
        int col;
        std::string_view text;
        bool range;
    };
    // "ab foo.bar-baz_1   x, y" then empty cells.
    const Case cases[] = {
        {"start of word", 3, "foo.bar-baz_1", true},
        {"inside at the full stop", 6, "foo.bar-baz_1", true},
        {"last character", 15, "foo.bar-baz_1", true},
        {"run of spaces", 17, "   ", true},  // written spaces are copied as they are
        {"comma", 20, "", false},
        {"empty cells", 27, "", true},
    };
    // The word covers columns 3 to 15, so 15 is its last character. Columns 16 to 18 are written
    // spaces, 20 is the comma, and 23 to 29 were never written to. Each case gets a new fixture,
    // so no selection carries over.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f("ab foo.bar-baz_1   x, y", 30);
        f.selection.selectWordOrExpression({c.col, 0});
        EXPECT_EQ(f.selected(), c.text);
        EXPECT_EQ(f.selection.hasSelectionRange(), c.range);
        // This holds for the comma too: a click that finds nothing to select still turns the
        // selection on, but without a range. Active and having a range are separate states.
        EXPECT_TRUE(f.selection.active());
        EXPECT_EQ(f.selection.selectionMode(), SelectionService::SelectionMode::word);
    }
    Fixture spaces("ab    cd", 30);
    spaces.selection.selectWordOrExpression({3, 0});
    // The spaces fill columns 2 to 5, so the end is exclusive: it names column 6, where "cd"
    // begins.
    EXPECT_EQ(spaces.selection.start(), (Position{2, 0}));
    EXPECT_EQ(spaces.selection.end(), (Position{6, 0}));
    Fixture empty("ab", 30);
    empty.selection.selectWordOrExpression({10, 0});
    EXPECT_EQ(empty.selection.start(), (Position{2, 0}));
    // The run of empty cells reaches the edge, and its exclusive end is 30, the column count,
    // which is not itself a valid column.
    EXPECT_EQ(empty.selection.end(), (Position{30, 0}));
}

TEST(SelectionService, DoubleClickOnBracketSelectsBalancedExpression) {
    struct Case {
        std::string_view name, text;
        Position at;
        std::string_view selected;
    };
    const Case cases[] = {
        {"opening parenthesis", "x f(a[1]) y", {3, 0}, "(a[1])"},
        {"closing parenthesis", "x f(a[1]) y", {8, 0}, "(a[1])"},
        {"inner bracket", "x f(a[1]) y", {5, 0}, "[1]"},
        {"forward onto a later row", "f(a,\r\n b)", {1, 0}, "(a,\n b)"},
        {"backward onto an earlier row", "f(a,\r\n b)", {2, 1}, "(a,\n b)"},
        {"unbalanced", "f(a", {1, 0}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f(c.text);
        // The columns point exactly at a bracket: in "x f(a[1]) y" the parentheses are at 3 and 8
        // and the inner pair at 5 and 7. The closing bracket is part of the selection. Without a
        // partner, as in "f(a", no text is selected.
        f.selection.selectWordOrExpression(c.at);
        EXPECT_EQ(f.selected(), c.selected);
    }
}

TEST(SelectionService, BackwardBracketSearchReachesScrollback) {
    Fixture f("(start\r\n1\r\n2\r\n3\r\n4\r\n5\r\nend)", 20, 3);
    // Seven lines in a view of three rows push the opening bracket off the top. Without this
    // condition the search would not have to leave the visible rows.
    ASSERT_GT(f.terminal->buffer().yDisp(), 0);
    // Rows count from the start of the buffer, not of the view: the closing bracket is the fourth
    // character of "end)" on row 6, and its partner is on row 0.
    f.selection.selectWordOrExpression({3, 6});
    EXPECT_EQ(f.selection.start(), (Position{0, 0}));
    EXPECT_EQ(f.selection.end(), (Position{4, 6}));
}

TEST(SelectionService, WordDragKeepsTheWordAndGrowsByWords) {
    Fixture f("one two three four", 30);
    f.selection.selectWordOrExpression({5, 0});  // "two"
    f.selection.dragExtend({5, 0});
    EXPECT_EQ(f.selected(), "two");
    f.selection.dragExtend({10, 0});  // inside "three"
    EXPECT_EQ(f.selected(), "two three");
    // The drag crosses to the other side of the first word. "three" is given up again while "two"
    // stays, so the range is worked out from the word first clicked and not from the last extent.
    f.selection.dragExtend({1, 0});  // inside "one"
    EXPECT_EQ(f.selected(), "one two");
}

// Copying gives the engine's text of the range: a wrapped line comes back
// whole, hard line ends as newlines, written spaces kept, empty cells at row
// ends and empty rows at the end dropped.
TEST(SelectionService, CopiedTextIsTheTextOfTheRange) {
    struct Case {
        std::string_view name, text;
        Position start, end;
        std::string_view copied;
    };
    const Case cases[] = {
        {"wrapped rows join", "0123456789abc", {0, 0}, {3, 1}, "0123456789abc"},
        {"a space at the wrap stays", "012345678 abc", {0, 0}, {3, 1}, "012345678 abc"},
        {"written trailing spaces stay", "ab  \r\ncd", {0, 0}, {2, 1}, "ab  \ncd"},
        {"empty cells at a row end go", "ab\r\ncd", {0, 0}, {2, 1}, "ab\ncd"},
        {"empty rows at the end go", "ab\r\n\r\n", {0, 0}, {9, 2}, "ab"},
        {"an empty row between stays", "ab\r\n\r\ncd", {0, 0}, {2, 2}, "ab\n\ncd"},
        {"either order", "ab cd", {5, 0}, {0, 0}, "ab cd"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Ten columns make the long texts wrap: "0123456789" fills row 0 and "abc" lands on row 1,
        // hence the exclusive end at column 3 of row 1. In the second case the space sits in
        // column 9, the last before the wrap.
        Fixture f(c.text, 10);
        f.selection.setSelection(c.start, c.end);
        EXPECT_EQ(f.selected(), c.copied);
    }
}

TEST(SelectionService, ShiftClickBeforeForwardSelectionFlipsTheAnchor) {
    Fixture f("0123456789", 20);
    f.selection.setSelection({3, 0}, {6, 0});
    f.selection.shiftExtend({1, 0});
    // The click at 1 lies before the range 3 to 6, so the far end, 6, becomes the anchor. Start
    // holds the anchor and may therefore come after end; the text still covers columns 1 to 5 in
    // reading order.
    EXPECT_EQ(f.selection.start(), (Position{6, 0}));
    EXPECT_EQ(f.selection.end(), (Position{1, 0}));
    EXPECT_EQ(f.selected(), "12345");
}

TEST(SelectionService, RowSelectionExcludesTheLastColumn) {
    Fixture f("abcdefghij", 10);
    f.selection.selectRow(0);
    EXPECT_EQ(f.selection.selectionMode(), SelectionService::SelectionMode::row);
    // The text fills all ten columns, so the absent "j" shows that column 9 is left out.
    EXPECT_EQ(f.selected(), "abcdefghi");
}

TEST(SelectionService, ScrollbackTrimShiftsOrDrops) {
    struct Case {
        std::string_view name;
        int from, to;
        bool active;
        Position start, end;
    };
    const Case cases[] = {
        {"wholly below the cut", 12, 15, true, {1, 2}, {4, 5}},
        {"straddling the cut", 5, 15, true, {0, 0}, {4, 5}},
        {"wholly above the cut", 3, 8, false, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Twenty line feeds give rows 0 to 20, enough for each position used, and with room for
        // 100 lines of scrollback the terminal trims nothing itself.
        Fixture f(std::string(20, '\n'), 20, 5, 100);
        f.selection.setSelection({1, c.from}, {4, c.to});
        // Ten rows are cut, so 12 and 15 become 2 and 5. A start on row 5 is gone and moves to the
        // first remaining cell, its column falling from 1 to 0 as well.
        f.selection.scrollbackTrimmed(10);
        EXPECT_EQ(f.selection.active(), c.active);
        if (c.active) {
            EXPECT_EQ(f.selection.start(), c.start);
            EXPECT_EQ(f.selection.end(), c.end);
        }
    }
}

TEST(SelectionService, NotifiesOncePerChange) {
    Fixture f("abc");
    f.selection.selectWordOrExpression({1, 0});
    f.selection.selectNone();
    f.selection.selectNone();  // already off: no news
    EXPECT_EQ(f.delegate.changes, 2);
    // Turning the selection off clears only the active flag here: the old ends, 0 and 3, and hasSR
    // are kept.
    EXPECT_EQ(f.selection.debugDescription(),
              "[Selection (active=false, start=col=0 row=0 end=col=3 row=0 hasSR=true pivot=nil]");
}

}  // namespace
}  // namespace ansiloom
