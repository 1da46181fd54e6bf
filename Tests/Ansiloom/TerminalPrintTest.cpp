/*
 * Feeds byte strings into small terminals and compares what they leave behind: screen rows, cells,
 * cursor, history, dirty row ranges, delegate calls or log lines. One table of inputs serves two
 * tests, which run it whole, byte by byte, and with the printing shortcuts on and off; the other
 * tests build their own terminal with the size and history they need. Each delegate is declared
 * before its terminal because the terminal is given a raw pointer to it. Bytes that only set the
 * scene are fed first, and whatever they recorded is cleared before the input under test. The log
 * writer and mask are shared by the whole process, so tests that set them also put them back at
 * their end.
 */
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Ansiloom/BaseTypes.h"
#include "Ansiloom/Terminal/Terminal.h"
#include "Ansiloom/Terminal/TerminalDump.h"
#include "RecordingDelegate.h"
#include "Support/SizedTerminal.h"
#include "TestDoubles.h"

namespace ansiloom {
namespace {

using testing::feedChunked;
using testing::sizedOptions;

// The screen rows only, without the header line.
std::string rowsOf(Terminal& t) {
    // A dump without a newline would come back whole, because npos + 1 wraps round to 0.
    std::string s = dumpScreen(t);
    return s.substr(s.find('\n') + 1);
}

// The defaults mean insert mode off, wraparound on and wide indicators, so a table row names only
// what it changes.
struct Setup {
    bool insertMode = false;
    bool wrapOff = false;
    RegionalIndicatorWidth indicators = RegionalIndicatorWidth::wide;
};

// Each line of screen starts with a space, or with + when the row continues the one above, then a
// bar and the text without its trailing blanks. A cursorX of 10 on these ten columns means a
// pending wrap: the last column is filled and the next character has yet to wrap.
struct PrintCase {
    std::string_view name;
    std::string_view input;
    std::string_view screen;  // rows of a 10x3 terminal
    int cursorX, cursorY;
    Setup setup = {};
};

// The terminal gets the address of d, so d must outlive the returned pointer. The indicator width
// goes in through the options, while insert mode and wraparound are switched on the finished
// terminal before any input reaches it.
std::unique_ptr<Terminal> makeTerminal(NullTerminalDelegate& d, const Setup& s) {
    auto o = sizedOptions(10, 3);
    o.regionalIndicatorWidth = s.indicators;
    auto t = std::make_unique<Terminal>(&d, o);
    t->setInsertMode(s.insertMode);
    // wrapOff is stored the other way round from what the setter takes, so that false can be the
    // default.
    t->setWraparound(!s.wrapOff);
    return t;
}

// Some literals are split because a hex escape swallows every hex digit after it: "\x1b" "7" must
// not become one escape. To trace the scrolling case: a wide character and 31 letters and digits
// need 33 columns, so the rows are 10, 10, 10 and 3 columns long; the first scrolls off and the
// cursor ends at 3,2. With wrap off, 0123456ABCDEF puts A and B in columns 7 and 8, then C to F
// overwrite column 9 in turn and F stays.
const PrintCase printCases[] = {
    {"plain", "hello", " |hello\n |\n |\n", 5, 0},
    {"pending wrap at the last column", "0123456789", " |0123456789\n |\n |\n", 10, 0},
    {"wrap marks the next row", "0123456789ab", " |0123456789\n+|ab\n |\n", 2, 1},
    {"coloured words reaching the last column unmark the next row", "0123456789ab\x1b[A\r01234\x1b[1m56789",
     " |0123456789\n |ab\n |\n", 10, 0},
    {"an emoji selector widening into the last column unmarks the next row",
     "0123456789ab\x1b[A\r01234567\xe2\x9d\xa4\xef\xb8\x8f", " |01234567\xe2\x9d\xa4\xef\xb8\x8f\n |ab\n |\n", 10, 0},
    {"wrap off keeps overwriting the last column", "0123456ABCDEF", " |0123456ABF\n |\n |\n", 10, 0, {.wrapOff = true}},
    {"insert mode shifts right", "abcdef\r12", " |12abcdef\n |\n |\n", 2, 0, {.insertMode = true}},
    {"insert mode pushes cells off the edge", "abcdefghij\rX", " |Xabcdefghi\n |\n |\n", 1, 0, {.insertMode = true}},
    {"wide character wraps from the last column", "123456789\xe4\xb8\xad", " |123456789\n+|\xe4\xb8\xad\n |\n", 2, 1},
    {"a mark at pending wrap joins the last cell", "123456789e\xcc\x81", " |123456789e\xcc\x81\n |\n |\n", 10, 0},
    {"a joiner sequence completes in the last columns without wrapping",
     "12345678\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9",
     " |12345678\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9\n |\n |\n", 10, 0},
    {"text wraps across several rows and scrolls",
     "\xe4\xb8\xad"
     "0123456789abcdefghijklmnopqrstu",
     "+|89abcdefgh\n+|ijklmnopqr\n+|stu\n", 3, 2},
    {"wide character with wrap off is dropped",
     "123456789\xe4\xb8\xad",
     " |123456789\n |\n |\n",
     9,
     0,
     {.wrapOff = true}},
    {"e and combining acute make one cell", "e\xcc\x81x", " |e\xcc\x81x\n |\n |\n", 2, 0},
    {"combining mark at column 0 is dropped", "\xcc\x81x", " |x\n |\n |\n", 1, 0},
    {"zwj sequence is one wide cell", "\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9x",
     " |\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9x\n |\n |\n", 3, 0},
    {"fe0f widens a heart", "\xe2\x9d\xa4\xef\xb8\x8fx", " |\xe2\x9d\xa4\xef\xb8\x8fx\n |\n |\n", 3, 0},
    {"fe0f in the last column stays narrow", "123456789\xe2\x9d\xa4\xef\xb8\x8f",
     " |123456789\xe2\x9d\xa4\xef\xb8\x8f\n |\n |\n", 10, 0},
    {"fe0e narrows a watch; the next character takes its old filler", "\xe2\x8c\x9a\xef\xb8\x8ex",
     " |\xe2\x8c\x9a\xef\xb8\x8ex\n |\n |\n", 2, 0},
    {"fe0f after a letter is dropped",
     "A\xef\xb8\x8f"
     "B",
     " |AB\n |\n |\n", 2, 0},
    {"flag of two indicators", "\xf0\x9f\x87\xaf\xf0\x9f\x87\xb5x", " |\xf0\x9f\x87\xaf\xf0\x9f\x87\xb5x\n |\n |\n", 3,
     0},
    {"flag with narrow indicators widens",
     "\xf0\x9f\x87\xaf\xf0\x9f\x87\xb5x",
     " |\xf0\x9f\x87\xaf\xf0\x9f\x87\xb5x\n |\n |\n",
     3,
     0,
     {.indicators = RegionalIndicatorWidth::narrow}},
    {"third indicator starts a new cell", "\xf0\x9f\x87\xaf\xf0\x9f\x87\xb5\xf0\x9f\x87\xaf",
     " |\xf0\x9f\x87\xaf\xf0\x9f\x87\xb5\xf0\x9f\x87\xaf\n |\n |\n", 4, 0},
    {"flag completes in the last columns without wrapping", "12345678\xf0\x9f\x87\xaf\xf0\x9f\x87\xb5",
     " |12345678\xf0\x9f\x87\xaf\xf0\x9f\x87\xb5\n |\n |\n", 10, 0},
    {"lone indicator that does not fit wraps", "123456789\xf0\x9f\x87\xaf", " |123456789\n+|\xf0\x9f\x87\xaf\n |\n", 2,
     1},
    {"indicator after a joiner takes its own cell", "\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x87\xafx",
     " |\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x87\xafx\n |\n |\n", 5, 0},
    {"C3 28: the lead prints as Latin-1, the next byte is lost", "\xc3\x28z", " |\xc3\x83z\n |\n |\n", 2, 0},
    {"E9 takes two bytes with it and prints as Latin-1", "a\xe9xyz", " |a\xc3\xa9z\n |\n |\n", 3, 0},
    {"lead byte waits across a line feed", "\xc3\n\xa9", " |\n |\xc3\xa9\n |\n", 1, 1},
    {"a CSI drops the held lead byte", "\xc3\x1b[5N\xa9", " |\xc2\xa9\n |\n |\n", 1, 0},
    {"line drawing", "\x1b(0lqqk\x1b(Bq", " |\xe2\x94\x8c\xe2\x94\x80\xe2\x94\x80\xe2\x94\x90q\n |\n |\n", 5, 0},
    {"line drawing leaves underscore", "\x1b(0_", " |_\n |\n |\n", 1, 0},
    {"G1 shifted in with SO, out with SI", "\x1b)0\x0eq\x0fq", " |\xe2\x94\x80q\n |\n |\n", 2, 0},
    {"designating G0 while G1 is in force waits for SI", "\x1b)B\x0e\x1b(0q\x0fq", " |q\xe2\x94\x80\n |\n |\n", 2, 0},
    {"LS1R acts like SO", "\x1b)0\x1b~q", " |\xe2\x94\x80\n |\n |\n", 1, 0},
    {"German set", "\x1b(K{|}~", " |\xc3\xa4\xc3\xb6\xc3\xbc\xc3\x9f\n |\n |\n", 4, 0},
    {"UK pound then US ASCII", "\x1b(A#\x1b(B#", " |\xc2\xa3#\n |\n |\n", 2, 0},
    {"unknown designation changes nothing", "\x1b(Xq\x1b,0q", " |qq\n |\n |\n", 2, 0},
    {"ESC % G returns to no mapping", "\x1b(0\x1b%Gq", " |q\n |\n |\n", 1, 0},
    {"DECRC restores the saved translation",
     "\x1b(0\x1b"
     "7\x1b(B\x0f\x1b"
     "8q",
     " |\xe2\x94\x80\n |\n |\n", 1, 0},
    {"CR LF", "ab\r\ncd", " |ab\n |cd\n |\n", 2, 1},
    {"LF keeps the column", "ab\ncd", " |ab\n |  cd\n |\n", 4, 1},
    {"LF at pending wrap stays in the last column", "0123456789\nx", " |0123456789\n |         x\n |\n", 10, 1},
    {"BS moves left", "abc\b\bX", " |aXc\n |\n |\n", 2, 0},
    {"BS from pending wrap lands before the last column", "0123456789\bX", " |01234567X9\n |\n |\n", 9, 0},
    {"HT goes to the next stop", "a\tb", " |a       b\n |\n |\n", 9, 0},
    {"HT stops at the last column", "a\t\t\tb", " |a        b\n |\n |\n", 10, 0},
    {"HT at pending wrap does nothing", "0123456789\tx", " |0123456789\n+|x\n |\n", 1, 1},
    {"IND moves down without CR",
     "ab\x1b"
     "Dc",
     " |ab\n |  c\n |\n", 3, 1},
    {"NEL moves to the next line start",
     "ab\x1b"
     "Ec",
     " |ab\n |c\n |\n", 1, 1},
    {"RI at the top inserts a blank row", "a\r\nb\x1bM\x1bM\rz", " |z\n |a\n |b\n", 1, 0},
    {"scrolling off the top", "1\r\n2\r\n3\r\n4", " |2\n |3\n |4\n", 1, 2},
    {"a raw C1 byte in ground is dropped, not executed",
     "a\x85"
     "b",
     " |ab\n |\n |\n", 2, 0},
    // The whole-run shortcut used to write DEL as a cell.
    {"DEL inside text is dropped",
     "a\x7f"
     "b",
     " |ab\n |\n |\n", 2, 0},
};

// Runs each case in two feedings that must give the same result. The larger chunk holds any input
// in the table whole; a chunk of one byte cuts UTF-8 characters, escape sequences and clusters
// between feeds, so decoder and parser state has to survive from one feed to the next.
TEST(TerminalPrintTest, ScreenAfterPrinting) {
    for (const auto& c : printCases) {
        for (std::size_t chunk : {std::size_t{1000}, std::size_t{1}}) {
            SCOPED_TRACE(std::string(c.name) + (chunk == 1 ? " (byte by byte)" : ""));
            NullTerminalDelegate d;
            auto t = makeTerminal(d, c.setup);
            feedChunked(*t, c.input, chunk);
            EXPECT_EQ(rowsOf(*t), c.screen);
            // The cursor is checked apart from the rows because they can't tell a pending wrap at
            // 10 from a cursor resting in column 9.
            EXPECT_EQ(t->getCursorLocation(), (CursorLocation{c.cursorX, c.cursorY}));
        }
    }
}

// Printing's shortcuts (whole ASCII runs, cells written in place, the
// cluster cache) must leave the cells the general way leaves.
TEST(TerminalPrintTest, FastAndGeneralPathsAgree) {
    for (const auto& c : printCases) {
        SCOPED_TRACE(c.name);
        NullTerminalDelegate d;
        auto fast = makeTerminal(d, c.setup);
        auto general = makeTerminal(d, c.setup);
        // Must be set before the first feed, or part of the input would already have taken the
        // shortcuts on both sides.
        general->printShortcuts = false;
        fast->feed(c.input);
        general->feed(c.input);
        // The cell dump also shows code points, widths and colours, so it catches differences that
        // leave the same text on the screen.
        EXPECT_EQ(dumpCells(*general), dumpCells(*fast));
        EXPECT_EQ(dumpScreen(*general), dumpScreen(*fast));
    }
}

// Feeds "X" into its terminal whenever a line feed is reported.
class FeedingOnLineFeed : public NullTerminalDelegate {
public:
    void handle(Terminal& source, TerminalEvent&& event) override {
        // This runs inside the outer feed that reported the line feed, which makes the call
        // re-entrant.
        if (std::holds_alternative<events::Linefeed>(event)) source.feed(std::string_view("X"));
    }
};

// A handler feeding its own terminal would parse in the middle of a run: the
// feed is dropped whichever way the line feed was taken.
TEST(TerminalPrintTest, FeedFromAHandlerIsDropped) {
    for (const bool shortcuts : {true, false}) {
        SCOPED_TRACE(shortcuts ? "shortcuts" : "general");
        FeedingOnLineFeed d;
        Terminal t(&d, sizedOptions(10, 3));
        t.printShortcuts = shortcuts;
        // The first line feed sits between plain text and the second follows an SGR sequence, so
        // the handler fires in two different surroundings. An accepted feed would show as an X in
        // the rows.
        t.feed(std::string_view("ab\r\ncd\x1b[1m\r\nef"));
        EXPECT_EQ(rowsOf(t), " |ab\n |cd\n |ef\n");
    }
}

// The window thread reads from the notice whether the view is behind the
// bottom, instead of taking the terminal's lock for it.
class ScrollNotices : public NullTerminalDelegate {
public:
    // Notices in the order they arrived, so back() is the latest one.
    std::vector<events::Scrolled> seen;
    void handle(Terminal&, TerminalEvent&& event) override {
        if (auto* s = std::get_if<events::Scrolled>(&event)) seen.push_back(*s);
    }
};

// Checks both answers: first with the view following the output, then with the view held at the
// top of the history.
TEST(TerminalPrintTest, ScrollNoticesSayWhetherTheViewIsScrolledBack) {
    ScrollNotices d;
    Terminal t(&d, sizedOptions(10, 3));
    // Four lines with their line feeds need five rows, so a three-row screen scrolls twice. The
    // view follows, and the notice carries a yDisp equal to yBase.
    t.feed(std::string_view("1\r\n2\r\n3\r\n4\r\n"));
    ASSERT_FALSE(d.seen.empty());
    EXPECT_FALSE(d.seen.back().scrolledBack);
    EXPECT_EQ(d.seen.back().yDisp, t.buffer().yBase());

    // With userScrolling set, new output must leave the view where it is. Moving yDisp alone would
    // not say that the user is holding it there.
    t.userScrolling = true;
    t.buffer().setYDisp(0);
    // Without this the assertions below could be met by a notice from the first feed.
    d.seen.clear();
    t.feed(std::string_view("5\r\n"));
    ASSERT_FALSE(d.seen.empty());
    EXPECT_TRUE(d.seen.back().scrolledBack);
    EXPECT_EQ(d.seen.back().yDisp, 0);
}

// Pins the exact cell layout of three kinds of character: a letter with a mark takes column 0, the
// wide ideograph columns 1 and 2, the widened heart columns 3 and 4. The dump gives row, column,
// code points and width.
TEST(TerminalPrintTest, CellWidthsAndCodes) {
    NullTerminalDelegate d;
    Terminal t(&d, sizedOptions(10, 2));
    t.feed("e\xcc\x81\xe4\xb8\xad\xe2\x9d\xa4\xef\xb8\x8f");
    EXPECT_EQ(dumpCells(t),
              "0,0 U+0065+0301 w1 fg=default bg=default\n"
              "0,1 U+4E2D w2 fg=default bg=default\n"
              // The buffer's fillers take the default look; the one made
              // when U+FE0F widens a cell takes that cell's.
              "0,2 fill fg=default bg=default\n"
              "0,3 U+2764+FE0F w2 fg=default bg=default\n"
              "0,4 fill fg=default bg=default\n");
    const auto cluster = t.getCharData(0, 0);
    ASSERT_TRUE(cluster);
    // A cell has room for one code, so a cell of several scalars holds a number from
    // firstClusterCode upwards, and character() turns that back into the text.
    EXPECT_GE(cluster->code(), Terminal::firstClusterCode);
    EXPECT_EQ(t.character(cluster->code()), U"e\u0301");
    // So few clusters were printed here that this code was never given out; an unknown code must
    // read as a space.
    EXPECT_EQ(t.character(Terminal::firstClusterCode + 999), U" ");
}

// Every distinct multi-scalar cell used to take a table entry for the
// terminal's life, so random combining sequences grew memory without bound.
TEST(TerminalPrintTest, GraphemeTableIsBounded) {
    // Feeds 26 letters × 112 first marks × 48 second marks, which is 139776 different clusters,
    // and checks that the table stays within its cap.
    NullTerminalDelegate d;
    Terminal t(&d, sizedOptions(80, 5));
    std::string text;
    std::size_t clusters = 0;
    for (char32_t base = 'a'; base <= 'z'; ++base)
        for (char32_t m1 = 0x300; m1 < 0x370; ++m1)
            for (char32_t m2 = 0x300; m2 < 0x330; ++m2) {
                text += static_cast<char>(base);
                for (char32_t m : {m1, m2}) appendUtf8(text, m);
                ++clusters;
            }
    // Keeps the test meaningful if the cap is raised: with fewer clusters than this the table
    // might never fill.
    ASSERT_GT(clusters, 2 * Terminal::maxGraphemeEntries);
    t.feed(text);
    EXPECT_LE(t.graphemeTableSize(), Terminal::maxGraphemeEntries);
    // Past the cap the cell keeps what it had: the letter with its first mark
    // when that pair is known, else the letter alone.
    t.feed("\r\nz\xcc\x80\xcd\xaf");
    // The text has scrolled many times by now, so the row is taken from the cursor. The second
    // mark, U+036F, lies outside the storm's range of second marks, which ends at U+032F, so this
    // exact cluster is new to the table.
    const auto cell = t.getCharData(0, t.getCursorLocation().y);
    ASSERT_TRUE(cell);
    // Only the letter is certain; whether the first mark survives depends on which entries the
    // table holds at this point.
    EXPECT_EQ(t.character(cell->code()).front(), U'z');
}

// The cap once made every later cluster lose its marks for the terminal's
// life, though the clusters that filled the table had long left the screen.
TEST(TerminalPrintTest, FullGraphemeTableTakesBackEntriesNoCellHolds) {
    // A full table must free the entries that no cell refers to and keep those that are still in
    // use, on the screen and in the history alike. Two marked cells are set aside, one in each
    // place, while the storms run past them.
    NullTerminalDelegate d;
    Terminal t(&d, sizedOptions(80, 5));
    // One cluster scrolled into the history, one on the top row, and the
    // rest of the screen a scroll region the storms pass through.
    t.feed("s\xcc\x81\xcc\x82\r\n\n\n\n\n\x1b[He\xcc\x81\xcc\x82\x1b[2;5r\x1b[5;1H");
    // The five line feeds start on row 0: four reach the bottom row and the fifth pushes the s row
    // into the history. The region then starts below the top row, so the storms neither add
    // history lines nor move the e in the corner.
    ASSERT_GE(t.historyLineCount(), 1);
    std::string storm;
    for (char32_t base = 'a'; base <= 'z'; ++base)
        for (char32_t m1 = 0x300; m1 < 0x370; ++m1)
            for (char32_t m2 = 0x300; m2 < 0x330; ++m2) {
                storm += static_cast<char>(base);
                for (char32_t m : {m1, m2}) appendUtf8(storm, m);
            }
    // Twice: the codes freed the first time are given out again.
    for (const std::u32string_view after : {U"a\u0301\u0302\u0303", U"q\u0304\u0305\u0306\u0307"}) {
        // The storm overfills the table by itself, so the cluster that follows can only be stored
        // if entries were taken back.
        t.feed(storm);
        std::string line = "\r\n";
        for (char32_t c : after) appendUtf8(line, c);
        t.feed(line);
        EXPECT_LE(t.graphemeTableSize(), Terminal::maxGraphemeEntries);
        const auto cell = t.getCharData(0, t.getCursorLocation().y);
        ASSERT_TRUE(cell);
        // The storm's clusters have three scalars and these have four or five, so the whole text
        // can't come from an entry the storm left behind.
        EXPECT_EQ(t.character(cell->code()), after);
        // If a code still held by a cell were given out again, this cell would suddenly show
        // another cluster's text.
        EXPECT_EQ(t.getCharacter(0, 0), std::u32string(U"e\u0301\u0302"));
        // The same check for the history: a search for held codes that looked only at the screen
        // would free this one.
        EXPECT_EQ(t.getCharacter(*t.historyLine(0)->cells().begin()), U"s\u0301\u0302");
    }
}

// A table full of clusters still on cells refuses new ones; once the user
// clears the screen and history, they are whole again.
TEST(TerminalPrintTest, GraphemeTableFullOfHeldClustersRecoversAfterAClear) {
    // The opposite of the test before: here the clusters stay on their cells, so there is nothing
    // to take back until the screen and history are cleared.
    NullTerminalDelegate d;
    // History enough for every cluster of the storm: none leaves its cell.
    Terminal t(&d, sizedOptions(80, 5, 2000));
    // 139776 one-column clusters fill 1748 rows of 80 columns, which fit in the 2000 history lines
    // and 5 screen rows. With less history the oldest lines would be trimmed, their entries would
    // become free and the refusals below would not happen.
    std::string storm;
    for (char32_t base = 'a'; base <= 'z'; ++base)
        for (char32_t m1 = 0x300; m1 < 0x370; ++m1)
            for (char32_t m2 = 0x340; m2 < 0x370; ++m2) {
                storm += static_cast<char>(base);
                for (char32_t m : {m1, m2}) appendUtf8(storm, m);
            }
    feedChunked(t, storm, 65536);
    // Three marks make a cluster of four scalars, one more than any in the storm, so it always
    // needs a new entry.
    const std::string fresh = "\r\nb\xcc\x81\xcc\x82\xcc\x83";
    // Each refused again: the walks find every entry held.
    for (int i = 0; i < 4; ++i) t.feed(fresh);
    EXPECT_NE(t.character(t.getCharData(0, t.getCursorLocation().y)->code()), U"b\u0301\u0302\u0303");
    // Clears the history, then the screen, then homes the cursor. Both clears are needed, since
    // cells left in either place would go on holding entries.
    t.feed("\x1b[3J\x1b[2J\x1b[H");
    t.feed(fresh);
    EXPECT_EQ(t.character(t.getCharData(0, t.getCursorLocation().y)->code()), U"b\u0301\u0302\u0303");
}

// Puts 1000 marks on one letter. The marks past the limit are dropped and must not take cells of
// their own, hence the cursor at column 1.
TEST(TerminalPrintTest, ClusterLengthIsBounded) {
    NullTerminalDelegate d;
    Terminal t(&d, sizedOptions(10, 2));
    std::string text = "e";
    for (int i = 0; i < 1000; ++i) text += "\xcc\x81";
    t.feed(text);
    // The cluster grows mark by mark and each length can leave its own table entry, so the limit
    // on length also limits the entries from one cell.
    EXPECT_LE(t.graphemeTableSize(), Terminal::maxClusterScalars);
    EXPECT_EQ(t.character(t.getCharData(0, 0)->code()).size(), Terminal::maxClusterScalars);
    EXPECT_EQ(t.getCursorLocation().x, 1);
}

// Once the ring of lines is full, a scroll must take its oldest line and use it again as the new
// bottom row, with the batched line feed as well as the ordinary one.
TEST(TerminalPrintTest, FullScrollbackRecyclesLinesWithoutAllocating) {
    for (bool batching : {false, true}) {
        SCOPED_TRACE(batching ? "batched (fast line feed)" : "one line feed at a time");
        NullTerminalDelegate d;
        Terminal t(&d, sizedOptions(10, 3, 4));
        t.scrollNotificationBatching = batching;
        // Three rows and four history lines make a ring of seven. Ten lines and the empty row
        // after them need eleven, so the ring is full before the measuring starts.
        for (int i = 0; i < 10; ++i) t.feed("line " + std::to_string(i) + "\r\n");
        // Collects the ids of all lines in history and screen. A set ignores their order, which
        // changes as lines go round the ring; a newly made line would bring in a new id.
        auto ids = [&] {
            std::set<std::uint64_t> s;
            for (int i = 0; i < t.absoluteLineCount(); ++i) s.insert(t.absoluteLine(i)->renderID());
            return s;
        };
        const auto before = ids();
        const int trimmedBefore = t.buffer().linesTop;
        for (int i = 10; i < 30; ++i) t.feed("line " + std::to_string(i) + "\r\n");
        EXPECT_EQ(ids(), before);
        EXPECT_EQ(t.buffer().linesTop, trimmedBefore + 20);
        EXPECT_EQ(t.historyLineCount(), 4);
        EXPECT_EQ(dumpHistory(t), "history 4\n |line 24\n |line 25\n |line 26\n |line 27\n");
        EXPECT_EQ(rowsOf(t), " |line 28\n |line 29\n |\n");
        // With batching the feed only leaves a note that a notice is due, and nothing in this test
        // collects it.
        EXPECT_EQ(t.scrollNotificationPending, batching);
    }
}

// Lines pushed out of a region that starts below the top row are lost, not saved. The first line
// feed drops b and the second drops c, while a stays above the region.
TEST(TerminalPrintTest, ScrollRegionBelowTopAddsNoScrollback) {
    NullTerminalDelegate d;
    Terminal t(&d, sizedOptions(10, 4));
    t.feed("a\r\nb\r\nc\r\nd");
    t.buffer().setScrollTop(1);
    t.feed("\ne\nf");
    EXPECT_EQ(t.historyLineCount(), 0);
    EXPECT_EQ(rowsOf(t), " |a\n |d\n | e\n |  f\n");
}

// A region that starts at the top does feed the history, although it ends above the last row. The
// line feed on row 1 sends a to the history, and c and d must not move.
TEST(TerminalPrintTest, ScrollRegionFromTopKeepsRowsBelowIt) {
    NullTerminalDelegate d;
    Terminal t(&d, sizedOptions(10, 4));
    t.feed("a\r\nb\r\nc\r\nd");
    t.buffer().setScrollBottom(1);
    // The cursor was left on the last row, outside the region; a line feed scrolls the region only
    // from its bottom row.
    t.buffer().setY(1);
    t.feed("\rx\ny");
    EXPECT_EQ(dumpHistory(t), "history 1\n |a\n");
    EXPECT_EQ(rowsOf(t), " |x\n | y\n |c\n |d\n");
}

TEST(TerminalPrintTest, ScrollRegionFromTopOnAFullRingRecyclesItsOldestLine) {
    // A status line under scrolling output, once the scrollback is full:
    // lines leave the history and come back as the region's bottom row.
    NullTerminalDelegate d;
    // Three history lines and four rows make a ring of seven, small enough for the eight lines
    // below to fill it.
    Terminal t(&d, sizedOptions(6, 4, 3));
    t.feed("\x1b[4;1Hstatus\x1b[1;3r\x1b[H");
    // The first two line feeds only move the cursor down and the other six scroll, so three lines
    // have been trimmed and l3 to l5 are in the history.
    for (int i = 0; i < 8; ++i) t.feed("l" + std::to_string(i) + "\r\n");
    ASSERT_EQ(t.historyLineCount(), 3);
    std::set<std::uint64_t> before;
    for (int i = 0; i < t.absoluteLineCount(); ++i) before.insert(t.absoluteLine(i)->renderID());
    const auto trimmedBefore = t.buffer().linesTop;
    // The last line wraps into the region's bottom row: the recycled row is
    // marked as the wrapped part, and was blanked in the current background.
    t.feed("l8\r\nl9\r\n\x1b[41mabcdefgh\x1b[m");
    std::set<std::uint64_t> after;
    for (int i = 0; i < t.absoluteLineCount(); ++i) after.insert(t.absoluteLine(i)->renderID());
    EXPECT_EQ(after, before);
    // Three more scrolls: the line feeds after l8 and l9, and the wrap after abcdef. They push out
    // l6, l7 and l8.
    EXPECT_EQ(t.buffer().linesTop, trimmedBefore + 3);
    EXPECT_EQ(dumpHistory(t), "history 3\n |l6\n |l7\n |l8\n");
    EXPECT_EQ(rowsOf(t), " |l9\n |abcdef\n+|gh\n |status\n");
    // Row 2 is the bottom of the region; adding yBase turns a screen row into an index that counts
    // the history too.
    const int bottom = t.buffer().yBase() + 2;
    EXPECT_TRUE(t.absoluteLine(bottom)->isWrapped());
    // Column 5 lies past the printed gh, so its attribute comes from blanking the recycled row. It
    // must match the a printed in the same colours on the row above.
    EXPECT_EQ((*t.absoluteLine(bottom))[5].attribute(), (*t.absoluteLine(bottom - 1))[0].attribute());
}

TEST(TerminalPrintTest, ARegionScrollThatDropsAnImageLineCountsItGone) {
    // The alternate screen keeps wider lines after its columns shrink, so a
    // region from the top takes the general step there: the row it drops
    // must leave the count of lines with images, or every later frame and
    // scroll keeps doing the images' work.
    NullTerminalDelegate d;
    Terminal t(&d, sizedOptions(6, 4, 3));
    t.feed("\x1b[?1049h");
    // The image goes on the top row of the alternate screen, the row that the scroll below drops.
    t.buffer().attachImage(std::make_shared<testing::FakeImage>(), t.buffer().yBase());
    ASSERT_EQ(t.buffer().linesWithImagesCount(), 1);
    t.resize(4, 4);
    // Confirms that the line kept its six columns; had it shrunk, the scroll below might not take
    // the general step.
    ASSERT_GT(t.buffer().lines().lineAt(0)->count(), 4);
    // Limits the region to the first two rows and goes to the second, so the line feed scrolls the
    // image's row out.
    t.feed("\x1b[1;2r\x1b[2;1Hx\n");
    EXPECT_EQ(t.buffer().linesWithImagesCount(), 0);
    EXPECT_FALSE(t.buffer().lines().lineAt(0)->hasImages());
}

// Compares the delegate's calls, written out as text, with the expected trace. The OSC cases end
// in BEL or in ESC and a backslash, and both endings must work. A title with a bad byte becomes
// empty and does not keep its readable start.
TEST(TerminalPrintTest, DelegateTraces) {
    struct Case {
        std::string_view name, input, trace;
    };
    const Case cases[] = {
        {"bell", "\x07", "bell\n"},
        {"title", "\x1b]2;hello\x07", "title \"hello\"\n"},
        {"icon title", "\x1b]1;icon\x1b\\", "iconTitle \"icon\"\n"},
        {"invalid UTF-8 title is empty", "\x1b]0;a\xff\x07", "title \"\"\n"},
        {"cursor colour reset", "\x1b]112\x07", "setCursorColor none\n"},
        {"line feeds are not traced by default", "a\r\nb", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingDelegate d;
        Terminal t(&d, sizedOptions(10, 3));
        // Anything reported during construction is not part of the trace.
        d.calls.clear();
        t.feed(c.input);
        EXPECT_EQ(d.trace(), c.trace);
    }
}

TEST(TerminalPrintTest, RegisteredOscHandlerWinsOverTitle) {
    RecordingDelegate d;
    Terminal t(&d, sizedOptions(10, 3));
    std::string seen;
    // The handler gets the text after the number and semicolon. It receives a view, so the test
    // copies it into a string of its own.
    t.registerOscHandler(2, [&](std::string_view data) { seen = data; });
    d.calls.clear();
    t.feed("\x1b]2;mine\x07");
    EXPECT_EQ(seen, "mine");
    EXPECT_EQ(d.trace(), "");
    // The registered handler replaces the built-in one completely: neither the delegate nor the
    // stored title hears of the sequence.
    EXPECT_EQ(t.terminalTitle, "");
}

// Without a delegate the bell and the title have nobody to tell, but the terminal still updates
// its own state: the title is stored and the text printed.
TEST(TerminalPrintTest, ReleasedDelegateIsSkipped) {
    RecordingDelegate d;
    Terminal t(&d, sizedOptions(10, 3));
    t.setDelegate(nullptr);
    d.calls.clear();
    t.feed("\x07\x1b]2;x\x07hi\r\n");
    EXPECT_TRUE(d.calls.empty());
    EXPECT_EQ(t.terminalTitle, "x");
    EXPECT_EQ(rowsOf(t), " |hi\n |\n |\n");
}

// A focus report serves as the reply because it can be triggered without input. It is CSI I, sent
// as 1b 5b 49 with a 7-bit introducer and as 9b 49 with the 8-bit one.
TEST(TerminalPrintTest, ReplyIntroducersFollowS8C1T) {
    struct Case {
        std::string_view name, before, trace;
    };
    const Case cases[] = {
        {"7-bit by default", "", "send 1b5b49\n"},
        {"S8C1T", "\x1b G", "send 9b49\n"},
        {"S7C1T after S8C1T", "\x1b G\x1b F", "send 1b5b49\n"},
        {"full reset returns to 7-bit", "\x1b G\x1b" "c", "send 1b5b49\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingDelegate d;
        Terminal t(&d, sizedOptions(10, 3));
        // Set before the case's bytes are fed, so the last case also expects focus reports to go
        // on after a full reset.
        t.modes.sendFocus = true;
        t.feed(c.before);
        d.calls.clear();
        t.setTerminalFocus(true);
        EXPECT_EQ(d.trace(), c.trace);
    }
}

TEST(TerminalPrintTest, FallbacksLogOnlyWhenAsked) {
    struct Case {
        std::string_view name, input, line;
    };
    // The collected bytes are logged as decimal numbers: 63 is the question mark, 35 the hash sign
    // and 44 the comma.
    const Case cases[] = {
        {"CSI", "\x1b[1;2N", "Ansiloom: Unknown CSI Code (collect=[] code=N pars=[1, 2])"},
        {"CSI with collect", "\x1b[?5N", "Ansiloom: Unknown CSI Code (collect=[63] code=N pars=[5])"},
        {"ESC", "\x1b#7", "Ansiloom: Unknown ESC Code: ESC + 7 txt=[35]"},
        {"ESC comma", "\x1b,0", "Ansiloom: Unknown ESC Code: ESC + 0 txt=[44]"},
        {"OSC", "\x1b]4242;x\x07", "Ansiloom: Unknown OSC code: 4242"},
        {"APC", "\x1b_Xabc\x1b\\", "Ansiloom: Unknown APC code: X"},
    };
    std::vector<std::string> lines;
    Log::setWriter([&](LogCategory, std::string_view m) { lines.emplace_back(m); });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NullTerminalDelegate d;
        Terminal t(&d, sizedOptions(10, 3));
        lines.clear();
        // The same input is fed twice, first with the terminal's default silence and then with it
        // lifted, so the flag alone decides whether a line is written.
        t.feed(c.input);
        EXPECT_TRUE(lines.empty());
        t.silentLog = false;
        t.feed(c.input);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0], c.line);
    }
    Log::setWriter(nullptr);
}

TEST(TerminalPrintTest, KnownSequencesDoNotReachTheFallback) {
    std::vector<std::string> lines;
    Log::setWriter([&](LogCategory, std::string_view m) { lines.emplace_back(m); });
    NullTerminalDelegate d;
    Terminal t(&d, sizedOptions(10, 3));
    t.silentLog = false;
    // Each sequence here must have a handler, even where it has little visible effect. They cover
    // cursor movement, a private mode, the alignment pattern, designations for G0 to G3, an OSC,
    // an APC and saving the cursor.
    t.feed("\x1b[5A\x1b[?25h\x1b#8\x1b(0\x1b)B\x1b*A\x1b+K\x1b-0\x1b.0\x1b/0\x1b]133;A\x07\x1b_Ga=T\x1b\\\x1b" "7");
    // The message after << is built only when the check fails, so front() is not called on an
    // empty vector.
    EXPECT_TRUE(lines.empty()) << lines.front();
    // The writer refers to the local lines; left in place, it would let a later test write into a
    // destroyed vector.
    Log::setWriter(nullptr);
}

// The scroll diagnostics used to go to standard output unconditionally.
TEST(TerminalPrintTest, ScrollDiagnosticsGoThroughTheLogSink) {
    std::vector<std::string> lines;
    Log::setWriter([&](LogCategory, std::string_view m) { lines.emplace_back(m); });
    for (bool enabled : {false, true}) {
        SCOPED_TRACE(enabled ? "terminal category on" : "log off");
        // This message is switched by the category mask and not by silentLog, which the test
        // leaves alone.
        Log::setMask(enabled ? static_cast<unsigned>(LogCategory::terminal) : 0u);
        lines.clear();
        NullTerminalDelegate d;
        Terminal t(&d, sizedOptions(10, 3));
        t.feed("abc");
        // A region reaching past the ring: the scroll is refused, nothing moves.
        t.buffer().setScrollTop(1);
        t.buffer().setScrollBottom(10);
        // Puts the cursor on the region's bottom row so that the line feed has to scroll. With
        // yBase 0 that row is 10, but the ring holds three lines, so the scroll stops at its
        // bounds check.
        t.buffer().setY(10);
        t.feed("\n");
        EXPECT_EQ(rowsOf(t), " |abc\n |\n |\n");
        if (enabled) {
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0],
                      "scroll: bottomRow 10 >= lines.count 3, state: yBase=0 scrollTop=1 scrollBottom=10 "
                      "isAlternate=false");
        } else {
            EXPECT_TRUE(lines.empty());
        }
    }
    Log::setMask(0);
    Log::setWriter(nullptr);
}

