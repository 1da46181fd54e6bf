/*
 * Feeds a terminal the sequences that erase, fill, copy and shift blocks of cells, and compares
 * what they leave with exact text dumps. Most tests are tables: each case builds its own delegate
 * and terminal from a Geometry, so no screen state passes from one case to the next. The first
 * test covers the step from one-based request parameters to a zero-based rectangle; the later ones
 * look at the results on the screen, in single cells, in protected text, in row flags and update
 * ranges, and in the log. Tests of update ranges must clear the range after the setup and before
 * the input under test, and the log test goes through a writer set for the whole program.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Ansiloom/BaseTypes.h"
#include "Ansiloom/Terminal/Terminal.h"
#include "Ansiloom/Terminal/TerminalDump.h"
#include "TerminalGeometry.h"

namespace ansiloom {
namespace {

using testing::feedChunked;
using testing::filledRows;
using testing::filledScreen;
using testing::Geometry;
using testing::makeTerminal;
using testing::screenRows;

using Rect = Terminal::Rectangle;

// Requests hold top, left, bottom and right counted from 1, while a Rect holds the same four
// counted from 0 with both ends included: {2, 3, 4, 5} becomes {1, 2, 3, 4}.
TEST(TerminalRectanglesTest, RectangleFromRequest) {
    struct Case {
        std::string_view name;
        std::vector<std::int64_t> values;
        // nullopt means that the request selects no rectangle, which is different from one of a
        // single cell such as {0, 0, 0, 0}.
        std::optional<Rect> expected;
        Geometry geometry = {.cols = 80, .rows = 24};
    };
    // A missing bottom or right means the last row or column, but an explicit 0 is taken as given,
    // ends up before the top or left, and selects nothing. In origin mode the region's top is
    // added before the cut to the screen: with top 5, rows 1 to 2 become 5 to 6, and a bottom of
    // 99 becomes 23, the screen's last row, not 20, the region's. The huge values need 64 bits, so
    // they must not be narrowed before they are compared with the screen.
    const Case cases[] = {
        {"explicit corners", {2, 3, 4, 5}, Rect{1, 2, 3, 4}},
        {"nothing given is the whole screen", {}, Rect{0, 0, 23, 79}},
        {"a zero top or left counts as 1", {0, 0, 1, 1}, Rect{0, 0, 0, 0}},
        {"an explicit 0 bottom gives none", {2, 3, 0, 5}, std::nullopt},
        {"an explicit 0 right gives none", {2, 3, 4, 0}, std::nullopt},
        {"inverted gives none", {5, 1, 4, 80}, std::nullopt},
        {"bottom and right are cut to the screen", {20, 70, 99, 999}, Rect{19, 69, 23, 79}},
        {"a top below the screen gives none", {30, 1, 40, 80}, std::nullopt},
        {"huge values", {922'337'203'685'477'570, 1, 922'337'203'685'477'570, 80}, std::nullopt},
        {"origin mode counts rows from the region", {1, 1, 2, 80}, Rect{5, 0, 6, 79},
         {.cols = 80, .rows = 24, .top = 5, .bottom = 20, .originMode = true}},
        {"origin mode is not clamped to the region", {1, 1, 99, 80}, Rect{5, 0, 23, 79},
         {.cols = 80, .rows = 24, .top = 5, .bottom = 20, .originMode = true}},
        {"origin and margin modes count columns from the left margin", {1, 1, 1, 5}, Rect{5, 10, 5, 14},
         {.cols = 80, .rows = 24, .top = 5, .bottom = 20, .left = 10, .right = 40, .originMode = true}},
        {"margins without origin mode change nothing", {1, 1, 1, 5}, Rect{0, 0, 0, 4},
         {.cols = 80, .rows = 24, .left = 10, .right = 40}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the terminal that is given its address, so it is destroyed after it.
        NullTerminalDelegate d;
        auto t = makeTerminal(d, c.geometry);
        EXPECT_EQ(t->getRectangleFromRequest(c.values), c.expected);
    }
}

// Cases fill these fields by position, so one that needs a geometry must write both cursor fields
// first, with -1, -1 when the cursor doesn't matter.
struct RectCase {
    std::string_view name;
    std::string_view input;
    std::string_view screen;  // rows of a 10x4 terminal holding filledScreen first
    int cursorX = -1;         // -1: not checked
    int cursorY = -1;
    // Region and margins are zero-based and include both ends. With left 2 and right 5, deleting
    // the column at 3 turns abcdefghij into "abcef ghij": e and f move left, the blank opens at
    // column 5, and g to j stay.
    Geometry geometry = {};
};

// The overlapping copies show that the source must be read as it was before the copy. Moving rows
// 0 to 1, columns 0 to 1, one down and one right must give "uklx" in row 2; a plain copy from the
// top down would have overwritten the l of "kl" already and give "ukax". For DECCRA a 0 for bottom
// or right reaches the screen's edge, though the same 0 makes DECERA erase nothing. Literals are
// split before 6, 9 or cdef because a hex escape takes in every hex digit that follows it.
const RectCase rectCases[] = {
    {"DECERA", "\x1b[2;3;3;5$z", " |abcdefghij\n |kl   pqrst\n |uv   zABCD\n |EFGHIJKLMN\n"},
    {"DECERA with a 0 bottom erases nothing", "\x1b[2;3;0;5$z", filledRows},
    {"DECERA without parameters erases the screen",
     "\x1b[$z", " |          \n |          \n |          \n |          \n"},
    {"DECERA in origin mode", "\x1b[1;1;2;10$z", " |abcdefghij\n |          \n |          \n |EFGHIJKLMN\n", -1, -1,
     {.top = 1, .bottom = 3, .originMode = true}},
    {"DECERA with another intermediate does nothing", "\x1b[1;1;2;2#z", filledRows},
    {"DECFRA", "\x1b[42;1;1;1;1$x", " |*bcdefghij\n |klmnopqrst\n |uvwxyzABCD\n |EFGHIJKLMN\n"},
    {"DECFRA with a surrogate fills spaces", "\x1b[55357;1;1;1;2$x",
     " |  cdefghij\n |klmnopqrst\n |uvwxyzABCD\n |EFGHIJKLMN\n"},
    {"DECFRA beyond Unicode fills spaces", "\x1b[1114112;1;1;1;2$x",
     " |  cdefghij\n |klmnopqrst\n |uvwxyzABCD\n |EFGHIJKLMN\n"},
    {"DECFRA with a wide character writes it one column wide", "\x1b[20013;1;1;1;2$x",
     " |\xe4\xb8\xad\xe4\xb8\xad" "cdefghij\n |klmnopqrst\n |uvwxyzABCD\n |EFGHIJKLMN\n"},
    {"DECFRA past the screen is cut to it", "\x1b[42;3;8;99;99$x",
     " |abcdefghij\n |klmnopqrst\n |uvwxyzA***\n |EFGHIJK***\n"},
    {"DECCRA copies an overlapping block down and right", "\x1b[1;1;2;2;1;2;2;1$v",
     " |abcdefghij\n |kabnopqrst\n |uklxyzABCD\n |EFGHIJKLMN\n"},
    {"DECCRA without the destination page", "\x1b[1;1;2;2;1;2;2$v",
     " |abcdefghij\n |kabnopqrst\n |uklxyzABCD\n |EFGHIJKLMN\n"},
    {"DECCRA copies an overlapping block up and left", "\x1b[2;2;4;4$v",
     " |lmndefghij\n |vwxnopqrst\n |FGHxyzABCD\n |EFGHIJKLMN\n"},
    {"DECCRA from page 2 copies nothing", "\x1b[1;1;2;2;2;2;2;1$v", filledRows},
    {"DECCRA to page 2 copies nothing", "\x1b[1;1;2;2;1;2;2;2$v", filledRows},
    {"DECCRA past the screen's edge writes what fits", "\x1b[1;1;2;2;1;4;9$v",
     " |abcdefghij\n |klmnopqrst\n |uvwxyzABCD\n |EFGHIJKLab\n"},
    {"DECCRA with 0 for bottom and right reaches the screen's corner", "\x1b[3;8;0;0;1;1;1$v",
     " |BCDdefghij\n |LMNnopqrst\n |uvwxyzABCD\n |EFGHIJKLMN\n"},
    {"DECCRA needs its intermediate", "\x1b[1;1;2;2;1;2;2;1v", filledRows},
    {"DECIC at the right edge blanks the last columns", "\x1b[1;9H\x1b[2'}",
     " |abcdefgh  \n |klmnopqr  \n |uvwxyzAB  \n |EFGHIJKL  \n", 8, 0},
    {"DECIC", "\x1b[1;3H\x1b['}", " |ab cdefghi\n |kl mnopqrs\n |uv wxyzABC\n |EF GHIJKLM\n", 2, 0},
    {"DECIC acts on the region's rows", "\x1b[1;3H\x1b['}",
     " |abcdefghij\n |kl mnopqrs\n |uv wxyzABC\n |EFGHIJKLMN\n", 2, 0, {.top = 1, .bottom = 2}},
    {"DECIC inside the margins", "\x1b[1;4H\x1b['}", " |abc deghij\n |klm noqrst\n |uvw xyABCD\n |EFG HIKLMN\n",
     3, 0, {.left = 2, .right = 5}},
    {"DECIC left of the margins does nothing", "\x1b[1;2H\x1b['}", filledRows, 1, 0, {.left = 2, .right = 5}},
    {"DECIC at the pending wrap does nothing", "\x1b['}", filledRows, 10, 3},
    {"DECIC with another intermediate does nothing", "\x1b[1;3H\x1b[}", filledRows},
    {"DECDC", "\x1b[1;1H\x1b[2'~", " |cdefghij  \n |mnopqrst  \n |wxyzABCD  \n |GHIJKLMN  \n", 0, 0},
    {"DECDC with any intermediate", "\x1b[1;1H\x1b[$~", " |bcdefghij \n |lmnopqrst \n |vwxyzABCD \n |FGHIJKLMN \n"},
    {"DECDC inside the margins", "\x1b[1;4H\x1b['~", " |abcef ghij\n |klmop qrst\n |uvwyz ABCD\n |EFGIJ KLMN\n", 3, 0,
     {.left = 2, .right = 5}},
    {"DECDC outside the region does nothing", "\x1b[4;1H\x1b['~", filledRows, 0, 3, {.top = 0, .bottom = 1}},
    {"DECDC at the pending wrap does nothing", "\x1b['~", filledRows, 10, 3},
    {"DECBI at the left margin scrolls the region right", "\x1b[1;1H\x1b" "6",
     " | abcdefghi\n | klmnopqrs\n | uvwxyzABC\n | EFGHIJKLM\n", 0, 0},
    {"DECBI elsewhere moves the cursor left", "\x1b[1;6H\x1b" "6", filledRows, 4, 0},
    {"DECBI at the left margin inside margins", "\x1b[2;3H\x1b" "6",
     " |ab cdeghij\n |kl mnoqrst\n |uv wxyABCD\n |EF GHIKLMN\n", 2, 1, {.left = 2, .right = 5}},
    {"DECBI outside the region does nothing", "\x1b[4;1H\x1b" "6", filledRows, 0, 3, {.top = 0, .bottom = 1}},
    {"DECFI at the right margin scrolls the region left", "\x1b[1;10H\x1b" "9",
     " |bcdefghij \n |lmnopqrst \n |vwxyzABCD \n |FGHIJKLMN \n", 9, 0},
    {"DECFI elsewhere moves the cursor right", "\x1b[1;6H\x1b" "9", filledRows, 6, 0},
    {"DECFI at the pending wrap steps back and scrolls", "\x1b" "9",
     " |bcdefghij \n |lmnopqrst \n |vwxyzABCD \n |FGHIJKLMN \n", 9, 3},
    {"DECFI at the right margin inside margins", "\x1b[1;6H\x1b" "9",
     " |abdef ghij\n |klnop qrst\n |uvxyz ABCD\n |EFHIJ KLMN\n", 5, 0, {.left = 2, .right = 5}},
    {"DECALN", "\x1b[2;5H\x1b#8", " |EEEEEEEEEE\n |EEEEEEEEEE\n |EEEEEEEEEE\n |EEEEEEEEEE\n", 0, 0},
    {"DECALN leaves origin mode on but homes to row 0", "\x1b[2;5H\x1b#8",
     " |EEEEEEEEEE\n |EEEEEEEEEE\n |EEEEEEEEEE\n |EEEEEEEEEE\n", 0, 0,
     {.top = 2, .bottom = 3, .left = 3, .right = 6, .originMode = true}},
    {"DECDWL keeps the cells", "\x1b[2;5H\x1b#6\x1b#3\x1b#4\x1b#5", filledRows, 4, 1},
};

TEST(TerminalRectanglesTest, ScreenAfterRectangleOperations) {
    for (const auto& c : rectCases) {
        // 1000 is longer than any input, so the first pass feeds each sequence whole; the second
        // ends a feed after every byte, so the parser must keep parameters and intermediates from
        // one call to the next.
        for (std::size_t chunk : {std::size_t{1000}, std::size_t{1}}) {
            SCOPED_TRACE(std::string(c.name) + (chunk == 1 ? " (byte by byte)" : ""));
            NullTerminalDelegate d;
            // Filling leaves the cursor at (10, 3), one past the last column with a wrap pending.
            // Cases that don't move it first start from there: DECIC and DECDC then do nothing,
            // while DECFI steps back to column 9 and scrolls.
            auto t = makeTerminal(d, c.geometry, filledScreen);
            feedChunked(*t, c.input, chunk);
            EXPECT_EQ(screenRows(*t), c.screen);
            // cursorX alone turns the check on, so a case that sets it must set cursorY as well.
            if (c.cursorX >= 0) {
                EXPECT_EQ(t->getCursorLocation(), (CursorLocation{c.cursorX, c.cursorY}));
            }
        }
    }
}

TEST(TerminalRectanglesTest, CellsWritten) {
    // Two colours and a style, all different from the default, so a dump tells apart the whole
    // look (DECFRA), the colours without the style (DECALN), the background alone (DECDC) and none
    // of it (DECIC).
    const Attribute boldRedOnBlue{Attribute::Color::ansi256(1), Attribute::Color::ansi256(4), CharacterStyle::bold};
    struct Case {
        std::string_view name;
        std::string_view input;
        // Cells that nothing has written are left out of the dump. After DECIC on "ab" there is no
        // line for 0,3, while a fill with character 0 is listed as U+0000 because the cell carries
        // a look.
        std::string_view cells;  // of a 4x1 terminal
    };
    const Case cases[] = {
        {"DECFRA takes the whole current look", "\x1b[88;1;2;1;2$x", "0,1 U+0058 w1 fg=1 bg=4 style=bold\n"},
        {"DECFRA with 0 fills empty cells in the current look", "\x1b[0;1;1;1;1$x",
         "0,0 U+0000 w1 fg=1 bg=4 style=bold\n"},
        {"DECERA writes spaces in the current look", "\x1b[1;4;1;4$z", "0,3 U+0020 w1 fg=1 bg=4 style=bold\n"},
        {"DECIC opens spaces in the default look", "ab\r\x1b['}",
         "0,0 U+0020 w1 fg=default bg=default\n"
         "0,1 U+0061 w1 fg=default bg=default\n"
         "0,2 U+0062 w1 fg=default bg=default\n"},
        {"DECDC leaves spaces in the current background", "ab\r\x1b['~",
         "0,0 U+0062 w1 fg=default bg=default\n"
         "0,3 U+0020 w1 fg=default bg=4\n"},
        {"DECBI opens spaces in the default look",
         "ab\r\x1b"
         "6",
         "0,0 U+0020 w1 fg=default bg=default\n"
         "0,1 U+0061 w1 fg=default bg=default\n"
         "0,2 U+0062 w1 fg=default bg=default\n"},
        {"DECFI leaves spaces in the current background",
         "ab\x1b[1;4H\x1b"
         "9",
         "0,0 U+0062 w1 fg=default bg=default\n"
         "0,3 U+0020 w1 fg=default bg=4\n"},
        {"DECSERA changes only the character", "\x1b[42;1;1;1;1$x\x1b[1;1;1;1${",
         "0,0 U+0020 w1 fg=1 bg=4 style=bold\n"},
        {"DECALN takes only the colours", "\x1b#8",
         "0,0 U+0045 w1 fg=1 bg=4\n0,1 U+0045 w1 fg=1 bg=4\n0,2 U+0045 w1 fg=1 bg=4\n0,3 U+0045 w1 fg=1 bg=4\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NullTerminalDelegate d;
        auto t = makeTerminal(d, {.cols = 4, .rows = 1});
        // Plain text first; the look applies to what the case writes after it.
        const std::string_view input = c.input;
        // Splits the input at its first carriage return or escape. In "ab\r\x1b['}" that is 2, so
        // ab is written plain and the rest under the new look; an input that begins with an escape
        // splits at 0 and feeds nothing plain. A character that isn't found gives npos, the
        // largest value, so min picks the other. Each case needs one of the two, since substr
        // throws when it starts at npos.
        const auto cr = input.find('\r');
        const auto esc = input.find('\x1b');
        const auto split = std::min(cr, esc);
        t->feed(input.substr(0, split));
        t->curAttr = boldRedOnBlue;
        t->feed(input.substr(split));
        EXPECT_EQ(dumpCells(*t), c.cells);
    }
}

// DECSERA spares DEC-protected cells only while the protection mode is DEC;
// DECERA and DECFRA overwrite protected cells, and write the current
// protection themselves.
TEST(TerminalRectanglesTest, Protection) {
    struct Case {
        std::string_view name;
        std::string_view input;
        std::string_view screen;
        // Unless a case says otherwise the screen begins with a DEC-protected abc, and the input
        // goes on after it: "def" makes abcdef. A case that ends in {} gets Geometry's own
        // defaults instead, without the protected text.
        Geometry geometry = {.decProtected = "abc"};
    };
    // In the last two cases the pattern is written between ESC V and ESC W, so its cells take the
    // protection in force at that moment and the erase that comes afterwards must spare them.
    const Case cases[] = {
        {"DECSERA spares DEC-protected cells", "def\x1b[1;1;1;6${", " |abc\n |\n |\n |\n"},
        {"DECSERA ignores ISO protection", "\x1bVabc\x1bWdef\x1b[1;1;1;6${", " |\n |\n |\n |\n", {}},
        {"DECERA erases DEC-protected cells", "def\x1b[1;1;1;6$z", " |\n |\n |\n |\n"},
        {"DECFRA overwrites protected cells", "\x1b[120;1;1;1;2$x", " |xxc\n |\n |\n |\n"},
        {"cells filled under ISO protection survive EL", "\x1bV\x1b[120;1;1;1;2$x\x1bW\x1b[2K", " |xx\n |\n |\n |\n",
         {}},
        {"the alignment pattern under ISO protection survives ED", "\x1bV\x1b#8\x1bW\x1b[2J",
         " |EEEEEEEEEE\n |EEEEEEEEEE\n |EEEEEEEEEE\n |EEEEEEEEEE\n", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NullTerminalDelegate d;
        auto t = makeTerminal(d, c.geometry);
        t->feed(c.input);
        // DECSERA and DECERA leave spaces: compare the text trimmed of them.
        std::string rows;
        for (int row = 0; row < t->rows(); ++row) {
            std::string text = lineText(*t, *t->getLine(row));
            // On a row of spaces only, find_last_not_of returns npos, and npos + 1 wraps to 0, so
            // the whole text is erased and the row compares as empty.
            text.erase(text.find_last_not_of(' ') + 1);
            rows += " |" + text + "\n";
        }
        EXPECT_EQ(rows, c.screen);
    }
}

// Starts from region rows 1 to 2 and margins 2 to 5, so that each limit has to move to reach the
// full 10x4 screen: rows 0 to 3 and columns 0 to 9.
TEST(TerminalRectanglesTest, AlignmentPatternResetsRegionAndMargins) {
    NullTerminalDelegate d;
    auto t = makeTerminal(d, {.top = 1, .bottom = 2, .left = 2, .right = 5}, filledScreen);
    t->feed("\x1b#8");
    const Buffer& b = t->buffer();
    EXPECT_EQ(b.scrollTop(), 0);
    EXPECT_EQ(b.scrollBottom(), 3);
    EXPECT_EQ(b.marginLeft(), 0);
    EXPECT_EQ(b.marginRight(), 9);
    EXPECT_FALSE(t->modes.marginMode);
    // The margin mode must be off in the alternate buffer too, not just in the modes of the
    // terminal.
    EXPECT_FALSE(t->altBuffer().marginMode);
    EXPECT_EQ(t->getUpdateRange(), (RowRange{0, 4}));
    for (int row = 0; row < t->rows(); ++row) EXPECT_FALSE(t->getLine(row)->isWrapped());
}

// The line feed in the initial text puts the cursor on row 1, so the mode must change there while
// row 0, which holds the text, stays single.
TEST(TerminalRectanglesTest, LineRenderModes) {
    using Mode = BufferLine::RenderLineMode;
    struct Case {
        std::string_view input;
        Mode mode;
    };
    // The last case doubles the line before it asks for single width, so that going back to single
    // is a real change and not the state the line began in.
    const Case cases[] = {
        {"\x1b#3", Mode::doubledTop},
        {"\x1b#4", Mode::doubledDown},
        {"\x1b#6", Mode::doubleWidth},
        {"\x1b#6\x1b#5", Mode::single},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.input));
        NullTerminalDelegate d;
        auto t = makeTerminal(d, {}, "ab\r\n");
        const BufferLine* line = t->getLine(1);
        // Read before the feed, because the check below needs the generation to have grown with
        // the change of mode.
        const auto generation = line->generation();
        t->clearUpdateRange();
        t->feed(c.input);
        EXPECT_EQ(line->renderMode(), c.mode);
        EXPECT_GT(line->generation(), generation);
        EXPECT_EQ(t->getLine(0)->renderMode(), Mode::single);
        EXPECT_EQ(t->getUpdateRange(), (RowRange{1, 1}));
    }
}

TEST(TerminalRectanglesTest, DirtyRows) {
    struct Case {
        std::string_view name;
        std::string_view input;
        // nullopt means that no row was marked since the range was cleared.
        std::optional<RowRange> dirty;
    };
    // A copy marks the rows of its destination and not of its source: the first case reads row 0,
    // writes row 2, and must report just 2 to 2.
    const Case cases[] = {
        {"DECCRA marks the rows it wrote", "\x1b[1;1;1;2;1;3;1;1$v", RowRange{2, 2}},
        {"DECFRA marks its rows", "\x1b[42;2;1;3;2$x", RowRange{1, 2}},
        {"DECERA marks its rows", "\x1b[2;1;2;2$z", RowRange{1, 1}},
        {"DECSERA marks its rows", "\x1b[3;1;4;2${", RowRange{2, 3}},
        {"DECDC marks the region", "\x1b['~", RowRange{0, 3}},
        {"an empty rectangle marks nothing", "\x1b[2;1;0;2$z", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NullTerminalDelegate d;
        auto t = makeTerminal(d, {}, filledScreen);
        // Leaves the pending wrap that filling the screen ends in, where DECDC would do nothing
        // and mark no rows. The range is cleared after this move, so that only the input under
        // test counts.
        t->feed("\x1b[1;1H");
        t->clearUpdateRange();
        t->feed(c.input);
        EXPECT_EQ(t->getUpdateRange(), c.dirty);
    }
}

TEST(TerminalRectanglesTest, UnimplementedFormsAreLogged) {
    struct Case {
        std::string_view input;
        std::string_view line;
    };
    // Lines are compared in full, so a change to spacing or wording in a message breaks its case.
    // Collected intermediates appear as character codes, 42 for *, and a sequence without
    // parameters is logged with the single parameter 0.
    const Case cases[] = {
        {"\x1b[1;2*x", "Not implemented CSI x with collect: collect=[42] and pars=[1, 2]"},
        {"\x1b[x", "Not implemented CSI x with collect: collect=[] and pars=[0]"},
        {"\x1b[1;2#{", "CSI # { not implemented - XTPUSHSGR with [1, 2]"},
        {"\x1b[3}", "CSI # } not implemented- XTPOPSGR with [3]"},
        {"\x1b['z", "TODO: Enable Locator Reporting (DECELR)"},
    };
    std::vector<std::string> lines;
    // The message arrives as a view, so it is copied into a string that can be read after the
    // writer has returned.
    Log::setWriter([&](LogCategory, std::string_view m) { lines.emplace_back(m); });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        NullTerminalDelegate d;
        auto t = makeTerminal(d, {}, filledScreen);
        lines.clear();
        t->feed(c.input);
        // The terminal starts with its log silenced, so the first feed must give no line; the same
        // input is fed again once silentLog is off.
        EXPECT_TRUE(lines.empty());
        t->silentLog = false;
        t->feed(c.input);
        // Asserted rather than expected, so that the test stops before it reads lines[0] from an
        // empty vector.
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0], c.line);
        // The sequence has run twice by now, silently and logged, and neither time may it have
        // touched the text on the screen.
        EXPECT_EQ(screenRows(*t), filledRows);
    }
    Log::setWriter(nullptr);
}

}  // namespace
}  // namespace ansiloom
