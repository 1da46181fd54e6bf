// The typed run before the cursor found on the grid: counts in UTF-16 units,
// blanks skipped, soft wraps, hard line ends, filler cells and the cases that
// must answer nothing.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "Ansiloom/Selection/MendletGridSlice.h"
#include "Support/SizedTerminal.h"

namespace ansiloom {
namespace {

// "text|row:start-end ...|exact|wide", or "none".
std::string describe(const std::optional<MendletGridSlice>& s) {
    if (!s) return "none";
    // Segments are printed in the order the slice holds them, topmost row first, and the end
    // column is one past the last cell: "ab" typed after "$ " reads 0:2-4.
    std::string out = s->text + "|";
    for (std::size_t i = 0; i < s->segments.size(); ++i) {
        const auto& seg = s->segments[i];
        if (i) out += ' ';
        out += std::to_string(seg.row) + ":" + std::to_string(seg.cols.start) + "-" + std::to_string(seg.cols.end);
    }
    out += s->exact ? "|exact" : "|inexact";
    out += s->sawWide ? "|wide" : "|narrow";
    return out;
}

TEST(MendletGridSlice, Walks) {
    struct Case {
        std::string_view name;
        int cols;
        std::string input;
        int count, skip;
        // Passed as the last argument. When true, a hard line end between two rows of text counts
        // as one space: "ab", the break and "cd" make five units, and the result is marked inexact
        // because no cell holds that space.
        bool synthetic;
        std::string expected;
        // Optional step for state that input alone does not set up. The empty default lets the
        // other rows of the table leave it out.
        std::function<void(Terminal&)> prepare = {};
    };
    // Fills rows 0 to 15 at ten columns, so five more letters end on row 16. A count of 155 takes
    // those five and fifteen full rows, sixteen in all; 165 would need row 0 as well, a
    // seventeenth, and gets nothing.
    const std::string rows16(160, 'a');
    // Units and columns are counted apart. "9" and U+4E2D are two units but cover three columns:
    // the wide character does not fit in column 9, so it starts the next row and the segments are
    // 8-9 and 0-2.
    const Case cases[] = {
        {"two typed letters after a prompt", 20, "$ ab", 2, 0, false, "ab|0:2-4|exact|narrow"},
        {"the whole prompt line", 20, "$ ab", 4, 0, false, "$ ab|0:0-4|exact|narrow"},
        {"more than the row holds", 20, "ab", 3, 0, false, "none"},
        {"emoji counts two units", 20, "x\U0001F600", 3, 0, false, "x\U0001F600|0:0-3|exact|wide"},
        {"count ends inside an emoji", 20, "x\U0001F600", 1, 0, false, "none"},
        {"skip a trailing space", 20, "ab ", 2, 1, false, "ab|0:0-2|exact|narrow"},
        {"skip an empty cell", 20, "ab\x1b[C", 2, 1, false, "ab|0:0-2|exact|narrow"},
        {"skip a no-break space", 20, "ab\u00A0", 2, 1, false, "ab|0:0-2|exact|narrow"},
        {"skip a letter", 20, "abc", 2, 1, false, "none"},
        {"soft wrap, topmost first", 10, "xxxxxxxxabcd", 4, 0, false, "abcd|0:8-10 1:0-2|exact|narrow"},
        {"hard line end refused", 10, "ab\r\ncd", 5, 0, false, "none"},
        {"hard line end as one space", 10, "ab\r\ncd", 5, 0, true, "ab cd|0:0-2 1:0-2|inexact|narrow"},
        {"hard line end over a blank row", 10, "\r\ncd", 3, 0, true, "none"},
        {"hard line end while skipping", 10, "ab\r\n", 2, 1, true, "none"},
        {"sixteen rows", 10, rows16 + "aaaaa", 155, 0, false, std::string(155, 'a') + "|" + [] {
             std::string s = "1:0-10";
             for (int r = 2; r <= 15; ++r) s += " " + std::to_string(r) + ":0-10";
             return s + " 16:0-5";
         }() + "|exact|narrow"},
        {"a seventeenth row", 10, rows16 + "aaaaa", 165, 0, false, "none"},
        {"wide character that did not fit", 10, "123456789\u4E2D", 2, 0, false, "9\u4E2D|0:8-9 1:0-2|inexact|wide"},
        {"cursor on the right half of a wide character", 10, "ab\u4E2D\x1b[D", 1, 0, false, "none"},
        {"double-width row", 10, "\x1b#6ab", 2, 0, false, "none"},
        {"left and right margins", 10, "\x1b[?69h\x1b[2;8sab", 2, 0, false, "none"},
        {"zero count", 10, "ab", 0, 0, false, "none"},
        {"negative skip", 10, "ab", 1, -1, false, "none"},
        {"scrolled back", 10, std::string(20, '\n') + "ab", 2, 0, false, "none",
         [](Terminal& t) { t.buffer().setYDisp(0); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the terminal so that it is destroyed after it.
        NullTerminalDelegate d;
        auto t = testing::makeTerminal(d, c.cols, 20, 100);
        t->feed(c.input);
        // Runs after the feed, so it acts on the finished grid. The check matters because calling
        // an empty std::function throws.
        if (c.prepare) c.prepare(*t);
        EXPECT_EQ(describe(mendletGridSlice(*t, c.count, c.skip, c.synthetic)), c.expected);
    }
}

}  // namespace
}  // namespace ansiloom