// Marked rows are kept as one range from the lowest to the highest, both included, whatever the
// order of marking: 5 and then 2 give 2 to 5.
TEST(TerminalTest, DirtyRanges) {
    NullTerminalDelegate d;
    Terminal t(&d, sizedOptions(10, 5));
    t.clearUpdateRange();
    EXPECT_EQ(t.getUpdateRange(), std::nullopt);
    t.updateRange(5);
    t.updateRange(2);
    EXPECT_EQ(t.getUpdateRange(), (RowRange{2, 5}));
    // Taking the range also clears it, so a second reader finds nothing; getUpdateRange only
    // looks.
    EXPECT_EQ(t.takeUpdateRange(), (RowRange{2, 5}));
    EXPECT_EQ(t.getUpdateRange(), std::nullopt);
    t.updateFullScreen();
    // For the full screen the upper end is the row count, 5, while the last row has index 4.
    EXPECT_EQ(t.getUpdateRange(), (RowRange{0, 5}));
    t.clearUpdateRange();
    t.feed("\r\n\r\nxy");
    // The two line feeds moved the cursor without scrolling and changed no cells, so only the
    // printed row is marked.
    EXPECT_EQ(t.getUpdateRange(), (RowRange{2, 2}));
}

// The all-ASCII check reads whole words, the last one overlapping: a
// non-ASCII character at any place of a run of any length must still take
// the general path and print as itself.
TEST(TerminalPrintTest, NonAsciiAnywhereInARunPrintsAsItself) {
    // The é takes two bytes, so the runs are 2 to 18 bytes long: shorter than, equal to and longer
    // than one and two eight-byte words.
    for (std::size_t length = 1; length <= 17; ++length) {
        for (std::size_t at = 0; at < length; ++at) {
            std::string run(length, 'a');
            run.replace(at, 1, "\xc3\xa9");  // é, one cell
            SCOPED_TRACE("length " + std::to_string(length) + ", at " + std::to_string(at));
            NullTerminalDelegate d;
            Terminal t(&d, sizedOptions(20, 2));
            t.feed(run);
            EXPECT_EQ(rowsOf(t), " |" + run + "\n |\n");
            // One letter gives way to one character of the same width, so the cursor ends at
            // length although the text has one byte more.
            EXPECT_EQ(t.getCursorLocation(), (CursorLocation{static_cast<int>(length), 0}));
        }
    }
}

