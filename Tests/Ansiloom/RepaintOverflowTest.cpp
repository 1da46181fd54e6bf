/*
 * Plays terminal events against the de-duplication that a resize arms, and checks the state text,
 * the trace lines and the scrollback left behind. Script runs one word per event and compares the
 * state reached, with its own clock in place of real time. Repaint plays a whole frame: old
 * output, an arming resize, home, an erase on each row, the fresh text, then the end of the frame,
 * where the outcome is decided. That order matters, because an event out of turn abandons the
 * frame or turns the state off. The text comparisons are also tested directly on Buffer's static
 * functions.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "Ansiloom/Terminal/Terminal.h"
#include "Ansiloom/Terminal/TerminalDump.h"
#include "Support/SizedTerminal.h"
#include "TestDoubles.h"

namespace ansiloom {
namespace {

// Widens byte by byte, so only ASCII comes out as the same characters; a UTF-8 sequence would turn
// into several wrong ones.
std::u32string u32(std::string_view ascii) { return std::u32string(ascii.begin(), ascii.end()); }

std::unique_ptr<Terminal> makeTerminal(TerminalDelegate& d, int cols, int rows, int scrollback = 200) {
    return testing::makeTerminal(d, cols, rows, scrollback);
}

// Empty pieces are kept: "a::b" gives three pieces and an empty text gives one. Two spaces in a
// row in a script therefore make an empty word, which step() reports as unknown.
std::vector<std::string> split(std::string_view text, char sep) {
    std::vector<std::string> out;
    std::string current;
    for (char c : text) {
        if (c == sep) {
            out.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    // The last piece has no separator after it, so it is added here; without this a script would
    // lose its final word.
    out.push_back(current);
    return out;
}

// Drives one terminal through a script of events, one word each:
//   arm         resize (the width toggles) with the de-duplication armed
//   begin end   a synchronized-output frame begins / ends
//   +S          the clock moves on S seconds
//   print lf    a print run / a line feed reaches the terminal
//   esc osc     an ESC / OSC sequence reaches the terminal
//   sgr         an SGR sequence reaches the terminal
//   csi:F:P:C   a CSI with final F, parameters P (comma list) and collect C
//   el2 el0     the erase-in-line handler performed EL 2 / EL 0 on the cursor row
//   cud         CSI B observed, then the cursor moves down one row
//   row:N       the cursor moves to row N
//   region      a scroll region smaller than the screen
class Script {
public:
    // The lambda reads now_ through this, so a Script must stay at one address for as long as its
    // terminal is used.
    explicit Script(int rows) : t_(makeTerminal(d_, 20, rows)) {
        t_->repaintOverflowClock = [this] { return now_; };
    }

    // State carries over between calls, so a test can run some words, act on terminal() directly
    // and then run more.
    void run(std::string_view script) {
        for (const auto& word : split(script, ' ')) step(word);
    }
    std::string state() const { return t_->repaintOverflowDiagnostics().state; }
    Terminal& terminal() { return *t_; }

private:
    // Tells only the state machine about a CSI. The parser is bypassed, so the cursor stays where
    // it is and no cell changes; steps that need the cursor elsewhere move it themselves.
    void observe(std::uint8_t final, std::vector<std::int64_t> pars, std::string_view collect) {
        t_->buffer().repaintOverflowObserveCSI(final, pars, collect);
    }

    void step(const std::string& w) {
        Buffer& b = t_->buffer();
        if (w == "arm") {
            // Toggling between 20 and 21 columns makes each arm a real change of width, even when
            // a script arms many times over. From any other width it goes to 20.
            t_->resize(t_->cols() == 20 ? 21 : 20, t_->rows(), true);
        } else if (w == "begin" || w == "end") {
            t_->repaintOverflowNoteSynchronizedOutput(w == "begin");
        } else if (w[0] == '+') {
            now_ += std::stod(w.substr(1));
        } else if (w == "print") {
            t_->feed("x");
        } else if (w == "lf") {
            t_->feed("\n");
        } else if (w == "esc") {
            // The literal is in two halves because a hex escape takes every hex digit that
            // follows: "\x1b7" would be read as one character, not as ESC and 7.
            t_->feed(
                "\x1b"
                "7");
        } else if (w == "sgr") {
            t_->feed("\x1b[1;31m");
        } else if (w == "osc") {
            t_->feed("\x1b]0;title\x07");
        } else if (w.starts_with("csi:")) {
            // "csi:h:2026:?" splits into csi, h, 2026 and ?, which gives final 'h', parameters
            // {2026} and collect "?". Without a fourth piece collect is empty.
            const auto parts = split(w, ':');
            std::vector<std::int64_t> pars;
            // std::stoll throws on an empty piece, so a CSI without parameters has to be written
            // with a 0, as in csi:H:0.
            for (const auto& p : split(parts[2], ',')) pars.push_back(std::stoll(p));
            observe(static_cast<std::uint8_t>(parts[1][0]), pars, parts.size() > 3 ? parts[3] : "");
        } else if (w == "el2" || w == "el0") {
            // The CSI is observed first and the erase noted after it, the same order as in
            // Repaint. The cells keep their text, since only the state machine is told.
            observe('K', {w == "el2" ? 2 : 0}, "");
            t_->repaintOverflowNoteEraseInLine(w == "el2" ? 2 : 0, false);
        } else if (w == "cud") {
            observe('B', {0}, "");
            // An erase counts for the row the cursor is on, so without this move the next el2
            // would hit the same row and break the sweep.
            b.setY(b.y() + 1);
        } else if (w.starts_with("row:")) {
            b.setY(std::stoi(w.substr(4)));
        } else if (w == "region") {
            // Rows count from 0, so on four rows the region ends at row 2 and leaves out row 3.
            b.setScrollBottom(t_->rows() - 2);
        } else {
            // A mistyped word fails the test instead of being skipped, which could let a case pass
            // without its event.
            ADD_FAILURE() << "unknown step " << w;
        }
    }

    // Declared before t_ so that it is built first and destroyed last; the terminal is handed this
    // delegate when it is made.
    NullTerminalDelegate d_;
    std::unique_ptr<Terminal> t_;
    // In seconds. Only +S steps move it, so the deadline cases do not depend on how fast the test
    // runs.
    double now_ = 1000;
};

// The observed CSI H does not move the cursor. Scripts that go on with a sweep rely on a fresh
// terminal's cursor being on row 0 already.
constexpr std::string_view home = "arm begin csi:H:1,1";
// Four erases with three moves between them cover rows 0 to 3, so this completes a sweep only on a
// four-row screen.
constexpr std::string_view sweep4 = "el2 cud el2 cud el2 cud el2";

TEST(RepaintOverflowTest, Transitions) {
    struct Case {
        std::string_view name;
        int rows;
        std::string script;
        std::string_view state;
    };
    // Copied into std::string so that the cases can join them to literals with +.
    const std::string h(home);
    const std::string s(sweep4);
    // The number in "sweeping(next: 2)" is the row that must be erased next, counted from 0:
    // erases on rows 0 and 1 leave 2. The erase on the last row turns sweeping into repainting,
    // which is why a one-row screen gets there with a single el2. Before a frame begins, output
    // turns the state off; inside a frame it only skips that frame, whose end arms the state
    // again. Once repainting, drawing no longer matters.
    const Case cases[] = {
        {"armed on resize", 4, "arm", "armed(waitFrameEnd: false)"},
        {"text before any frame gives up", 4, "arm print", "off"},
        {"a line feed before any frame gives up", 4, "arm lf", "off"},
        {"an erase before any frame gives up", 4, "arm el0", "off"},
        {"a frame within the window is watched", 4, "arm +1.9 begin", "candidate(sawCUP: false)"},
        {"a frame after the window gives up", 4, "arm +2.5 begin", "off"},
        {"a frame open at the resize is waited out", 4, "begin arm print lf el2 end",
         "armed(waitFrameEnd: false)"},
        {"the next frame is then watched", 4, "begin arm print end begin", "candidate(sawCUP: false)"},
        {"toggles, colours and moves before home are ignored", 4,
         "arm begin csi:l:25:? csi:h:2026:? csi:m:0 csi:A:1 csi:C:3 csi:H:1,1", "candidate(sawCUP: true)"},
        {"SGR fed before home is ignored", 4, "arm begin sgr csi:H:1,1 sgr", "candidate(sawCUP: true)"},
        {"SGR fed during the sweep abandons the frame", 4, h + " el2 sgr", "skippingFrame"},
        {"bare CSI H is home", 4, "arm begin csi:H:0", "candidate(sawCUP: true)"},
        {"CSI f is home", 4, "arm begin csi:f:0", "candidate(sawCUP: true)"},
        {"CSI 0;0 H is home", 4, "arm begin csi:H:0,0", "candidate(sawCUP: true)"},
        {"CSI 2;1 H abandons the frame", 4, "arm begin csi:H:2,1", "skippingFrame"},
        {"other private CSI abandons the frame", 4, "arm begin csi:h:1049:?", "skippingFrame"},
        {"an erase before home abandons the frame", 4, "arm begin el2", "skippingFrame"},
        {"text before home abandons the frame", 4, "arm begin print", "skippingFrame"},
        {"the sweep reaches the last row", 4, h + " " + s, "repainting"},
        {"the sweep steps with CSI 1 B", 4, h + " el2 csi:B:1 row:1 el2 csi:B:1 row:2 el2 csi:B:1 row:3 el2",
         "repainting"},
        {"half a sweep", 4, h + " el2 cud el2", "sweeping(next: 2)"},
        {"CSI 2 B between erases", 4, h + " el2 csi:B:2", "skippingFrame"},
        {"a line feed instead of CSI B", 4, h + " el2 lf", "skippingFrame"},
        {"rows out of order", 4, h + " el2 row:2 el2", "skippingFrame"},
        {"a scroll region", 4, h + " region el2", "skippingFrame"},
        {"ESC during the sweep", 4, h + " el2 esc", "skippingFrame"},
        {"OSC during the sweep", 4, h + " el2 osc", "skippingFrame"},
        {"a sync toggle during the sweep", 4, h + " el2 csi:l:25:?", "skippingFrame"},
        {"a one-row screen repaints on the first erase", 1, h + " el2", "repainting"},
        {"drawing during the repaint changes nothing", 4, h + " " + s + " print lf esc osc csi:J:2 el0",
         "repainting"},
        {"a skipped frame's end re-arms", 4, "arm begin print end", "armed(waitFrameEnd: false)"},
        {"the re-armed wait still has the deadline", 4, "arm begin print end +3 begin", "off"},
        {"a repaint's frame end finishes", 4, h + " " + s + " end", "off"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Script script(c.rows);
        script.run(c.script);
        EXPECT_EQ(script.state(), c.state);
    }
}

// Covers two ways to off that need no output: going back from the alternate screen to the normal
// one, and an armed resize on a terminal that has no scrollback.
TEST(RepaintOverflowTest, ArmingWithoutScrollbackAndLeavingTheAlternateScreen) {
    Script script(4);
    script.run("arm");
    Terminal& t = script.terminal();
    t.activateAltBuffer(std::nullopt);
    t.resize(25, 4, true);
    EXPECT_EQ(script.state(), "armed(waitFrameEnd: false)") << "the normal screen's state shows and stays";
    t.activateNormalBuffer(true);
    EXPECT_EQ(script.state(), "off");

    // From here the armed resize ends in off at once and does not wait for a frame. Nothing was
    // printed in this test, hence yBase=0 in the trace.
    t.changeScrollback(std::nullopt);
    t.resize(30, 4, true);
    EXPECT_EQ(script.state(), "off");
    EXPECT_EQ(t.repaintOverflowDiagnostics().trace.back(), "armed(waitFrameEnd: false) \u2192 off yBase=0");
}

TEST(RepaintOverflowTest, TraceKeepsTheNewestLines) {
    Script script(4);
    // Each round arms and gives up again, adding to the trace. The rounds must together write at
    // least repaintTraceLimit lines, or the size check below fails.
    for (int i = 0; i < 150; ++i) script.run("arm print");
    const auto trace = script.terminal().repaintOverflowDiagnostics().trace;
    EXPECT_EQ(trace.size(), Buffer::repaintTraceLimit);
    EXPECT_TRUE(trace.back().starts_with("armed(waitFrameEnd: false) \u2192 off ")) << trace.back();
}

// The input goes through a terminal so that real cells are normalized, including the two cells of
// a wide character, which must yield one character. Inputs have to fit in 30 columns, as only row
// 0 is read.
TEST(RepaintOverflowTest, NormalizedText) {
    struct Case {
        std::string_view name;
        std::string input;  // UTF-8, fed to a fresh line
        std::u32string expected;
    };
    const Case cases[] = {
        {"spaces go", "  a b  c ", U"abc"},
        {"box borders go", "\xe2\x94\x82 x \xe2\x94\x9c\xe2\x94\x80\xe2\x94\xa4", U"x"},
        {"a leading plus goes", "+ added", U"added"},
        {"a leading minus goes, once", "--x", U"-x"},
        {"text after an ellipsis goes", "path/to/fi\xe2\x80\xa6le.txt", U"path/to/fi"},
        {"a border-only row is empty", "\xe2\x94\x8c\xe2\x94\x80\xe2\x94\x80\xe2\x94\x90", U""},
        {"rounded corners are not borders", "\xe2\x95\xad\xe2\x95\xae", U"\u256D\u256E"},
        {"a wide character keeps one character", "\xe4\xb8\xad!", U"中!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NullTerminalDelegate d;
        auto t = makeTerminal(d, 30, 2);
        t->feed(c.input);
        EXPECT_EQ(Buffer::repaintNormalizedText(*t->getLine(0)), c.expected);
    }
}

// Containment counts repeats: "aabc" lies in "abcabc", which has two a's, but "aaab" needs three
// and does not. Order is ignored, so the shuffled pair matches with a common prefix of 0.
TEST(RepaintOverflowTest, BlockComparisons) {
    struct Case {
        std::string_view s, t;
        int commonPrefix;
        bool blocksMatch, sContainedInT;
    };
    // The rows sit on both sides of each limit. Twelve equal characters match and eleven do not; a
    // common prefix of 16 is enough for blocks that end differently, and 15 is not. The "xx" pair
    // matches although only the second text is contained in the first.
    const Case cases[] = {
        {"abcdefghijkl", "abcdefghijkl", 12, true, true},
        {"abcdefghijk", "abcdefghijk", 11, false, true},  // below 12 characters never match
        {"abcdefghijklmnop", "lkjihgfedcbaponm", 0, true, true},
        {"xxabcdefghijklmn", "abcdefghijklmn", 0, true, false},
        {"abcdefghijklmnopQ", "abcdefghijklmnopR", 16, true, false},
        {"abcdefghijklmnoQ", "abcdefghijklmnoR", 15, false, false},
        {"aabc", "abcabc", 1, false, true},
        {"aaab", "abcabc", 1, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.s) + " / " + std::string(c.t));
        EXPECT_EQ(Buffer::repaintCommonPrefix(u32(c.s), u32(c.t)), c.commonPrefix);
        EXPECT_EQ(Buffer::repaintBlocksMatch(u32(c.s), u32(c.t)), c.blocksMatch);
        EXPECT_EQ(Buffer::repaintCharsContained(u32(c.s), u32(c.t)), c.sContainedInT);
    }
}

// Old output, then a recognised repaint of `fresh` from the top of the
// screen; returns the last trace line and leaves the terminal for checks.
struct Repaint {
    // Has to outlive the terminal below, so it is declared first.
    NullTerminalDelegate d;
    std::unique_ptr<Terminal> t;

    // The old text is laid out at cols columns and the fresh text at cols + 1, because the arming
    // resize comes between them.
    Repaint(int cols, int rows, int scrollback, const std::string& old, const std::string& fresh,
            const std::function<void(Terminal&)>& beforeFrameEnd = {}) {
        t = makeTerminal(d, cols, rows, scrollback);
        t->feed(old);
        t->resize(cols + 1, rows, true);
        // No test clock is set here, so the frame begins straight after the resize to stay within
        // the allowed time.
        t->repaintOverflowNoteSynchronizedOutput(true);
        Buffer& b = t->buffer();
        b.repaintOverflowObserveCSI('H', std::vector<std::int64_t>{1, 1}, "");
        // Observing CSI 2 K erases nothing, so each row is also blanked by hand, over the new
        // width of cols + 1. Going through all rows from the top completes the sweep.
        for (int row = 0; row < rows; ++row) {
            b.setY(row);
            b.lines()[b.yBase() + row].replaceCells(0, cols + 1, CharData::Null);
            // A wrapped flag left from the old text would mark the row as a continuation of the
            // one above it.
            b.lines()[b.yBase() + row].setIsWrapped(false);
            b.repaintOverflowObserveCSI('K', std::vector<std::int64_t>{2}, "");
            t->repaintOverflowNoteEraseInLine(2, false);
        }
        // The sweep leaves the cursor on the last row; the fresh text has to start at the top.
        b.setY(0);
        b.setX(0);
        t->feed(fresh);
        // Runs while the frame is still open, as the de-duplication looks at the buffer when the
        // frame ends. An empty std::function would throw if called.
        if (beforeFrameEnd) beforeFrameEnd(*t);
        t->repaintOverflowNoteSynchronizedOutput(false);
    }
    std::string lastTrace() const {
        const auto trace = t->repaintOverflowDiagnostics().trace;
        // With fewer than two lines the index would wrap around, so an empty string is returned
        // and the tests' prefix checks fail cleanly.
        return trace.size() < 2 ? "" : trace[trace.size() - 2];  // the last is "repainting -> off"
    }
    std::string history() const { return dumpHistory(*t); }
};

// Puts a line break between rows but none after the last, so callers add "\r\n" when the cursor
// should end up below the text. The first row must not be empty, as a separator is added only once
// there is text.
std::string lines(std::initializer_list<std::string_view> rows) {
    std::string s;
    for (auto r : rows) {
        if (!s.empty()) s += "\r\n";
        s += r;
    }
    return s;
}

// 64 characters, so it takes two rows at 40 columns and also at 41.
const std::string paragraph = "The quick brown fox jumps over the lazy dog near the river bank.";

TEST(RepaintOverflowTest, DedupeOutcomes) {
    struct Case {
        std::string_view name;
        std::string old, fresh;
        std::string_view traceStart;
        // Rows expected above the screen, or -1 to leave them unchecked. Four are "older line",
        // the blank row after it and the first two of the fresh block's six rows; the other four
        // fill the screen.
        int historyAfter;
    };
    const std::string freshBlock = lines({paragraph, "", "> next prompt here", "", "ready"});
    const Case cases[] = {
        {"the same rendering above is deleted", lines({"older line", "", freshBlock}) + "\r\n", freshBlock,
         "deduped(", 4},
        {"a rendering at another width still matches",
         lines({"older line", "", paragraph.substr(0, 30), paragraph.substr(30), "", "> next prompt here", "",
                "ready"}) +
             "\r\n",
         freshBlock, "deduped(", 4},
        {"borders, a leading plus and text after an ellipsis do not count",
         lines({"older line", "", "\xe2\x94\x82 " + paragraph.substr(0, 30) + " \xe2\x94\x82",
                "+" + paragraph.substr(30), "", "> next prompt here\xe2\x80\xa6 more", "", "ready"}) +
             "\r\n",
         freshBlock, "deduped(", 4},
        {"a short first block is not enough", lines({"abcde", "", "other text"}) + "\r\n",
         lines({"abcde", "", "x", "", "y", "", "z"}), "dedupe skipped: first block too short j=", -1},
        {"nothing like it above", lines({"entirely different history", "", "more of it"}) + "\r\n",
         freshBlock, "dedupe: old rendering not found j=", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Repaint r(40, 4, 200, c.old, c.fresh);
        EXPECT_TRUE(r.lastTrace().starts_with(c.traceStart))
            << ::testing::PrintToString(r.t->repaintOverflowDiagnostics().trace);
        if (c.historyAfter >= 0) {
            EXPECT_EQ(r.t->historyLineCount(), c.historyAfter) << r.history();
        }
        EXPECT_EQ(r.t->repaintOverflowDiagnostics().state, "off");
    }
}

// The trace line ends with the first block's text, which shows what was judged too short.
TEST(RepaintOverflowTest, ShortFirstBlockTraceNamesIt) {
    Repaint r(40, 4, 200, "abcde\r\n", lines({"abcde", "", "x", "", "y", "", "z"}));
    const std::string trace = r.lastTrace();
    EXPECT_TRUE(trace.ends_with(" fp=abcde")) << trace;
}

// The old copy's first blocks match but much unrelated output lies between
// it and the new rendering: its end must reappear in the new rendering, and
// it must not be far above.
TEST(RepaintOverflowTest, DistantOldCopyIsLeftAlone) {
    // Without its spaces this still has 19 characters, more than the 12 a block needs to match.
    const std::string footer = "ready line long enough";
    std::string filler;
    for (int i = 0; i < 60; ++i) filler += "filler line number " + std::to_string(i) + "\r\n";
    // This makes 67 rows: paragraph 2, blank, footer, blank, 60 of filler, blank, footer. The
    // filler ends in its own line break, and the one lines() adds makes the blank row before the
    // last footer.
    const std::string old = lines({paragraph, "", footer, "", filler, footer}) + "\r\n";
    struct Case {
        std::string_view name;
        std::string old;
        std::string_view traceStart, traceEnd;
    };
    // With the first text the closing footer is still on screen and is erased by the sweep, so the
    // scrollback ends in filler. Four more line breaks push the footer up into the scrollback: 68
    // rows then lie above a fresh rendering of only 4.
    const Case cases[] = {
        {"its last block is other text", old,
         "dedupe skipped: tail not covered (B=2) x=0 j=", " last=fillerlinenumber0fillerlinenum"},
        {"it ends like the new rendering but lies too far up", old + "\r\n\r\n\r\n\r\n",
         "dedupe skipped: region 68 lines vs render 4 lines (B=2) x=0 j=68", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Repaint r(40, 4, 400, c.old, lines({paragraph, "", footer}));
        EXPECT_TRUE(r.lastTrace().starts_with(c.traceStart)) << r.lastTrace();
        EXPECT_TRUE(r.lastTrace().ends_with(c.traceEnd)) << r.lastTrace();
    }
}

TEST(RepaintOverflowTest, ImagesStopTheDeduplication) {
    const std::string fresh = lines({paragraph, "", "ready", "", "more"});
    // Old and fresh text are the same, so the image attached before the frame ends is what stops
    // the deletion.
    Repaint r(40, 4, 200, fresh + "\r\n", fresh,
              [](Terminal& t) { t.buffer().attachImage(std::make_shared<testing::FakeImage>(), 0); });
    EXPECT_EQ(r.lastTrace(), "dedupe skipped: images");
}

// The render start used to be held as a line object. On a full ring that
// object is recycled as a new bottom line and can scroll back up into the
// scrollback, where it was taken for the render start and the wrong lines
// were deleted. It is now found by identity only while it is still in the
// ring.
TEST(RepaintOverflowTest, RecycledRenderStartIsNotFound) {
    // Four screen rows and six of scrollback hold ten lines. The fresh text writes 15, so the line
    // the rendering began on has left the ring by the end of the frame.
    std::string tall;
    for (int i = 0; i < 14; ++i) tall += paragraph.substr(0, 20) + " row " + std::to_string(i) + "\r\n";
    Repaint r(40, 4, 6, tall, tall + "end");
    EXPECT_EQ(r.lastTrace(), "dedupe skipped: render start not found");
}

// Deleting scrollback on a fuzzy match leaves a record in the engine log.
TEST(RepaintOverflowTest, DeletionIsLogged) {
    // Must exist before the Repaint, whose constructor already ends the frame and so does the
    // deletion that is logged.
    testing::LogCapture log;
    const std::string freshBlock = lines({paragraph, "", "ready now"});
    Repaint r(40, 4, 200, freshBlock + "\r\n", freshBlock);
    ASSERT_TRUE(r.lastTrace().starts_with("deduped(")) << r.lastTrace();
    // One deletion writes exactly one log line. The assertion also guards the index below.
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_NE(log.lines[0].find(r.lastTrace()), std::string::npos);
}

}  // namespace
}  // namespace ansiloom
