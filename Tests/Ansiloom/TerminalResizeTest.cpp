#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "Ansiloom/Terminal/Terminal.h"
#include "Ansiloom/Terminal/TerminalDump.h"
#include "Support/SizedTerminal.h"

namespace ansiloom {
namespace {

std::unique_ptr<Terminal> makeTerminal(TerminalDelegate& d, int cols, int rows, int scrollback = 100) {
    return testing::makeTerminal(d, cols, rows, scrollback);
}

std::string letters(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += static_cast<char>('a' + i % 26);
    return s;
}

// Every logical line of the normal buffer (rows joined by their wrapped
// flag), trailing blanks dropped; blank logical lines are left out.
std::vector<std::string> logicalLines(Terminal& t) {
    std::vector<std::string> out;
    auto& ring = t.normalBuffer().lines();
    std::string current;
    for (int i = 0; i < ring.count(); ++i) {
        if (i > 0 && !ring[i].isWrapped()) {
            if (!current.empty()) out.push_back(current);
            current.clear();
        }
        current += ring[i].translateToString(true);
        // Wide fillers and gap cells read as spaces inside a joined line.
        while (!current.empty() && current.back() == ' ') current.pop_back();
    }
    if (!current.empty()) out.push_back(current);
    for (auto& line : out) {
        std::string squeezed;
        for (char c : line)
            if (c != ' ' && c != '\0') squeezed += c;
        line = squeezed;
    }
    return out;
}

// The text of the cursor's logical line up to the cursor, without blanks.
std::string textBeforeCursor(Terminal& t) {
    Buffer& b = t.normalBuffer();
    auto& ring = b.lines();
    int row = b.yBase() + b.y();
    int first = row;
    while (first > 0 && ring[first].isWrapped()) --first;
    std::string s;
    for (int i = first; i < row; ++i) s += ring[i].translateToString(true);
    s += ring[row].translateToString(false, 0, std::min(b.x(), ring[row].count()));
    std::string squeezed;
    for (char c : s)
        if (c != ' ') squeezed += c;
    return squeezed;
}

TEST(TerminalResizeTest, SizeLimitsAndNoOps) {
    NullTerminalDelegate d;
    auto t = makeTerminal(d, 10, 4);
    t->resize(1, 0);
    EXPECT_EQ(t->cols(), 2);
    EXPECT_EQ(t->rows(), 1);
    EXPECT_EQ(t->options().cols, 2);
    EXPECT_EQ(t->normalBuffer().lines().count(), 1 + 0 + t->normalBuffer().yBase());

    t->resize(10, 4);
    t->clearUpdateRange();
    t->modes.deccolmMode = true;
    t->resize(10, 4, true);
    EXPECT_FALSE(t->modes.deccolmMode);
    EXPECT_FALSE(t->getUpdateRange()) << "a resize to the current size marks nothing dirty";
    EXPECT_EQ(t->repaintOverflowDiagnostics().state, "off");

    t->resize(12, 4);
    EXPECT_EQ(t->getUpdateRange(), (RowRange{0, 3}));
}

// The logical line holding the cursor is re-wrapped with the rest; it used to
// be skipped and then cut at the new right edge.
TEST(TerminalResizeTest, CursorLineIsReflowedAndTheCursorKeepsItsCell) {
    struct Case {
        std::string_view name;
        std::string text;
        int cursorCol;  // -1: where printing left it
        int fromCols, toCols;
        int expectedX, expectedY;
    };
    const Case cases[] = {
        {"narrow, cursor after the text", letters(100), -1, 40, 30, 10, 3},
        {"narrow, cursor inside the line", letters(100), 5, 40, 30, 25, 2},
        {"narrow, blanks typed before the cursor stay", letters(70) + "   ", -1, 40, 30, 13, 2},
        {"widen, cursor after the text", letters(100), -1, 40, 80, 20, 1},
        {"widen, cursor inside the last row", letters(100), 5, 40, 80, 85 - 80, 1},
        {"widen, pending wrap after a full row", letters(80), -1, 40, 50, 30, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NullTerminalDelegate d;
        auto t = makeTerminal(d, c.fromCols, 6);
        t->feed(c.text);
        if (c.cursorCol >= 0) t->buffer().setX(c.cursorCol);
        const std::string before = textBeforeCursor(*t);
        const auto linesBefore = logicalLines(*t);
        t->resize(c.toCols, 6);
        EXPECT_EQ(logicalLines(*t), linesBefore);
        EXPECT_EQ(t->buffer().x(), c.expectedX);
        EXPECT_EQ(t->buffer().y(), c.expectedY);
        EXPECT_EQ(textBeforeCursor(*t), before);
    }
}

TEST(TerminalResizeTest, SavedCursorRowKeepsItsDistance) {
    NullTerminalDelegate d;
    auto t = makeTerminal(d, 20, 5);
    t->feed("a\r\nb\r\nc\r\nd\r\ne\r\nf");  // cursor on the bottom row, one line in scrollback
    t->buffer().savedY = 1;
    t->resize(20, 8);  // the scrollback line comes down: cursor row 4 -> 5
    EXPECT_EQ(t->buffer().y(), 5);
    EXPECT_EQ(t->buffer().savedY, 2);
}

TEST(TerminalResizeTest, ChangeScrollback) {
    struct Case {
        std::string_view name;
        std::optional<int> scrollback;
        int expectedLines;
        int expectedOption;
        bool reflowsAfterwards;
    };
    const Case cases[] = {
        {"fewer lines trims the oldest", 3, 4 + 3, 3, true},
        {"none keeps only the screen and stops reflow", std::nullopt, 4, 0, false},
        {"zero keeps only the screen but still reflows", 0, 4, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NullTerminalDelegate d;
        auto t = makeTerminal(d, 20, 4);
        for (int i = 0; i < 12; ++i) t->feed("line " + std::to_string(i) + "\r\n");
        t->feed(letters(30));
        t->changeScrollback(c.scrollback);
        EXPECT_EQ(t->normalBuffer().lines().count(), c.expectedLines);
        EXPECT_EQ(t->options().scrollback, c.expectedOption);
        EXPECT_EQ(t->normalBuffer().isReflowEnabled(), c.reflowsAfterwards);
        t->resize(10, 4);
        // Without reflow the rows keep their cells; with it they are cut to 10.
        EXPECT_EQ(t->normalBuffer().lines()[t->normalBuffer().lines().count() - 2].count(),
                  c.reflowsAfterwards ? 10 : 20);
    }
}

TEST(TerminalResizeTest, ArmingFollowsTheActiveScreenAndTheOpenFrame) {
    struct Case {
        std::string_view name;
        bool alternate, frameOpen;
        std::string_view state;
    };
    const Case cases[] = {
        {"normal screen", false, false, "armed(waitFrameEnd: false)"},
        {"normal screen during a frame", false, true, "armed(waitFrameEnd: true)"},
        {"alternate screen arms nothing", true, false, "off"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NullTerminalDelegate d;
        auto t = makeTerminal(d, 20, 4);
        double now = 100;
        t->repaintOverflowClock = [&] { return now; };
        if (c.frameOpen) t->repaintOverflowNoteSynchronizedOutput(true);
        if (c.alternate) t->activateAltBuffer(std::nullopt);
        t->resize(30, 4, true);
        EXPECT_EQ(t->repaintOverflowDiagnostics().state, c.state);
        if (!c.alternate) {
            EXPECT_EQ(t->normalBuffer().repaintDeadline, 102.0);
        }
    }
}

// Random text and random resizes: the buffer stays coherent after every step
// and, as long as no line leaves the ring, no logical line changes its text.
TEST(TerminalResizeTest, RandomResizesKeepTheBufferCoherent) {
    for (std::uint32_t seed = 1; seed <= 60; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        auto pick = [&](int lo, int hi) {
            return lo + static_cast<int>(random() % static_cast<unsigned>(hi - lo + 1));
        };
        NullTerminalDelegate d;
        auto t = makeTerminal(d, pick(2, 60), pick(1, 12), pick(0, 1) ? pick(0, 30) : 200);
        for (int step = 0; step < 30; ++step) {
            std::string text;
            const int pieces = pick(0, 6);
            for (int p = 0; p < pieces; ++p) {
                const int kind = pick(0, 9);
                if (kind < 6)
                    text += letters(pick(1, 90));
                else if (kind < 8)
                    text += "\r\n";
                else if (kind == 8)
                    text += "\xe4\xb8\xad\xe6\x96\x87";  // two wide characters
                else
                    text += "  ";
            }
            t->feed(text);
            Buffer& b = t->normalBuffer();
            const auto before = logicalLines(*t);
            const auto trimmedBefore = b.totalLinesTrimmed();
            const int cols = pick(2, 60);
            const int rows = pick(1, 12);
            const bool sameSize = cols == t->cols() && rows == t->rows();
            SCOPED_TRACE("resize " + std::to_string(t->cols()) + "x" + std::to_string(t->rows()) + " -> " +
                         std::to_string(cols) + "x" + std::to_string(rows));
            t->resize(cols, rows);

            ASSERT_LE(0, b.yDisp());
            ASSERT_LE(b.yDisp(), b.yBase());
            ASSERT_LE(b.lines().count(), b.lines().maxLength());
            ASSERT_LE(b.yBase() + rows, b.lines().count());
            ASSERT_GE(b.y(), 0);
            ASSERT_LT(b.y(), rows);
            ASSERT_GE(b.x(), 0);
            // A resize to the same size keeps a pending wrap (x == cols).
            ASSERT_LE(b.x(), sameSize ? cols : cols - 1);
            if (b.totalLinesTrimmed() == trimmedBefore) {
                EXPECT_EQ(logicalLines(*t), before);
            }
        }
    }
}

// Re-wrapping a full ring drops its oldest rows, and kept rows are built in
// the blocks of rows that leave. What stays is the newest part of the text
// wherever the cut falls: inside a logical line, in one longer than the
// ring, or past the ring's wrap-around point.
TEST(TerminalResizeTest, AFullRingKeepsTheNewestText) {
    auto joined = [](const std::vector<std::string>& lines) {
        std::string s;
        for (const auto& line : lines) s += line + "\n";
        return s;
    };
    for (std::uint32_t seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        auto pick = [&](int lo, int hi) {
            return lo + static_cast<int>(random() % static_cast<unsigned>(hi - lo + 1));
        };
        NullTerminalDelegate d;
        auto t = makeTerminal(d, pick(8, 40), pick(2, 8), pick(4, 40));
        std::string text;
        while (text.size() < 4000) {
            const int kind = pick(0, 5);
            if (kind < 3)
                text += letters(pick(1, 400));
            else if (kind == 3)
                text += "\r\n";
            else if (kind == 4)
                text += "\xe4\xb8\xad\xe6\x96\x87";  // two wide characters
            else
                text += "e\xcc\x81";
        }
        t->feed(text);
        for (int step = 0; step < 6; ++step) {
            const std::string before = joined(logicalLines(*t));
            const std::string cursorBefore = textBeforeCursor(*t);
            const int cols = pick(2, 60);
            SCOPED_TRACE("resize " + std::to_string(t->cols()) + " -> " + std::to_string(cols));
            t->resize(cols, t->rows());
            const std::string after = joined(logicalLines(*t));
            EXPECT_TRUE(before.ends_with(after)) << after;
            EXPECT_TRUE(cursorBefore.ends_with(textBeforeCursor(*t)));
        }
    }
}

}  // namespace
}  // namespace ansiloom

namespace ansiloom {
namespace {

// Found by fuzzing: wide characters that fill a narrow group's last row
// exactly made widening write one row past the group. Every short mix of
// narrow, wide and combined characters is widened from every tiny width.
TEST(TerminalResizeTest, WideningNarrowRowsOfWideCharactersKeepsTheText) {
    const std::string pieces[] = {"a", "\xe4\xb8\xad", "e\xcc\x81"};
    for (int length = 1; length <= 5; ++length) {
        int combinations = 1;
        for (int i = 0; i < length; ++i) combinations *= 3;
        for (int n = 0; n < combinations; ++n) {
            std::string text;
            for (int i = 0, k = n; i < length; ++i, k /= 3) text += pieces[k % 3];
            for (int fromCols = 2; fromCols <= 3; ++fromCols) {
                for (int toCols = fromCols + 1; toCols <= fromCols + 3; ++toCols) {
                    SCOPED_TRACE(text + " " + std::to_string(fromCols) + "->" + std::to_string(toCols));
                    NullTerminalDelegate d;
                    auto t = makeTerminal(d, fromCols, 4);
                    t->feed(text);
                    const auto before = logicalLines(*t);
                    t->resize(toCols, 4);
                    EXPECT_EQ(logicalLines(*t), before);
                    EXPECT_LT(t->buffer().x(), toCols + 1);
                    EXPECT_LT(t->buffer().y(), 4);
                }
            }
        }
    }
}

}  // namespace
}  // namespace ansiloom