// A run that fits on its line marks its row once; one that wraps or scrolls
// marks every row it touched.
TEST(TerminalPrintTest, TextRunsMarkTheRowsTheyTouch) {
    struct Case {
        std::string_view name;
        std::string_view before, run;
        RowRange refresh, scrollInvariant;
    };
    const Case cases[] = {
        {"fits on the line", "\r\n", "xy", {1, 1}, {1, 1}},
        {"fills the line", "\r\n", "0123456789", {1, 1}, {1, 1}},
        {"wraps to the next row", "\r\n", "0123456789ab", {1, 2}, {1, 2}},
        {"wraps from a pending wrap", "\r\n0123456789", "ab", {1, 2}, {1, 2}},
        {"wraps at the bottom and scrolls", "\r\n\r\n", "0123456789ab", {0, 2}, {2, 3}},
        {"fits after scrolling", "\r\n\r\n\r\n", "xy", {2, 2}, {3, 3}},
        // Coloured words: runs and SGR taken together on one row.
        {"coloured runs on one row", "\r\n", "ab\x1b[31mcd\x1b[1;48;5;9mef\x1b[m", {1, 1}, {1, 1}},
        {"coloured runs filling the line, then wrapping", "\r\n", "01234\x1b[32m56789\x1b[0mab", {1, 2}, {1, 2}},
        // Six wide characters: twelve columns.
        {"wide text wraps to the next row",
         "\r\n",
         "\xe4\xb8\xad\xe4\xb8\xad\xe4\xb8\xad\xe4\xb8\xad\xe4\xb8\xad\xe4\xb8\xad",
         {1, 2},
         {1, 2}},
        {"wide text wraps at the bottom and scrolls",
         "\r\n\r\n",
         "\xe4\xb8\xad\xe4\xb8\xad\xe4\xb8\xad\xe4\xb8\xad\xe4\xb8\xad\xe4\xb8\xad",
         {0, 2},
         {2, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NullTerminalDelegate d;
        Terminal t(&d, sizedOptions(10, 3));
        t.feed(c.before);
        // Drops the rows marked by the preparation, so both ranges describe the run alone.
        t.clearUpdateRange();
        t.feed(c.run);
        EXPECT_EQ(t.getUpdateRange(), c.refresh);
        EXPECT_EQ(t.getScrollInvariantUpdateRange(), c.scrollInvariant);
    }
}

// Both sizes asked for are below the minimum and are raised to it. getLine answers null just
// outside the rows at either end.
TEST(TerminalTest, SizeHasAFloor) {
    NullTerminalDelegate d;
    Terminal t(&d, sizedOptions(1, 0));
    EXPECT_EQ(t.cols(), Terminal::minimumCols);
    EXPECT_EQ(t.rows(), Terminal::minimumRows);
    EXPECT_EQ(t.getLine(-1), nullptr);
    EXPECT_EQ(t.getLine(t.rows()), nullptr);
    EXPECT_NE(t.getLine(0), nullptr);
}

TEST(TerminalTest, FeedDidFinishRunsForEveryFeed) {
    NullTerminalDelegate d;
    Terminal t(&d, sizedOptions(10, 3));
    int finished = 0;
    t.feedDidFinish = [&] { ++finished; };
    t.feed(std::string_view());
    t.feed("abc");
    t.parse(std::span<const std::uint8_t>());
    // Two and not three: an empty feed counts, but calling parse directly does not run the
    // callback.
    EXPECT_EQ(finished, 2);
}

// A checkpoint is allowed only when no character or sequence is half read. The first feed stops
// two bytes into a three-byte character; the second completes it but opens a CSI, which the m then
// closes.
TEST(TerminalTest, CheckpointSafeOnlyBetweenUnits) {
    NullTerminalDelegate d;
    Terminal t(&d, sizedOptions(10, 3));
    EXPECT_TRUE(t.checkpointSafe());
    t.feed("\xe4\xb8");
    EXPECT_FALSE(t.checkpointSafe());
    t.feed("\xad\x1b[");
    EXPECT_FALSE(t.checkpointSafe());
    t.feed("m");
    EXPECT_TRUE(t.checkpointSafe());
}

TEST(TerminalTest, AlternateScreenSwitching) {
    NullTerminalDelegate d;
    Terminal t(&d, sizedOptions(10, 3));
    t.feed("normal\r\nxy");
    t.activateAltBuffer(std::nullopt);
    EXPECT_TRUE(t.isCurrentBufferAlternate());
    // The cursor keeps its place when the screen switches, so alt is printed from column 2 of row
    // 1.
    EXPECT_EQ(t.getCursorLocation(), (CursorLocation{2, 1}));
    t.feed("alt");
    t.activateAltBuffer(std::nullopt);  // a second switch does nothing
    EXPECT_EQ(rowsOf(t), " |\n |  alt\n |\n");
    t.activateNormalBuffer(true);
    EXPECT_FALSE(t.isCurrentBufferAlternate());
    EXPECT_EQ(rowsOf(t), " |normal\n |xy\n |\n");
    // The cursor comes back from the alternate screen with its position there, 5,1, and not the
    // 2,1 it had before the switch.
    EXPECT_EQ(t.getCursorLocation(), (CursorLocation{5, 1}));
    // Once the normal screen is back, the alternate one holds no lines at all.
    EXPECT_EQ(t.altBuffer().lines().count(), 0);
}

TEST(TerminalTest, ResetKeepsHiddenCursorAndSize) {
    NullTerminalDelegate d;
    Terminal t(&d, sizedOptions(12, 4));
    t.modes.cursorHidden = true;
    // Line drawing is switched on before the reset, so a plain q afterwards shows that the
    // character set was reset along with the screen.
    t.feed("abc\x1b(0\x1b" "c" "q");
    EXPECT_TRUE(t.modes.cursorHidden);
    EXPECT_EQ(t.cols(), 12);
    EXPECT_EQ(rowsOf(t), " |q\n |\n |\n |\n");
}

// The expected lists are compared in order, so the order of the variables is fixed too. In the
// last case the user's LANG replaces the default and LC_TYPE is not passed on.
TEST(TerminalTest, EnvironmentVariables) {
    struct Case {
        std::string_view name;
        std::optional<std::string> termName;
        bool trueColor;
        std::vector<std::pair<const char*, const char*>> env;
        bool enUsInstalled;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"defaults with en_US",
         std::nullopt,
         true,
         {},
         true,
         {"TERM=xterm-256color", "COLORTERM=truecolor", "LANG=en_US.UTF-8"}},
        {"C.UTF-8 where en_US is missing", "vt100", false, {}, false, {"TERM=vt100", "LANG=C.UTF-8"}},
        {"the user's LANG wins and each variable appears once",
         std::nullopt,
         false,
         {{"LANG", "de_DE.UTF-8"}, {"USER", "ann"}, {"HOME", "/home/ann"}, {"LC_CTYPE", "UTF-8"},
          {"LOGNAME", "ann"}, {"LC_TYPE", "bogus"}},
         true,
         {"TERM=xterm-256color", "LANG=de_DE.UTF-8", "LOGNAME=ann", "USER=ann", "LC_CTYPE=UTF-8",
          "HOME=/home/ann"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Stands in for the process environment, so the result doesn't depend on the machine
        // running the test; a name missing from the case counts as unset.
        auto getenv = [&](const char* name) -> std::optional<std::string> {
            for (auto [k, v] : c.env)
                if (std::string_view(k) == name) return std::string(v);
            return std::nullopt;
        };
        // Gives the same answer for whatever locale is asked about, which decides between
        // en_US.UTF-8 and C.UTF-8 when the user has no LANG.
        auto locale = [&](const char*) { return c.enUsInstalled; };
        EXPECT_EQ(Terminal::getEnvironmentVariables(c.termName, c.trueColor, getenv, locale), c.expected);
    }
}

}  // namespace
}  // namespace ansiloom
