/*
 * Feeds cursor motion, erasing, inserting, deleting and scrolling sequences to small terminals and
 * compares the screen, the cursor and, where needed, single cells or bookkeeping. The two large
 * tables go through runCases, which prepares a terminal from the case's geometry and prefix, feeds
 * the input and checks the rows and the cursor. In the expected rows "+|" marks a row that
 * continues the one above and " |" one that does not, with trailing blanks left out. Tests for
 * state that this picture cannot show, such as attributes, saved cursors, images and dirty rows,
 * set up a terminal themselves and read its members.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "Ansiloom/BaseTypes.h"
#include "Ansiloom/Terminal/Terminal.h"
#include "Ansiloom/Terminal/TerminalDump.h"
#include "TerminalGeometry.h"
#include "TestDoubles.h"

namespace ansiloom {
namespace {

using testing::feedChunked;
using testing::filledRows;
using testing::filledScreen;
using testing::Geometry;
using testing::makeTerminal;
using testing::screenRows;

// Four empty rows, none joined to the row above: the expected screen for motions that print
// nothing on the default 10x4 terminal.
constexpr std::string_view blankRows = " |\n |\n |\n |\n";

// Cursor positions here count from 0 while the sequences count from 1, so "\x1b[2;5H" is cursorX 4
// and cursorY 1. A cursorX of 10 on the ten-column screen is the pending wrap: the last column has
// been written and the next character will wrap. The top, bottom, left and right values in
// geometry also count from 0 and are inclusive.
struct EditCase {
    std::string_view name;
    std::string prefix;  // fed before the case's bytes, usually a filled screen
    std::string_view input;
    std::string_view screen;  // the rows of a 10x4 terminal; empty: the prefix's screen unchanged
    int cursorX, cursorY;
    Geometry geometry = {};
};

// Four full rows, abcdefghij, klmnopqrst, uvwxyzABCD and EFGHIJKLMN, which leave the cursor in the
// pending wrap at 10,3. It has to stand above the tables, since they copy it and objects in one
// file are initialised from top to bottom.
const std::string filled(filledScreen);
// Row 0 full, its text continuing on row 1 as "abc".
const std::string wrapped = "0123456789abc";

// Region and margin limits hold only for a cursor that starts within them; from outside, a motion
// runs on to the screen's edge. Reverse wrap counts the step to the previous row as one column:
// from column 2 of row 2, 13 steps left are 2 to column 0, 1 to column 9 of row 1, 9 to its column
// 0 and 1 to column 9 of row 0. With origin mode and margins, column parameters count from the
// left margin: column 2 with left margin 2 gives 2 + 2 - 1 = 3.
const EditCase motionCases[] = {
    {"CUU", filled, "\x1b[2;5H\x1b[5A", "", 4, 0},
    {"CUU stops at the region's top", "", "\x1b[3;1H\x1b[9A", blankRows, 0, 1, {.top = 1, .bottom = 2}},
    {"CUU above the region goes to row 0", "", "\x1b[2;1H\x1b[9A", blankRows, 0, 0, {.top = 2, .bottom = 3}},
    {"CUU keeps the pending wrap, so the next character wraps", "\r\n0123456789", "\x1b[Ax",
     " |\n+|x123456789\n |\n |\n", 1, 1},
    {"CUD leaves the pending-wrap column", "0123456789", "\x1b[Bx", " |0123456789\n |         x\n |\n |\n", 10, 1},
    {"CUD stops at the region's bottom", "", "\x1b[2;1H\x1b[9B", blankRows, 0, 2, {.top = 1, .bottom = 2}},
    {"CUD below the region goes to the last row", "", "\x1b[3;1H\x1b[9B", blankRows, 0, 3, {.top = 0, .bottom = 1}},
    {"CNL", "", "\x1b[1;8H\x1b[E", blankRows, 0, 1},
    {"CPL", "", "\x1b[4;8H\x1b[2F", blankRows, 0, 1},
    {"CNL with margins lands on the left margin", "", "\x1b[1;8H\x1b[E", blankRows, 2, 1, {.left = 2, .right = 7}},
    {"CUF", "", "\x1b[3C", blankRows, 3, 0},
    {"CUF 0 moves one", "", "\x1b[0C", blankRows, 1, 0},
    {"CUF stops at the last column", "", "\x1b[999999999999C", blankRows, 9, 0},
    {"CUF stops at the right margin", "", "\x1b[1;4H\x1b[9C", blankRows, 7, 0, {.left = 2, .right = 7}},
    {"CUF right of the right margin may reach the last column",
     "",
     "\x1b[1;9H\x1b[9C",
     blankRows,
     9,
     0,
     {.left = 2, .right = 7}},
    {"CUB", "", "\x1b[1;8H\x1b[3D", blankRows, 4, 0},
    {"CUB stops at column 0", "", "\x1b[1;8H\x1b[99D", blankRows, 0, 0},
    {"CUB stops at the left margin", "", "\x1b[1;6H\x1b[9D", blankRows, 2, 0, {.left = 2, .right = 7}},
    {"CUB left of the left margin stops at column 0", "", "\x1b[1;2H\x1b[9D", blankRows, 0, 0, {.left = 2, .right = 7}},
    {"CUB with reverse wrap goes to the row above", "", "\x1b[2;1H\x1b[D", blankRows, 9, 0, {.reverseWrap = true}},
    {"CUB with reverse wrap crosses several rows", "", "\x1b[3;3H\x1b[13D", blankRows, 9, 0, {.reverseWrap = true}},
    {"CUB with reverse wrap stops on the top margin",
     "",
     "\x1b[2;1H\x1b[D",
     blankRows,
     0,
     1,
     {.top = 1, .bottom = 3, .reverseWrap = true}},
    {"CUB with reverse wrap wraps within the margins",
     "",
     "\x1b[2;3H\x1b[D",
     blankRows,
     7,
     0,
     {.left = 2, .right = 7, .reverseWrap = true}},
    {"CHA", "", "\x1b[5G", blankRows, 4, 0},
    {"CHA past the width", "", "\x1b[99G", blankRows, 9, 0},
    {"CHA counts from the left margin with origin and margin modes",
     "",
     "\x1b[1G",
     blankRows,
     3,
     0,
     {.top = 1, .bottom = 3, .left = 3, .right = 8, .originMode = true}},
    {"CHA from the left margin still stops at the last column",
     "",
     "\x1b[99G",
     blankRows,
     9,
     0,
     {.top = 1, .bottom = 3, .left = 3, .right = 8, .originMode = true}},
    {"HPA", "", "\x1b[4`", blankRows, 3, 0},
    {"HPR", "", "\x1b[2;3H\x1b[4a", blankRows, 6, 1},
    {"HPR stops at the last column", "", "\x1b[99a", blankRows, 9, 0},
    {"CUP", "", "\x1b[2;3H", blankRows, 2, 1},
    {"CUP with the row omitted", "", "\x1b[;5H", blankRows, 4, 0},
    {"CUP with the column omitted", "", "\x1b[1;1H\x1b[3H", blankRows, 0, 2},
    {"CUP past the screen clamps", "", "\x1b[99;99H", blankRows, 9, 3},
    {"CUP huge parameters clamp", "", "\x1b[999999999999;999999999999H", blankRows, 9, 3},
    {"CUP with origin mode counts from the region's top",
     "",
     "\x1b[1;1H",
     blankRows,
     0,
     1,
     {.top = 1, .bottom = 2, .originMode = true}},
    {"CUP with origin mode is clamped to the region",
     "",
     "\x1b[9;1H",
     blankRows,
     0,
     2,
     {.top = 1, .bottom = 2, .originMode = true}},
    {"CUP with origin and margin modes counts from the left margin",
     "",
     "\x1b[1;2H",
     blankRows,
     3,
     1,
     {.top = 1, .bottom = 2, .left = 2, .right = 6, .originMode = true}},
    {"HVP with origin mode is clamped to the screen only",
     "",
     "\x1b[9;1f",
     blankRows,
     0,
     3,
     {.top = 1, .bottom = 2, .originMode = true}},
    {"HVP with origin mode and huge parameters clamps",
     "",
     "\x1b[999999999999;999999999999f",
     blankRows,
     9,
     3,
     {.top = 1, .bottom = 2, .left = 2, .right = 6, .originMode = true}},
    {"HVP", "", "\x1b[3;4f", blankRows, 3, 2},
    {"VPA keeps the column", "", "\x1b[1;5H\x1b[3d", blankRows, 4, 2},
    {"VPA with origin mode", "", "\x1b[1d", blankRows, 0, 1, {.top = 1, .bottom = 2, .originMode = true}},
    {"VPR leaves the pending-wrap column", "0123456789", "\x1b[2e", " |0123456789\n |\n |\n |\n", 9, 2},
    {"VPR stops at the last row", "", "\x1b[99e", blankRows, 0, 3},
    {"CHT", "", "\x1b[I", blankRows, 8, 0},
    {"CHT without further stops goes to the last column", "", "\x1b[2I", blankRows, 9, 0},
    {"CHT stops at the right margin", "", "\x1b[I", blankRows, 6, 0, {.left = 0, .right = 6}},
    {"HTS sets a stop", "", "\x1b[1;4H\x1bH\r\x1b[I", blankRows, 3, 0},
    {"TBC 0 clears the stop under the cursor", "", "\x1b[1;9H\x1b[g\r\x1b[I", blankRows, 9, 0},
    {"TBC 3 clears every stop", "", "\x1b[3g\x1b[I", blankRows, 9, 0},
    {"TBC 2 does nothing", "", "\x1b[2g\x1b[I", blankRows, 8, 0},
    {"CBT", "", "\x1b[1;10H\x1b[Z", blankRows, 8, 0},
    {"CBT past the first stop goes to column 0", "", "\x1b[1;10H\x1b[5Z", blankRows, 0, 0},
    {"DECSC and DECRC", "",
     "\x1b[2;3H\x1b"
     "7\x1b[4;9H\x1b"
     "8x",
     " |\n |  x\n |\n |\n", 3, 1},
    {"SCOSC and SCORC", "", "\x1b[2;3H\x1b[s\x1b[4;9H\x1b[ux", " |\n |  x\n |\n |\n", 3, 1},
    {"DECRC brings a saved pending wrap back to the last column", "0123456789",
     "\x1b"
     "7\x1b[3;1H\x1b"
     "8",
     " |0123456789\n |\n |\n |\n", 9, 0},
    {"DECRC without a save homes the cursor", "",
     "\x1b[3;3H\x1b"
     "8",
     blankRows, 0, 0},
};

// A row's joined mark depends on the last cell of the row above, so blanking or shifting that cell
// turns the next row's "+|" into " |". Inside margins only the columns between them move: with
// margins 2 to 5, inserting at column 3 shifts d and e right, drops f and leaves g to j in place.
// REP goes through wrapping and scrolling: x and 11 repeats make 12 cells, ten on the first row
// and two on the next. After the huge count the top row is itself marked as joined, since the text
// it continues has scrolled off.
const EditCase editCases[] = {
    {"EL 0", filled, "\x1b[2;6H\x1b[K", " |abcdefghij\n |klmno\n |uvwxyzABCD\n |EFGHIJKLMN\n", 5, 1},
    {"EL 1", filled, "\x1b[2;6H\x1b[1K", " |abcdefghij\n |      qrst\n |uvwxyzABCD\n |EFGHIJKLMN\n", 5, 1},
    {"EL 2", filled, "\x1b[2;6H\x1b[2K", " |abcdefghij\n |\n |uvwxyzABCD\n |EFGHIJKLMN\n", 5, 1},
    {"EL 5 does nothing", filled, "\x1b[2;6H\x1b[5K", filledRows, 5, 1},
    {"EL 0 keeps the row's wrapped flag", wrapped, "\x1b[2;2H\x1b[K", " |0123456789\n+|a\n |\n |\n", 1, 1},
    {"EL 2 clears the row's wrapped flag", wrapped, "\x1b[2;2H\x1b[2K", " |0123456789\n |\n |\n |\n", 1, 1},
    {"EL 0 erasing the last cell unjoins the next row", wrapped, "\x1b[1;5H\x1b[K", " |0123\n |abc\n |\n |\n", 4,
     0},
    // The pending wrap on row 0 is reached from row 2, since printing into
    // row 0's last column would itself unjoin row 1.
    {"EL 0 at the pending wrap erases nothing and keeps the link", wrapped, "\x1b[3;1H0123456789\x1b[2A\x1b[K",
     " |0123456789\n+|abc\n |0123456789\n |\n", 10, 0},
    {"ED 0", filled, "\x1b[2;4H\x1b[J", " |abcdefghij\n |klm\n |\n |\n", 3, 1},
    {"ED 0 from column 0 clears the row's wrapped flag", wrapped, "\x1b[2;1H\x1b[J", " |0123456789\n |\n |\n |\n",
     0, 1},
    {"ED 1", filled, "\x1b[2;4H\x1b[1J", " |\n |    opqrst\n |uvwxyzABCD\n |EFGHIJKLMN\n", 3, 1},
    {"ED 1 in the last column unjoins the row below", wrapped, "\x1b[1;10H\x1b[1J", " |\n |abc\n |\n |\n", 9, 0},
    {"ED 2 keeps the cursor", filled, "\x1b[2;4H\x1b[2J", blankRows, 3, 1},
    {"ED 4 does nothing", filled, "\x1b[2;4H\x1b[4J", filledRows, 3, 1},
    {"ECH", filled, "\x1b[1;3H\x1b[3X", " |ab   fghij\n |klmnopqrst\n |uvwxyzABCD\n |EFGHIJKLMN\n", 2, 0},
    {"ECH stops at the line's end", filled, "\x1b[1;3H\x1b[999999999X",
     " |ab\n |klmnopqrst\n |uvwxyzABCD\n |EFGHIJKLMN\n", 2, 0},
    {"ECH to the end unjoins the next row", wrapped, "\x1b[1;5H\x1b[9X", " |0123\n |abc\n |\n |\n", 4, 0},
    {"ICH", filled, "\x1b[1;3H\x1b[2@", " |ab  cdefgh\n |klmnopqrst\n |uvwxyzABCD\n |EFGHIJKLMN\n", 2, 0},
    {"ICH past the right edge blanks the rest", filled, "\x1b[1;3H\x1b[99@",
     " |ab\n |klmnopqrst\n |uvwxyzABCD\n |EFGHIJKLMN\n", 2, 0},
    {"ICH unjoins the next row", wrapped, "\x1b[1;1H\x1b[@", " | 012345678\n |abc\n |\n |\n", 0, 0},
    {"ICH inside the margins loses cells at the right margin", filled, "\x1b[1;4H\x1b[@",
     " |abc deghij\n |klmnopqrst\n |uvwxyzABCD\n |EFGHIJKLMN\n", 3, 0, {.left = 2, .right = 5}},
    {"ICH outside the margins does nothing", filled, "\x1b[1;8H\x1b[@", filledRows, 7, 0, {.left = 2, .right = 5}},
    {"DCH", filled, "\x1b[1;3H\x1b[2P", " |abefghij\n |klmnopqrst\n |uvwxyzABCD\n |EFGHIJKLMN\n", 2, 0},
    {"DCH past the right edge", filled, "\x1b[1;3H\x1b[99P", " |ab\n |klmnopqrst\n |uvwxyzABCD\n |EFGHIJKLMN\n", 2,
     0},
    {"DCH inside the margins", filled, "\x1b[1;4H\x1b[P",
     " |abcef ghij\n |klmnopqrst\n |uvwxyzABCD\n |EFGHIJKLMN\n", 3, 0, {.left = 2, .right = 5}},
    {"DCH at the pending wrap does nothing", "0123456789", "\x1b[P", " |0123456789\n |\n |\n |\n", 10, 0},
    {"IL", filled, "\x1b[2;3H\x1b[L", " |abcdefghij\n |\n |klmnopqrst\n |uvwxyzABCD\n", 2, 1},
    // A count far above the screen used to splice the ring up to twice its
    // length; the result is the same as inserting the rows below the cursor.
    {"IL with a huge count", filled, "\x1b[2;1H\x1b[999999999999L", " |abcdefghij\n |\n |\n |\n", 0, 1},
    {"IL inside the region", filled, "\x1b[2;1H\x1b[L", " |abcdefghij\n |\n |klmnopqrst\n |EFGHIJKLMN\n", 0, 1,
     {.top = 1, .bottom = 2}},
    {"IL outside the region does nothing", filled, "\x1b[4;1H\x1b[L", filledRows, 0, 3, {.top = 0, .bottom = 2}},
    {"IL inside the margins moves only the margin columns", filled, "\x1b[2;4H\x1b[L",
     " |abcdefghij\n |kl    qrst\n |uvmnopABCD\n |EFwxyzKLMN\n", 3, 1, {.left = 2, .right = 5}},
    {"IL outside the margins does nothing", filled, "\x1b[2;8H\x1b[L", filledRows, 7, 1, {.left = 2, .right = 5}},
    {"DL", filled, "\x1b[2;3H\x1b[M", " |abcdefghij\n |uvwxyzABCD\n |EFGHIJKLMN\n |\n", 2, 1},
    {"DL with a huge count", filled, "\x1b[2;1H\x1b[999999999999M", " |abcdefghij\n |\n |\n |\n", 0, 1},
    {"DL inside the region", filled, "\x1b[2;1H\x1b[M", " |abcdefghij\n |uvwxyzABCD\n |\n |EFGHIJKLMN\n", 0, 1,
     {.top = 1, .bottom = 2}},
    {"DL inside the margins moves only the margin columns", filled, "\x1b[2;4H\x1b[M",
     " |abcdefghij\n |klwxyzqrst\n |uvGHIJABCD\n |EF    KLMN\n", 3, 1, {.left = 2, .right = 5}},
    {"DL from the pending wrap first clamps the cursor", filled, "\x1b[M",
     " |abcdefghij\n |klmnopqrst\n |uvwxyzABCD\n |\n", 9, 3},
    {"SU", filled, "\x1b[S", " |klmnopqrst\n |uvwxyzABCD\n |EFGHIJKLMN\n |\n", 10, 3},
    {"SU inside the region", filled, "\x1b[2S", " |abcdefghij\n |\n |\n |EFGHIJKLMN\n", 10, 3,
     {.top = 1, .bottom = 2}},
    {"SU inside the margins", filled, "\x1b[S",
     " |abmnopghij\n |klwxyzqrst\n |uvGHIJABCD\n |EF    KLMN\n", 10, 3, {.left = 2, .right = 5}},
    {"SD", filled, "\x1b[T", " |\n |abcdefghij\n |klmnopqrst\n |uvwxyzABCD\n", 10, 3},
    {"SD inside the margins", filled, "\x1b[T",
     " |ab    ghij\n |klcdefqrst\n |uvmnopABCD\n |EFwxyzKLMN\n", 10, 3, {.left = 2, .right = 5}},
    {"SD with an intermediate is not a scroll", filled, "\x1b[>T", filledRows, 10, 3},
    {"REP", "", "ab\x1b[3b", " |abbbb\n |\n |\n |\n", 5, 0},
    {"REP in column 0 writes empty cells", "", "\x1b[3bx", " |   x\n |\n |\n |\n", 4, 0},
    {"REP wraps like printing", "", "x\x1b[11b", " |xxxxxxxxxx\n+|xx\n |\n |\n", 2, 1},
    {"REP scrolls like printing", "", "\x1b[4;1Hx\x1b[10b", " |\n |\n |xxxxxxxxxx\n+|x\n", 1, 3},
    {"REP with a huge count is bounded", "", "x\x1b[999999999999b",
     "+|xxxxxxxxxx\n+|xxxxxxxxxx\n+|xxxxxxxxxx\n+|x\n", 1, 3},
};

// Runs a case twice, each time on a new terminal, so that neither run sees the other's state.
// Everything in the case before input is setup; only the input is fed in chunks.
void runCases(std::span<const EditCase> cases) {
    for (const auto& c : cases) {
        // A chunk of 1000 is longer than any input in the tables, so it goes in at once. A chunk
        // of 1 cuts sequences and UTF-8 characters at every byte, and the parser has to carry its
        // state from one feed to the next.
        for (std::size_t chunk : {std::size_t{1000}, std::size_t{1}}) {
            SCOPED_TRACE(std::string(c.name) + (chunk == 1 ? " (byte by byte)" : ""));
            NullTerminalDelegate d;
            auto t = makeTerminal(d, c.geometry, c.prefix);
            // Taken after the prefix and before the input. Cases with an empty screen are compared
            // with this, which states that the input leaves the text and the joins alone.
            const std::string before = screenRows(*t);
            feedChunked(*t, c.input, chunk);
            EXPECT_EQ(screenRows(*t), c.screen.empty() ? before : std::string(c.screen));
            // Checked even where the screen is unchanged, since for most motions the cursor is the
            // only result.
            EXPECT_EQ(t->getCursorLocation(), (CursorLocation{c.cursorX, c.cursorY}));
        }
    }
}

TEST(TerminalEditingTest, CursorMotion) { runCases(motionCases); }

TEST(TerminalEditingTest, ErasingAndEditing) { runCases(editCases); }

// The erase of a whole row, which redraws send before each line, taken apart
// from the other modes: the row it erases no longer runs on into the next.
TEST(TerminalEditingTest, ErasingAWholeRowUnjoinsTheNextRow) {
    // The second case prints two coloured characters at columns 4 and 5 before the erase, which
    // leaves the cursor at 6. The coloured background must not keep row 1 joined or alter the text
    // expected.
    const EditCase cases[] = {
        {"EL 2 unjoins the next row", wrapped, "\x1b[1;5H\x1b[2K", " |\n |abc\n |\n |\n", 4, 0},
        {"EL 2 after coloured text on the row", wrapped, "\x1b[1;5H\x1b[41mxy\x1b[2K", " |\n |abc\n |\n |\n", 6, 0},
    };
    runCases(cases);
}

// Erases spare protected cells only in their own mode: DEC protection for the
// selective forms, ISO protection (SPA..EPA) for the plain ones and ECH.
TEST(TerminalEditingTest, ProtectedCells) {
    // The geometry puts this text on the screen with DEC protection before the prefix is fed, so
    // abc takes columns 0 to 2 and the unprotected def follows it.
    const std::string dec = "abc";
    // ESC V starts ISO protection and ESC W ends it. The last two cases tie protection to joining:
    // when the protected 9 in the last column survives the erase, row 1 stays joined, but when
    // only the 0 is protected, the last cell is blanked and the join goes. In the ECH case nine
    // cells from column 0 are erased and only a and b, at columns 1 and 2, remain.
    const EditCase cases[] = {
        {"DECSEL spares DEC-protected cells", "def", "\x1b[1;1H\x1b[?2K", " |abc\n |\n |\n |\n", 0, 0,
         {.decProtected = dec}},
        {"EL erases DEC-protected cells", "def", "\x1b[1;1H\x1b[2K", blankRows, 0, 0, {.decProtected = dec}},
        {"DECSED spares DEC-protected cells", "def\r\nghi", "\x1b[1;1H\x1b[?J", " |abc\n |\n |\n |\n", 0, 0,
         {.decProtected = dec}},
        {"ECH erases DEC-protected cells", "def", "\x1b[1;1H\x1b[9X", blankRows, 0, 0, {.decProtected = dec}},
        {"DECSEL ignores ISO protection", "\x1bVabc\x1bWdef", "\x1b[1;1H\x1b[?K", blankRows, 0, 0},
        {"EL spares ISO-protected cells", "\x1bVabc\x1bWdef", "\x1b[1;1H\x1b[K", " |abc\n |\n |\n |\n", 0, 0},
        {"ED 2 spares ISO-protected cells", "xy\x1bVabc\x1bWdef", "\x1b[2J", " |  abc\n |\n |\n |\n", 8, 0},
        {"ECH spares ISO-protected cells", "x\x1bVab\x1bWcd", "\r\x1b[9X", " | ab\n |\n |\n |\n", 0, 0},
        {"EPA ends the protection", "\x1bVa\x1bWb", "\r\x1b[K", " |a\n |\n |\n |\n", 0, 0},
        {"a protected last cell keeps the next row joined", "\x1bV0123456789\x1bWabc", "\x1b[1;1H\x1b[K",
         " |0123456789\n+|abc\n |\n |\n", 0, 0},
        {"erasing an unprotected last cell unjoins the next row", "\x1bV0\x1bW123456789abc", "\x1b[1;2H\x1b[K",
         " |0\n |abc\n |\n |\n", 1, 0},
    };
    runCases(cases);
}

TEST(TerminalEditingTest, ErasedCellsTakeTheCurrentBackground) {
    NullTerminalDelegate d;
    auto t = makeTerminal(d, {.cols = 6, .rows = 2});
    // Printed before the attribute changes, so the letters keep the default look and the blanks
    // made later stand out.
    t->feed("abcdef");
    // A foreground and a style are set as well as the background, to show that the blanks take
    // over neither of them.
    t->curAttr = Attribute{Attribute::Color::ansi256(1), Attribute::Color::ansi256(4), CharacterStyle::bold};
    // ECH blanks columns 2 and 3. The cursor then goes to column 5, where ICH pushes f off the
    // edge and leaves a blank, so three cells carry background 4.
    t->feed("\x1b[1;3H\x1b[2X\x1b[1;6H\x1b[@");
    // No style and the default foreground: only the background carries over.
    EXPECT_EQ(dumpCells(*t),
              "0,0 U+0061 w1 fg=default bg=default\n"
              "0,1 U+0062 w1 fg=default bg=default\n"
              "0,2 U+0000 w1 fg=default bg=4\n"
              "0,3 U+0000 w1 fg=default bg=4\n"
              "0,4 U+0065 w1 fg=default bg=default\n"
              "0,5 U+0000 w1 fg=default bg=4\n");
    // Region scrolls bring in rows of the default look.
    t->feed("\x1b[S");
    // The dump leaves out empty cells of the default look. Row 0 has scrolled away, and a new row
    // filled with the current background would be listed here.
    EXPECT_EQ(dumpCells(*t), "");
}

// REP copies the cell to the left of the cursor as it is stored, with its width and protection,
// and does not print the character again under the current attributes.
TEST(TerminalEditingTest, RepeatCopiesTheWholeCell) {
    NullTerminalDelegate d;
    auto t = makeTerminal(d, {.cols = 6, .rows = 2});
    // The wide character takes columns 0 and 1, so the two copies of column 1 go to columns 2 and
    // 3 and the cursor ends at 4.
    t->feed("\xe4\xb8\xad\x1b[2b");
    // The cell left of the cursor is the wide character's placeholder.
    EXPECT_EQ(dumpCells(*t),
              "0,0 U+4E2D w2 fg=default bg=default\n"
              "0,1 fill fg=default bg=default\n"
              "0,2 fill fg=default bg=default\n"
              "0,3 fill fg=default bg=default\n");
    EXPECT_EQ(t->getCursorLocation(), (CursorLocation{4, 0}));

    // Protection is switched off before the repeat. Printing p again would give an unprotected
    // cell, while copying it keeps the protection.
    t->feed("\r\n\x1bVp\x1bW\x1b[b");
    // Column 1 of row 1 is the copy; the original p is in column 0.
    const auto copy = t->getCharData(1, 1);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->code(), 'p');
    EXPECT_EQ(copy->protection(), 2);
}

TEST(TerminalEditingTest, SaveAndRestoreCursorState) {
    NullTerminalDelegate d;
    auto t = makeTerminal(d, {});
    const Attribute red{Attribute::Color::ansi256(1), Attribute::Color::defaultColor()};
    t->curAttr = red;
    t->modes.originMode = true;
    t->currentCharProtection = 2;
    // Selects the line drawing set for G0, moves to column 2 of row 1 and saves. Origin mode is
    // already on, but with the region covering the whole screen the coordinates count from the
    // corner as usual.
    t->feed("\x1b(0\x1b[2;3H\x1b" "7");
    // From here to the restore, everything expected to come back is given another value, so that
    // none of the expectations can hold by accident.
    t->curAttr = defaultAttribute();
    t->modes.originMode = false;
    t->currentCharProtection = 0;
    // Margin mode was off at the save. The restore has to switch it off in the terminal's modes
    // and in both buffers, not just in the one shown.
    t->setMarginMode(true);
    t->feed("\x1b(B\x1b[4;9H\x1b" "8");
    EXPECT_EQ(t->getCursorLocation(), (CursorLocation{2, 1}));
    EXPECT_EQ(t->curAttr, red);
    EXPECT_TRUE(t->modes.originMode);
    EXPECT_FALSE(t->modes.marginMode);
    EXPECT_FALSE(t->normalBuffer().marginMode);
    EXPECT_FALSE(t->altBuffer().marginMode);
    EXPECT_EQ(t->currentCharProtection, 2);
    // The translation table in force at the save comes back; the shift state does not.
    t->feed("q");
    // The q becomes a horizontal line at the restored position, although ESC ( B selected ASCII
    // after the save.
    EXPECT_EQ(t->getCharacter(2, 1), U"\u2500");

    // Each screen keeps its own saved cursor.
    t->activateAltBuffer(std::nullopt);
    // Saves column 3 of row 3 on the alternate screen. If the two screens shared one saved cursor,
    // the restore on the normal screen would land there and not at 2,1.
    t->feed("\x1b[4;4H\x1b" "7\x1b[1;1H");
    t->activateNormalBuffer(false);
    t->feed("\x1b" "8");
    EXPECT_EQ(t->getCursorLocation(), (CursorLocation{2, 1}));
}

// Absolute row numbers (lines trimmed so far + ring index) name a line for
// its life; erasing the scrollback used to restart them at 0, so a mark
// taken before pointed at a different line after.
TEST(TerminalEditingTest, EraseScrollbackKeepsAbsoluteRowsMonotonic) {
    NullTerminalDelegate d;
    auto t = makeTerminal(d, {.cols = 10, .rows = 3, .scrollback = 10});
    // Six lines on three rows push the first three into the scrollback, which leaves yBase at 3
    // and the cursor on screen row 2.
    t->feed("1\r\n2\r\n3\r\n4\r\n5\r\n6");
    ASSERT_EQ(t->historyLineCount(), 3);
    // A reference, so the later expressions read the counts as they are at that moment.
    const Buffer& b = t->buffer();
    // Trimmed lines, the screen's start in the ring and the cursor row: 0 + 3 + 2 = 5, the line
    // holding "6".
    const auto markRow = static_cast<int>(b.totalLinesTrimmed()) + b.yBase() + b.y();
    const BufferLine* marked = t->getScrollInvariantLine(markRow);
    // The oldest line still held, absolute row 0, which the erase is about to drop.
    const auto droppedRow = static_cast<int>(b.totalLinesTrimmed());

    t->feed("\x1b[3J");
    EXPECT_EQ(t->historyLineCount(), 0);
    EXPECT_EQ(screenRows(*t), " |4\n |5\n |6\n");
    // The erased lines are counted as trimmed. The marked line is now at ring index 2, and 3 + 2
    // is still 5.
    EXPECT_EQ(b.totalLinesTrimmed(), 3);
    // Compares the pointers: the number must lead to the same line object, not merely to one with
    // equal text.
    EXPECT_EQ(t->getScrollInvariantLine(markRow), marked);
    // A number below the trimmed count belongs to a line that is gone, so the lookup gives null
    // and not whatever line now has that ring index.
    EXPECT_EQ(t->getScrollInvariantLine(droppedRow), nullptr);

    // New output keeps counting from there.
    t->feed("\r\n7");
    // The new line scrolls one row into the emptied scrollback: 3 + 1 + 2 = 6, one more than the
    // mark.
    EXPECT_EQ(static_cast<int>(b.totalLinesTrimmed()) + b.yBase() + b.y(), markRow + 1);

    // A ring no longer than the screen: nothing to erase, nothing counted.
    auto fresh = makeTerminal(d, {.cols = 10, .rows = 3});
    fresh->feed("x\x1b[3J");
    EXPECT_EQ(fresh->buffer().totalLinesTrimmed(), 0);
    EXPECT_EQ(screenRows(*fresh), " |x\n |\n |\n");
}

// SU and DL drop lines even when the region is the whole screen. They must neither enter the
// scrollback nor count as trimmed, or absolute row numbers would shift.
TEST(TerminalEditingTest, RegionScrollsAddNoScrollback) {
    NullTerminalDelegate d;
    auto t = makeTerminal(d, {});
    t->feed(filledScreen);
    // SU by two leaves the third and fourth rows on top, then DL on row 1 removes the fourth, so
    // only uvwxyzABCD remains.
    t->feed("\x1b[2S\x1b[2;1H\x1b[M");
    EXPECT_EQ(t->historyLineCount(), 0);
    EXPECT_EQ(t->buffer().totalLinesTrimmed(), 0);
    EXPECT_EQ(screenRows(*t), " |uvwxyzABCD\n |\n |\n |\n");
}

// Lines pushed out of the region leave the ring; their images must leave the
// buffer's count of lines with images, or it never drops back to 0.
TEST(TerminalEditingTest, LinesPushedOutDropTheirImages) {
    // imageRow is a screen row at the time the image is attached and names the line that the input
    // will drop. In the last case four line feeds on four rows push row 0 into the scrollback,
    // where ED 3 then erases it.
    struct Case {
        std::string_view name;
        std::string_view input;
        int imageRow;
    };
    const Case cases[] = {
        {"IL pushes the bottom row out", "\x1b[1;1H\x1b[L", 3},
        {"DL removes the cursor row", "\x1b[2;1H\x1b[M", 1},
        {"SU drops the top row", "\x1b[S", 0},
        {"SD drops the bottom row", "\x1b[T", 3},
        {"ED 3 drops scrollback", "\r\n\r\n\r\n\r\n\x1b[3J", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NullTerminalDelegate d;
        auto t = makeTerminal(d, {});
        Buffer& b = t->buffer();
        b.attachImage(std::make_shared<testing::FakeImage>(), c.imageRow + b.yBase());
        // Confirms that the image was counted, since otherwise the check after the input would
        // hold without anything having been dropped.
        ASSERT_TRUE(b.hasAnyImages());
        t->feed(c.input);
        EXPECT_FALSE(b.hasAnyImages());
    }
}

// The update range is a span of screen rows, both ends included, with nullopt when nothing was
// marked. CUP from row 1 to row 3 therefore gives 1 to 3, with the row between included. In the
// REP case nine blanks and z fill row 1, and the next repeat wraps onto row 2.
TEST(TerminalEditingTest, DirtyRows) {
    struct Case {
        std::string_view name;
        std::string_view input;
        std::optional<RowRange> dirty;
        Geometry geometry = {};
    };
    const Case cases[] = {
        {"pure motions mark nothing", "\x1b[A\x1b[B\x1b[C\x1b[D\x1b[3G\x1b[2d\x1b[I\x1b[Z\x1b[2;2f", std::nullopt},
        {"CUP marks the old and the new row", "\x1b[4;1H", RowRange{1, 3}},
        {"EL marks the cursor row", "\x1b[K", RowRange{1, 1}},
        {"ED 0 reaches the last row", "\x1b[J", RowRange{1, 3}},
        {"ED 1 reaches row 0", "\x1b[1J", RowRange{0, 1}},
        {"IL marks the cursor row to the region's bottom", "\x1b[L", RowRange{1, 3}},
        {"DL in a region marks the whole region", "\x1b[M", RowRange{0, 2}, {.top = 0, .bottom = 2}},
        {"SU marks the region", "\x1b[S", RowRange{1, 2}, {.top = 1, .bottom = 2}},
        {"REP marks the rows it wrote", "\x1b[9bz\x1b[b", RowRange{1, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NullTerminalDelegate d;
        auto t = makeTerminal(d, c.geometry);
        // Puts the cursor on row 1, so that ranges reaching up and down can be told apart. The
        // range is then cleared, as creating the terminal and moving the cursor may have marked
        // rows.
        t->feed("\x1b[2;1H");
        t->clearUpdateRange();
        t->feed(c.input);
        EXPECT_EQ(t->getUpdateRange(), c.dirty);
    }
}

// After a resize, a program's full repaint erases the screen row by row
// inside a synchronized frame; each plain EL 2 moves the de-duplication on,
// any other erase ends it for the frame.
TEST(TerminalEditingTest, EraseInLineDrivesTheRepaintSweep) {
    // The state names the row that the sweep expects next: an EL 2 on row 0 leaves next at 1, and
    // another on row 1 moves it to 2. An erase of another kind gives up on the rest of the frame.
    struct Case {
        std::string_view name;
        std::string_view before;  // fed before the resize
        std::string_view input;
        std::string_view state;
    };
    const Case cases[] = {
        {"EL 2 on the home row starts the sweep", "", "\x1b[H\x1b[2K", "sweeping(next: 1)"},
        {"EL 2 on the next row continues it", "", "\x1b[H\x1b[2K\x1b[B\x1b[2K", "sweeping(next: 2)"},
        {"EL 0 ends it", "", "\x1b[H\x1b[K", "skippingFrame"},
        {"DECSEL 2 ends it", "", "\x1b[H\x1b[?2K", "skippingFrame"},
        {"EL 2 sparing ISO-protected cells ends it", "\x1bV\x1bW", "\x1b[H\x1b[2K", "skippingFrame"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NullTerminalDelegate d;
        auto t = makeTerminal(d, {}, filledScreen);
        // A clock that stands still, so the outcome depends on the sequences and not on how long
        // the test takes.
        t->repaintOverflowClock = [] { return 100.0; };
        // In the ISO case protection is switched on and off again without a cell being written;
        // that alone makes the later EL 2 a sparing erase and ends the sweep.
        t->feed(c.before);
        // The resize comes before the frame is opened, as the sweep belongs to the first repaint
        // after a size change.
        t->resize(11, 4, true);
        t->feed("\x1b[?2026h");
        t->feed(c.input);
        EXPECT_EQ(t->repaintOverflowDiagnostics().state, c.state);
    }
}

TEST(TerminalEditingTest, EditingSequencesDoNotReachTheFallback) {
    std::vector<std::string> lines;
    // The writer is global and holds a reference to the local vector, so it has to be removed
    // before the test returns.
    Log::setWriter([&](LogCategory, std::string_view m) { lines.emplace_back(m); });
    NullTerminalDelegate d;
    auto t = makeTerminal(d, {});
    // Logging has to be on, or an unhandled sequence would go unnoticed and the test would pass.
    t->silentLog = false;
    t->feed("\x1b[@\x1b[A\x1b[B\x1b[C\x1b[D\x1b[E\x1b[F\x1b[G\x1b[H\x1b[I\x1b[J\x1b[?K\x1b[L\x1b[M\x1b[P\x1b[S\x1b[T"
            "\x1b[X\x1b[Z\x1b[`\x1b[a\x1b[b\x1b[d\x1b[e\x1b[f\x1b[g\x1b" "6\x1b" "9\x1b#3\x1b#4\x1b#5\x1b#6\x1b#8");
    // The message is built only when the expectation fails, so front() is not called on an empty
    // vector. The check does not end the test on failure, so the writer below is still reset.
    EXPECT_TRUE(lines.empty()) << lines.front();
    Log::setWriter(nullptr);
}

}  // namespace
}  // namespace ansiloom
