// Link lookup: OSC 8 spans and URLs or paths found in the text, across
// soft-wrapped rows and rows a program broke itself.

#include <gtest/gtest.h>

#include <string>

#include "Ansiloom/Terminal/Terminal.h"
#include "Support/SizedTerminal.h"

namespace ansiloom {
namespace {

using testing::sizedOptions;

std::string osc8(std::string_view payload) { return "\x1b]8;" + std::string(payload) + "\x1b\\"; }

// "text@row:start..end [row:start..end ...]" or "none".
std::string describe(const std::optional<LinkMatch>& m) {
    // The first row and range belong to the row that was asked about; the list after them covers
    // the rows of the match. Ends are exclusive, so 13 characters from column 0 read 0..13.
    if (!m) return "none";
    std::string s = (m->isExplicit ? "explicit " : "implicit ") + m->text + "@" + std::to_string(m->row) +
                    ":" + std::to_string(m->range.start) + ".." + std::to_string(m->range.end);
    for (const auto& r : m->rowRanges)
        s += " " + std::to_string(r.row) + ":" + std::to_string(r.range.start) + ".." +
             std::to_string(r.range.end);
    return s;
}

TEST(LinkDetectionTest, Lookups) {
    using Mode = LinkLookupMode;
    struct Case {
        std::string_view name;
        int cols;
        std::string input;
        LinkLookupLocation at;
        Mode mode;
        std::string expected;
    };
    // Both take the column first, then the row. Buffer rows count from the oldest line kept,
    // screen rows from the top of the view.
    const auto buffer = [](int col, int row) { return LinkLookupLocation::buffer({col, row}); };
    const auto screen = [](int col, int row) { return LinkLookupLocation::screen({col, row}); };
    // After "go " on 20 columns it fills 17 cells of row 0, 20 of row 1 and 10 of row 2, which
    // gives the ranges expected below.
    const std::string url = "https://example.org/a/b/c/d/e/f/g/h/i/j/k/l/m/n";  // 47 characters
    // Ranges are in cells, not characters: after "a" two wide characters take columns 1 to 4, so
    // the link is 1..5 and column 4 still hits it. For rows a program broke itself, the joined and
    // not joined pairs differ by one cell: text ending at 65 of 80 columns fills column 64 and
    // joins, text ending at 64 doesn't.
    const Case cases[] = {
        {"explicit wins over the text", 20, osc8(";https://t") + "https://x.org" + osc8(";"), screen(3, 0),
         Mode::explicitAndImplicit, "explicit https://t@0:0..13 0:0..13"},
        {"explicit only ignores text", 20, "https://x.org", screen(3, 0), Mode::explicitOnly, "none"},
        {"explicit covers only the asked row", 10, "xxxxxxxx" + osc8("id=1;https://t") + "abcd" + osc8(";"),
         buffer(1, 1), Mode::explicitOnly, "explicit https://t@1:0..2 1:0..2"},
        {"second half of a wide character", 20,
         "a" + osc8(";https://w") + "\xe4\xb8\xad\xe6\x96\x87" + osc8(";"), screen(4, 0), Mode::explicitOnly,
         "explicit https://w@0:1..5 0:1..5"},
        {"payload without a semicolon is no link", 20, "\x1b]8;\x1b\\nolink https://y.org" + osc8(";"),
         screen(9, 0), Mode::explicitAndImplicit, "implicit https://y.org@0:7..20 0:7..20"},
        {"url soft-wrapped over three rows, first row", 20, "go " + url, buffer(5, 0),
         Mode::explicitAndImplicit, "implicit " + url + "@0:3..20 0:3..20 1:0..20 2:0..10"},
        {"url soft-wrapped over three rows, last row", 20, "go " + url, buffer(2, 2),
         Mode::explicitAndImplicit, "implicit " + url + "@2:0..10 0:3..20 1:0..20 2:0..10"},
        {"pointing after the url finds nothing", 20, "go " + url, buffer(14, 2), Mode::explicitAndImplicit,
         "none"},
        // On 8 columns the margin is 2: the upper row must reach column 6.
        {"8 columns joined", 8, "ab/cd.e\r\nfg/h.txt", buffer(1, 1), Mode::explicitAndImplicit,
         "implicit ab/cd.efg/h.txt@1:0..8 0:0..7 1:0..8"},
        {"8 columns not joined", 8, "ab/cd.\r\nfg/h.txt", buffer(1, 1), Mode::explicitAndImplicit,
         "implicit fg/h.txt@1:0..8 1:0..8"},
        // On 80 columns the margin is 16: column 64.
        {"80 columns joined", 80, std::string(47, ' ') + "see https://x.org/" + "\r\nabc.html", buffer(1, 1),
         Mode::explicitAndImplicit, "implicit https://x.org/abc.html@1:0..8 0:51..65 1:0..8"},
        {"80 columns not joined", 80, std::string(46, ' ') + "see https://x.org/" + "\r\nabc.html",
         buffer(1, 1), Mode::explicitAndImplicit, "none"},
        {"break after a character that cannot continue", 20, "see https://ex.org>\r\nbb/cc.html",
         buffer(1, 1), Mode::explicitAndImplicit, "implicit bb/cc.html@1:0..10 1:0..10"},
        {"position outside the grid is clamped", 20, "https://x.org", buffer(-5, -3),
         Mode::explicitAndImplicit, "implicit https://x.org@0:0..13 0:0..13"},
        {"bracketed IPv6 host", 40, "http://[::1]:8080/x", buffer(3, 0), Mode::explicitAndImplicit,
         "implicit http://[::1]:8080/x@0:0..19 0:0..19"},
        {"word in parentheses", 40, "https://w.org/A_(b) and", buffer(3, 0), Mode::explicitAndImplicit,
         "implicit https://w.org/A_(b)@0:0..19 0:0..19"},
        // Pathological input for a backtracking engine (timings are in the
        // benchmark): no link, and an answer.
        {"unclosed IPv6 bracket", 80, "http://[" + std::string(40, 'a') + " x", buffer(2, 0),
         Mode::explicitAndImplicit, "none"},
        {"only trailing punctuation", 80, "http://" + std::string(60, ','), buffer(2, 0),
         Mode::explicitAndImplicit, "none"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the terminal, which holds a pointer to it, so it is destroyed after it.
        NullTerminalDelegate d;
        Terminal t(&d, sizedOptions(c.cols, 5));
        t.feed(c.input);
        // Comparing one string checks kind, text, asked row and all ranges together, and a failure
        // prints the whole match.
        EXPECT_EQ(describe(t.linkMatch(c.at, c.mode)), c.expected);
    }
}

TEST(LinkDetectionTest, ScreenRowsFollowTheViewport) {
    NullTerminalDelegate d;
    Terminal t(&d, sizedOptions(20, 2));
    // Four lines on two rows leave buffer rows 0 and 1 in the scrollback and show rows 2 and 3.
    t.feed(osc8(";https://old") + "old" + osc8(";") + "\r\n1\r\n2\r\n3");
    // The link scrolled into the scrollback: screen row 0 is now "2".
    EXPECT_EQ(describe(t.linkMatch(LinkLookupLocation::screen({0, 0}), LinkLookupMode::explicitOnly)),
              "none");
    // Buffer positions still reach the scrolled-off row, so the same coordinates give a different
    // answer from the screen lookup above.
    EXPECT_EQ(describe(t.linkMatch(LinkLookupLocation::buffer({0, 0}), LinkLookupMode::explicitOnly)),
              "explicit https://old@0:0..3 0:0..3");
    // The short form returns just the address, here for another cell of the same link.
    EXPECT_EQ(t.link(LinkLookupLocation::buffer({1, 0}), LinkLookupMode::explicitOnly), "https://old");
}

TEST(LinkDetectionTest, LongWrappedLineIsSearchedAroundThePosition) {
    NullTerminalDelegate d;
    // The scrollback must hold the whole line: 10001 characters on 80 columns need 126 rows, far
    // more than the 50 on screen.
    Terminal t(&d, sizedOptions(80, 50, 1000));
    // 20 characters plus 980 make 1000, so the address runs on over many rows after the one where
    // it starts.
    const std::string url = "https://example.org/" + std::string(980, 'a');
    t.feed(std::string(9000, 'x') + " " + url);
    // The url starts at character 9001: row 112, column 41.
    const auto match =
        t.linkMatch(LinkLookupLocation::buffer({50, 113}), LinkLookupMode::explicitAndImplicit);
    // 9001 = 112 x 80 + 41. The lookup points one row below the start, so the search has to go
    // back as well as forward, without cutting the address at either end.
    ASSERT_TRUE(match);
    EXPECT_EQ(match->text, url);
    EXPECT_EQ(match->rowRanges.front(), (LinkMatch::RowRange{112, {41, 80}}));
}

}  // namespace
}  // namespace ansiloom
