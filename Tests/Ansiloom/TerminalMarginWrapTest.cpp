// Margins, wrap-around, reverse wrap-around, soft reset and origin mode
// where they meet. Every expected screen and reply was read from xterm 379
// (10x4, the same bytes, then "X" printed at the cursor).

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "Ansiloom/Terminal/Terminal.h"
#include "Ansiloom/Terminal/TerminalDump.h"
#include "QueryDelegate.h"
#include "Support/SizedTerminal.h"

namespace ansiloom {
namespace {

using testing::feedChunked;
using testing::sizedOptions;

struct MarginCase {
    std::string_view name;
    // An owned string, since several inputs are joined from margins at start-up and a view would
    // outlive the temporary.
    std::string input;         // may hold its own queries
    std::string_view replies;  // the input's replies, then the cursor report
    // A row begins with " |", or with "+|" when text wrapped onto it from the row above; trailing
    // blanks are left out.
    std::string_view screen;   // the rows after "X" is printed at the cursor
};

// Margins at columns 3..8 (1-based), with autowrap off.
const std::string margins = "\x1b[?69h\x1b[3;8s";
// Relies on margins being defined above it: globals in one file are initialised from top to
// bottom, and the table below uses both.
const std::string awmOffMargins = "\x1b[?7l" + margins;

// In the first case text starts at column 6, so A, B and C fill columns 6 to 8 and D, E and F each
// overwrite column 8; the X then replaces F. Under origin mode the report counts from the margins:
// the CUF case ends at screen column 8, which is 8 - 3 + 1 = 6 in the reply.
const MarginCase marginCases[] = {
    {"autowrap off: text past the right margin keeps the cursor on it", awmOffMargins + "\x1b[1;6HABCDEF", "\x1b[1;8R",
     " |     ABX\n |\n |\n |\n"},
    {"autowrap off: a run ending on the right margin leaves the cursor on it", awmOffMargins + "\x1b[1;6HABC",
     "\x1b[1;8R", " |     ABX\n |\n |\n |\n"},
    {"autowrap off: BS after the margin was reached steps off it", awmOffMargins + "\x1b[1;6HABCDEF\b", "\x1b[1;7R",
     " |     AXF\n |\n |\n |\n"},
    {"autowrap off: CUB after the margin was reached steps off it", awmOffMargins + "\x1b[1;6HABCDEF\x1b[D",
     "\x1b[1;7R", " |     AXF\n |\n |\n |\n"},
    {"autowrap off: a wide character that does not fit is dropped", awmOffMargins + "\x1b[1;6HAB\xe4\xb8\x80",
     "\x1b[1;8R", " |     ABX\n |\n |\n |\n"},
    {"autowrap off: margins over the whole width behave as none", "\x1b[?7l\x1b[?69h\x1b[1;10s\x1b[1;8HABCDEF",
     "\x1b[1;10R", " |       ABX\n |\n |\n |\n"},
    {"autowrap off without margins", "\x1b[?7l\x1b[1;8HABCDEF", "\x1b[1;10R", " |       ABX\n |\n |\n |\n"},
    {"DECSTR ends left/right margin mode", margins + "\x1b[!p\x1b[?69$p", "\x1b[?69;2$y\x1b[1;1R", " |X\n |\n |\n |\n"},
    {"after DECSTR text spans the whole width", margins + "\x1b[!p\x1b[1;7HABCDEF", "\x1b[2;3R",
     " |      ABCD\n+|EFX\n |\n |\n"},
    {"after DECSTR CSI s saves the cursor again", margins + "\x1b[!p\x1b[2;2H\x1b[s\x1b[1;1H\x1b[u", "\x1b[2;2R",
     " |\n | X\n |\n |\n"},

    {"reverse wrap: BS at column 0 goes to the row above", "\x1b[?45h\x1b[2;1H\b", "\x1b[1;10R",
     " |         X\n |\n |\n |\n"},
    {"reverse wrap: BS at the top left goes to the bottom right", "\x1b[?45h\x1b[1;1H\b", "\x1b[4;10R",
     " |\n |\n |\n |         X\n"},
    {"reverse wrap: BS at the region's top goes to its bottom right", "\x1b[?45h\x1b[2;4r\x1b[2;1H\b", "\x1b[4;10R",
     " |\n |\n |\n |         X\n"},
    {"reverse wrap: BS at the left margin goes to the right margin above", "\x1b[?45h" + margins + "\x1b[2;3H\b",
     "\x1b[1;8R", " |       X\n |\n |\n |\n"},
    {"reverse wrap with autowrap turned off: BS from the pending wrap", "\x1b[?45h0123456789\x1b[?7l\b", "\x1b[1;9R",
     " |01234567X9\n |\n |\n |\n"},
    {"reverse wrap with autowrap off: BS at column 0 stays", "\x1b[?45h\x1b[?7l\x1b[3;1H\b", "\x1b[3;1R",
     " |\n |\n |X\n |\n"},

    {"origin mode: CUP counts from the region's top and the left margin",
     margins + "\x1b[2;3r\x1b[?6h\x1b[4;4H\x1b[1;1H", "\x1b[1;1R", " |\n |  X\n |\n |\n"},
    {"origin mode: DECSTBM homes to the margins", margins + "\x1b[?6h\x1b[2;3r", "\x1b[1;1R", " |\n |  X\n |\n |\n"},
    {"origin mode: CHA counts from the left margin", margins + "\x1b[?6h\x1b[1;1H\x1b[5G", "\x1b[1;5R",
     " |      X\n |\n |\n |\n"},
    {"origin mode: CUF stops at the right margin", margins + "\x1b[?6h\x1b[1;1H\x1b[99C", "\x1b[1;6R",
     " |       X\n |\n |\n |\n"},
    {"origin mode: CUB stops at the left margin", margins + "\x1b[?6h\x1b[1;4H\x1b[99D", "\x1b[1;1R",
     " |  X\n |\n |\n |\n"},
    {"origin mode: text wraps within the margins", margins + "\x1b[?6h\x1b[1;1HABCDEFGH", "\x1b[2;3R",
     " |  ABCDEF\n+|  GHX\n |\n |\n"},
};

TEST(TerminalMarginWrapTest, MatchesTheReferenceTerminal) {
    // One byte at a time splits each escape sequence across feeds, so the parser has to keep its
    // state between them; 4096 is longer than every input and gives a single feed.
    for (const std::size_t chunk : {std::size_t{1}, std::size_t{4096}}) {
        for (const auto& c : marginCases) {
            SCOPED_TRACE(std::string(c.name) + (chunk == 1 ? " (byte by byte)" : ""));
            QueryDelegate d;
            Terminal t(&d, sizedOptions(10, 4));
            feedChunked(t, c.input, chunk);
            // Asked before the X is printed, because printing moves the cursor. A reply to a query
            // inside the input comes first in the same string, as in the first DECSTR case.
            t.feed("\x1b[6n");
            EXPECT_EQ(sentText(d), c.replies);
            // The report alone cannot tell a cursor resting on the margin from one with a wrap
            // pending there; the X can, as a pending wrap would put it on the next row.
            t.feed("X");
            const std::string screen = dumpScreen(t);
            // Drops the first line of the dump, which the expected rows do not include.
            EXPECT_EQ(screen.substr(screen.find('\n') + 1), c.screen);
        }
    }
}

}  // namespace
}  // namespace ansiloom
