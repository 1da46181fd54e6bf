// Text read back out of the buffers: selections, logical lines, rows and
// whole buffers.

#include <gtest/gtest.h>

#include <string>

#include "Ansiloom/Terminal/Terminal.h"
#include "Support/SizedTerminal.h"

namespace ansiloom {
namespace {

using testing::sizedOptions;

// Rows decide first and columns only break ties: {5, 2} comes before {0, 3} although its column is
// larger, and {1, 4} comes before {3, 4} because both lie on row 4. The result describes the first
// argument relative to the second, so swapping the arguments turns before into after.
TEST(TerminalTextTest, PositionOrder) {
    using R = Position::CompareResult;
    struct Case {
        Position a, b;
        R expected;
    };
    const Case cases[] = {
        {{5, 2}, {0, 3}, R::before}, {{0, 3}, {5, 2}, R::after}, {{4, 4}, {4, 4}, R::equal},
        {{1, 4}, {3, 4}, R::before}, {{3, 4}, {1, 4}, R::after},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.a.debugDescription() + " vs " + c.b.debugDescription());
        EXPECT_EQ(Position::compare(c.a, c.b), c.expected);
    }
    EXPECT_EQ((Position{3, 7}).debugDescription(), "col=3 row=7");
}

TEST(TerminalTextTest, SelectionText) {
    struct Case {
        std::string_view name;
        std::string input;
        Position start, end;
        std::string expected;
    };
    // The end column is exclusive: columns 0 to 3 of "hello world" give "hel". Swapped ends are
    // put in order first, and an end row past the buffer is cut to the last row while its column
    // still counts. In that case "cdef" sits on row 5, the last of six, so end {2, 40} reads "cd"
    // from it.
    const Case cases[] = {
        {"equal positions", "hello", {2, 0}, {2, 0}, ""},
        {"part of a row", "hello world", {0, 0}, {3, 0}, "hel"},
        {"swapped positions", "hello world", {3, 0}, {0, 0}, "hel"},
        {"soft wrap joins without a break", std::string(10, 'a') + "xyz", {8, 0}, {3, 1}, "aaxyz"},
        {"blank rows keep their breaks", "abc\r\n\r\n\r\ndef", {0, 0}, {3, 3}, "abc\n\n\ndef"},
        {"trailing blank rows are dropped", "abc\r\n\r\n\r\ndef\r\n\r\n", {0, 0}, {3, 5}, "abc\n\n\ndef"},
        {"blank first row", "\r\nabc", {0, 0}, {3, 1}, "\nabc"},
        {"end row past the buffer", "ab\r\n\r\n\r\n\r\n\r\ncdef", {0, 0}, {2, 40}, "ab\n\n\n\n\ncd"},
        {"start row past the buffer", "ab", {0, 40}, {2, 41}, ""},
        {"wide character once",
         "\xe4\xb8\xad"
         "x",
         {0, 0},
         {3, 0},
         "\xe4\xb8\xad"
         "x"},
        {"gaps read as spaces", "a\tb", {0, 0}, {9, 0}, "a       b"},
        {"trailing empty cells are not text", "ab", {0, 0}, {9, 0}, "ab"},
        {"written spaces are text", "ab  ", {0, 0}, {9, 0}, "ab  "},
        {"end column zero leaves a final break", "ab\r\ncd", {0, 0}, {0, 1}, "ab\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NullTerminalDelegate d;
        // Ten columns matter to the cases: ten 'a's fill row 0 exactly, so "xyz" wraps to row 1,
        // and a selection from column 8 takes two 'a's and then "xyz" with no newline between.
        Terminal t(&d, sizedOptions(10, 6));
        t.feed(c.input);
        EXPECT_EQ(t.getText(c.start, c.end), c.expected);
    }
}

TEST(TerminalTextTest, SelectedLinesGroupWrappedRows) {
    NullTerminalDelegate d;
    // At five columns "abcdefg" takes rows 0 and 1, the blank line row 2 and "hi" row 3.
    Terminal t(&d, sizedOptions(5, 6));
    t.feed("abcdefg\r\n\r\nhi");
    std::string got;
    for (const Line& line : t.getSelectedLines({1, 0}, {2, 3}, t.buffer()))
        got += line.debugDescription() + "|";
    // The numbers are fragments and total length. The first line has three fragments of 4 + 2 + 1
    // = 7 characters, its newline counted as one. The blank line still carries an empty fragment
    // before its newline.
    EXPECT_EQ(got, "3/7: [bcde][fg][\\n]|2/1: [][\\n]|1/2: [hi]|");
    EXPECT_EQ(Line{}.debugDescription(), "[]");
}

TEST(TerminalTextTest, RowText) {
    struct Case {
        std::string_view name;
        std::string input;
        int start, end;
        std::string expected;
    };
    // An end of -1 reads to the end of the text, any other end is exclusive: 1 to 4 of "abcdef"
    // gives "bcd". The tab moves from column 2 to column 8, so its gap reads as six spaces.
    const Case cases[] = {
        {"whole row", "ab\tc", 0, -1, "ab      c"},     {"columns", "abcdef", 1, 4, "bcd"},
        {"start past the text", "ab", 5, -1, ""},       {"negative start reads from 0", "ab", -3, -1, "ab"},
        {"cluster", "e\xcc\x81x", 0, -1, "e\xcc\x81x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NullTerminalDelegate d;
        Terminal t(&d, sizedOptions(10, 3));
        t.feed(c.input);
        EXPECT_EQ(t.translateBufferLineToString(t.buffer(), 0, c.start, c.end), c.expected);
    }
}

TEST(TerminalTextTest, WholeBufferBytes) {
    using K = Terminal::BufferKind;
    using E = Terminal::TextEncoding;
    struct Case {
        std::string_view name;
        std::string input;
        K kind;
        E encoding;
        std::string expected;
    };
    // Each of the five rows ends in a newline even when blank, so text that fills only the first
    // row is followed by four more. A row that ASCII cannot hold loses its newline too, which
    // leaves four in that case.
    const std::string screenRest(4, '\n');
    const Case cases[] = {
        {"rows and a blank row", "a\r\n\r\nb", K::active, E::utf8, "a\n\nb\n\n\n"},
        // Clusters came out as spaces and wide characters as a NUL after
        // their first half.
        {"cluster and wide character whole", "e\xcc\x81\xe4\xb8\xad!", K::normal, E::utf8,
         "e\xcc\x81\xe4\xb8\xad!\n" + screenRest},
        {"gap before the last character is NUL", "a\tb", K::active, E::utf8,
         "a" + std::string(7, '\0') + "b\n" + screenRest},
        {"ascii leaves out rows it cannot hold", "caf\xc3\xa9\r\nok", K::active, E::ascii, "ok\n\n\n\n"},
        {"never-shown alternate buffer is empty", "abc", K::alt, E::utf8, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NullTerminalDelegate d;
        Terminal t(&d, sizedOptions(10, 5));
        t.feed(c.input);
        const auto bytes = t.getBufferAsData(c.kind, c.encoding);
        // Building the string from iterators keeps the NUL bytes of a gap; going through a C
        // string would stop at the first one.
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.expected);
    }
}

}  // namespace
}  // namespace ansiloom
