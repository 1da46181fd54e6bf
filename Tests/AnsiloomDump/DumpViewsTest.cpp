/*
 * Runs command lines through parseDumpOptions and checks either the parsed terminal settings or
 * the exact text runDump prints for a small input. The expected strings fix the output format as
 * well as the terminal's behaviour, so a change in wording or spacing fails here too. Most inputs
 * are sized against a narrow or short terminal to force wrapping or scrolling at a known cell. One
 * test starts the built tool through a shell pipe instead, covering standard input and the exit
 * status.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Dump.h"
#include "DumpOptions.h"

namespace ansiloom::dump {
namespace {

Result<DumpOptions> parse(std::vector<std::string_view> args) { return parseDumpOptions(args); }

TEST(DumpViewsTest, TerminalOptions) {
    struct Case {
        std::string_view name;
        std::vector<std::string_view> args;
        int cols, rows;
        // An empty optional stands for "none", which differs from a scrollback of 0 lines.
        std::optional<int> scrollback;
        std::string_view term;
    };
    // A row sets at most one option, so its other columns also check the defaults: 80x25, 500
    // lines and xterm-256color.
    const Case cases[] = {
        {"defaults", {}, 80, 25, 500, "xterm-256color"},
        {"size", {"--size", "132x50"}, 132, 50, 500, "xterm-256color"},
        {"inline size", {"--size=20x5"}, 20, 5, 500, "xterm-256color"},
        {"no scrollback", {"--scrollback", "none"}, 80, 25, std::nullopt, "xterm-256color"},
        {"scrollback of zero", {"--scrollback", "0"}, 80, 25, 0, "xterm-256color"},
        {"scrollback count", {"--scrollback=7"}, 80, 25, 7, "xterm-256color"},
        {"term", {"--term", "vt220"}, 80, 25, 500, "vt220"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto o = parse(c.args);
        ASSERT_TRUE(o);
        EXPECT_EQ(o->cols, c.cols);
        EXPECT_EQ(o->rows, c.rows);
        EXPECT_EQ(o->scrollback, c.scrollback);
        EXPECT_EQ(o->termName, c.term);
    }
}

TEST(DumpViewsTest, ResizeSteps) {
    // The offsets run backwards, 120 then 0, to show that steps keep command line order instead of
    // being sorted. The ":arm" suffix affects its own step alone.
    auto o = parse({"--resize", "40x10@120:arm", "--resize=80x25@0", "--show", "screen,trace"});
    ASSERT_TRUE(o) << o.error().detail;
    const std::vector<ResizeStep> expected = {{.cols = 40, .rows = 10, .offset = 120, .arm = true},
                                              {.cols = 80, .rows = 25, .offset = 0, .arm = false}};
    EXPECT_EQ(o->resizes, expected);
    EXPECT_EQ(o->views, (std::vector<View>{View::screen, View::trace}));
}

TEST(DumpViewsTest, BadTerminalOptions) {
    // Each entry needs an option and a value, since the trace message below reads args[0] and
    // args[1].
    const std::vector<std::vector<std::string_view>> cases = {
        {"--size", "80"},      {"--size", "0x25"},      {"--size", "80x"},        {"--size", "x25"},
        {"--size", "80x25x3"}, {"--size", "99999x25"},  {"--scrollback", "-1"},   {"--scrollback", "lots"},
        {"--term", ""},        {"--show", "screen,nope"},
        {"--resize", "80x25"}, {"--resize", "80x25@"},  {"--resize", "80@3"},     {"--resize", "0x5@3"},
        {"--resize", "80x25@-1"}, {"--resize", "80x25@3:later"}, {"--resize", "80x25@3:arm:arm"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(std::string(args[0]) + " " + std::string(args[1]));
        auto o = parse(args);
        ASSERT_FALSE(o);
        EXPECT_EQ(o.error().code, 2);
    }
}

TEST(DumpViewsTest, ViewsShareOneTerminal) {
    // Three lines on two rows push "ab" into history, giving yBase 1, and with room for 3 history
    // lines nothing is trimmed, so linesTop stays 0. The wide character takes two cells and leaves
    // the cursor at column 2, row 1. The cursor prints column first, whereas the cells view prints
    // row first, with a fill entry for the wide character's second half. Headings starting "=="
    // separate several views; a single view has none.
    auto o = parse({"--size", "10x2", "--scrollback", "3", "--show", "screen,history,cells"});
    ASSERT_TRUE(o);
    EXPECT_EQ(runDump(*o, "ab\r\ncd\r\n\xe4\xb8\xad"),
              "== screen\n"
              "cursor 2,1 alt no yBase 1 yDisp 1 linesTop 0\n"
              " |cd\n"
              " |\xe4\xb8\xad\n"
              "== history\n"
              "history 1\n"
              " |ab\n"
              "== cells\n"
              "0,0 U+0063 w1 fg=default bg=default\n"
              "0,1 U+0064 w1 fg=default bg=default\n"
              "1,0 U+4E2D w2 fg=default bg=default\n"
              "1,1 fill fg=default bg=default\n");
}

// The carriage return brings each number back to column 0, and the final line feed leaves the
// cursor on an empty row below the last number.
std::string numberedLines(int count) {
    std::string s;
    for (int i = 1; i <= count; ++i) s += std::to_string(i) + "\r\n";
    return s;
}

// 2000 lines on 25 rows scroll 1976 times: 500 fill the scrollback, the other
// 1476 each drop the oldest line.
TEST(DumpViewsTest, FullScrollbackKeepsItsLengthAndCountsTrimmedLines) {
    auto o = parse({"--size", "80x25", "--scrollback", "500", "--show", "screen,history"});
    ASSERT_TRUE(o);
    const std::string out = runDump(*o, numberedLines(2000));
    // The 25 rows hold 1977 to 2000 and the empty cursor row, number 24 counting from 0.
    EXPECT_NE(out.find("cursor 0,24 alt no yBase 500 yDisp 500 linesTop 1476\n |1977\n"), std::string::npos);
    // With 1476 lines dropped, the oldest one kept is 1477, and 1477 to 1976 makes 500.
    EXPECT_NE(out.find("history 500\n |1477\n"), std::string::npos);
    EXPECT_TRUE(out.ends_with(" |1975\n |1976\n"));
}

TEST(DumpViewsTest, ToolShowsFiveHundredHistoryRows) {
    const std::string tool = std::string(TARNWICK_BINARY_DIR) + "/Tools/ansiloom-dump/ansiloom-dump";
    // A pipe has no terminal driver to turn line feeds into CR LF, so sed adds the carriage
    // returns. Naming no file makes the tool read standard input.
    const std::string command =
        "seq 1 2000 | sed 's/$/\\r/' | " + tool + " --size 80x25 --scrollback 500 --show history";
    FILE* p = popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::vector<std::string> lines;
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) lines.emplace_back(buf);
    // A shell pipeline reports the status of its last command, here the dump tool. Closing comes
    // before the size assertion so that an early return does not leave the pipe open.
    EXPECT_EQ(pclose(p), 0);
    // One heading line plus 500 rows; the assertion also protects the indexed reads below.
    ASSERT_EQ(lines.size(), 501u);
    EXPECT_EQ(lines.front(), "history 500\n");
    EXPECT_EQ(lines[1], " |1477\n");
    EXPECT_EQ(lines.back(), " |1976\n");
}

TEST(DumpViewsTest, FindPrintsEveryMatch) {
    struct Case {
        std::string_view name;
        std::vector<std::string_view> args;
        std::string input;
        std::string expected;
    };
    // In the wrap case "needle" starts at column 75, so five letters sit on row 0 and one on row
    // 1, yet it is one match. "A:B:case" searches for "A:B" with case respected, skipping "a:b" at
    // column 0. The whole-word regex takes "22" but not the 3 in "a3".
    const Case cases[] = {
        {"across a soft wrap", {"--size", "80x24", "--find", "needle"}, std::string(75, 'x') + "needle",
         "match row=0 col=75 size=6\n"},
        {"options after the last colon", {"--find", "A:B:case"}, "a:b A:B", "match row=0 col=4 size=3\n"},
        {"a colon that is not an option list stays in the term", {"--find", "a:b"}, "xa:b", "match row=0 col=1 size=3\n"},
        {"regex and whole word", {"--find", "[0-9]+:regex,word"}, "ab 22 a3", "match row=0 col=3 size=2\n"},
        {"bad pattern", {"--find", "(:regex"}, "(", "error: the regular expression does not compile\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto o = parse(c.args);
        // Parsing accepts even the broken pattern; the error appears later as dump output.
        ASSERT_TRUE(o);
        EXPECT_EQ(runDump(*o, c.input), c.expected);
    }
    // Options without a term are refused, and so is the find view without --find.
    EXPECT_FALSE(parse({"--find", ":case"}));
    EXPECT_FALSE(parse({"--show", "find"}));
}

TEST(DumpViewsTest, LookUpPicksLinkOrWord) {
    struct Case {
        std::string_view name;
        std::string input;
        std::string_view at;
        std::string expected;
    };
    // The position is column, then row. On 10 columns "src/main.c" starts at column 4 and
    // continues on row 1, but is reported whole. In the wrapped word case "he" ends row 0 and
    // "llo" starts row 1; asking at 1,1 still reports the start, column 8 of row 0.
    const Case cases[] = {
        {"word at a cell", "\r\n\r\n\r\n     hello there", "6,3", "text \"hello\" col=5 row=3\n"},
        {"= separates words", "key=value", "6,0", "text \"value\" col=4 row=0\n"},
        {"left of =", "key=value", "1,0", "text \"key\" col=0 row=0\n"},
        {"a path is a link, whole", "see src/main.c now", "6,0", "text \"src/main.c\" col=4 row=0\n"},
        {"a word wrapped across rows, from its second half", "xxxxxxx hello", "1,1", "text \"hello\" col=8 row=0\n"},
        {"punctuation", "a , b", "2,0", "nothing\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto o = parse({"--size", "10x5", "--look-up", c.at});
        ASSERT_TRUE(o);
        EXPECT_EQ(runDump(*o, c.input), c.expected);
    }
}

TEST(DumpViewsTest, TypedRunShowsTheTextBeforeTheCursor) {
    struct Case {
        std::string_view name;
        std::string_view run;
        std::string input;
        std::string expected;
    };
    // The first number is how many characters to take before the cursor, the second how many
    // trailing blanks may be skipped. Segment ends are exclusive: "ab" after "$ " is 2..4. A soft
    // wrap is crossed freely, but a real line end gives nothing unless "breaks" turns it into a
    // space; that space counts towards the 5 characters, lies in no segment and makes the result
    // inexact.
    const Case cases[] = {
        {"typed letters", "2", "$ ab", "text \"ab\"\nsegment row=0 cols=2..4\nexact yes sawWide no\n"},
        {"a trailing blank skipped", "2:1", "ab ", "text \"ab\"\nsegment row=0 cols=0..2\nexact yes sawWide no\n"},
        {"a soft wrap", "4", "xxxxxxxxabcd",
         "text \"abcd\"\nsegment row=0 cols=8..10\nsegment row=1 cols=0..2\nexact yes sawWide no\n"},
        {"a line end refused", "5", "ab\r\ncd", "nothing\n"},
        {"a line end as a space", "5:0:breaks", "ab\r\ncd",
         "text \"ab cd\"\nsegment row=0 cols=0..2\nsegment row=1 cols=0..2\nexact no sawWide no\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto o = parse({"--size", "10x5", "--typed-run", c.run});
        ASSERT_TRUE(o);
        EXPECT_EQ(runDump(*o, c.input), c.expected);
    }
    // Zero, a non-number, a negative blank count, an unknown mode and an empty second field are
    // each refused.
    for (std::string_view bad : {"0", "x", "2:-1", "2:1:wrap", "2:"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(parse({"--typed-run", bad}));
    }
    EXPECT_FALSE(parse({"--show", "typed-run"}));
}

}  // namespace
}  // namespace ansiloom::dump
