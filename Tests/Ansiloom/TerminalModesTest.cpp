/*
 * Feeds escape sequences to a small terminal and checks what they do to its modes, screens,
 * cursor, scroll region and width. Results are read from the text dump of the modes, from members
 * of the terminal and its buffers, and from a delegate that records calls and replies, whose
 * record is often cleared first to keep earlier calls out of the comparison. Table cases each get
 * a new terminal, so no mode carries over. The last tests cover synchronized output, where a fake
 * scheduler or a fake clock replaces real waiting.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "Ansiloom/Terminal/Terminal.h"
#include "Ansiloom/Terminal/TerminalDump.h"
#include "QueryDelegate.h"
#include "Support/SizedTerminal.h"

namespace ansiloom {
namespace {

using testing::sizedOptions;

// The "name value" line of the modes view.
std::string modeLine(Terminal& t, std::string_view name) {
    const std::string all = dumpModes(t);
    // The added space keeps a name from matching a longer one that starts with it.
    const std::string key = std::string(name) + " ";
    for (std::size_t at = 0; at < all.size();) {
        const std::size_t end = all.find('\n', at);
        const std::string line = all.substr(at, end - at);
        if (line.starts_with(key)) return line;
        at = end + 1;
    }
    return "missing " + std::string(name);
}

TEST(TerminalModesTest, SetAndResetModes) {
    struct Case {
        std::string_view name;
        std::string_view input;
        std::string_view line;
    };
    // The first two cases reset both modes before setting them, so that the yes is a change. In
    // the case that resets title modes, 0 to 3 are set, then 1 is reset and 7 matches none of the
    // four, which leaves yes,no,yes,yes.
    const Case cases[] = {
        {"two DEC modes at once", "\x1b[?1;7l\x1b[?1;7h", "applicationCursor yes"},
        {"two DEC modes at once, second", "\x1b[?1;7l\x1b[?1;7h", "wraparound yes"},
        {"wraparound off", "\x1b[?7l", "wraparound no"},
        {"two ANSI modes at once", "\x1b[4;20h", "insertMode yes"},
        {"two ANSI modes at once, second", "\x1b[4;20h", "lineFeedMode yes"},
        {"SRM reset", "\x1b[12l", "sendReceiveMode no"},
        {"KAM", "\x1b[2h", "keyboardActionMode yes"},
        {"an ANSI number with ? is a DEC mode", "\x1b[?4h", "insertMode no"},
        {"reverse wraparound needs wraparound", "\x1b[?7l\x1b[?45h", "reverseWraparound no"},
        {"reverse wraparound with wraparound", "\x1b[?45h", "reverseWraparound yes"},
        {"reverse wraparound reset", "\x1b[?45h\x1b[?45l", "reverseWraparound no"},
        {"origin mode", "\x1b[?6h", "originMode yes"},
        {"margin mode", "\x1b[?69h", "marginMode yes"},
        {"keypad", "\x1b[?66h", "applicationKeypad yes"},
        {"DECKPAM and DECKPNM", "\x1b=\x1b>", "applicationKeypad no"},
        {"cursor blink", "\x1b[?12h", "cursorBlink yes"},
        {"hide cursor", "\x1b[?25l", "cursorHidden yes"},
        {"any-event mouse", "\x1b[?1003h", "mouseMode anyEvent"},
        {"resetting another mouse mode still turns it off", "\x1b[?1003h\x1b[?1000l", "mouseMode off"},
        {"SGR pixel encoding", "\x1b[?1016h", "mouseProtocol sgrPixel"},
        {"encoding reset goes to x10", "\x1b[?1006h\x1b[?1015l", "mouseProtocol x10"},
        {"bracketed paste", "\x1b[?2004h", "bracketedPasteMode yes"},
        {"focus reports", "\x1b[?1004h", "sendFocus yes"},
        {"smooth scroll", "\x1b[?4h", "smoothScroll yes"},
        {"alternate screen 47", "\x1b[?47h", "alternateScreen yes"},
        {"alternate screen 1047 and back", "\x1b[?1047h\x1b[?1047l", "alternateScreen no"},
        {"title modes set", "\x1b[>0;3t", "titleModes yes,no,no,yes"},
        {"title modes reset", "\x1b[>0;1;2;3t\x1b[>1;7T", "titleModes yes,no,yes,yes"},
        {"unknown SM intermediate changes nothing", "\x1b[>4h", "insertMode no"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NullTerminalDelegate d;
        Terminal t(&d, sizedOptions(20, 5));
        t.feed(c.input);
        EXPECT_EQ(modeLine(t, c.line.substr(0, c.line.find(' '))), c.line);
    }
}

TEST(TerminalModesTest, ModesReachTheBuffers) {
    NullTerminalDelegate d;
    Terminal t(&d, sizedOptions(20, 5));
    // Sent while the normal screen is showing, so the alternate buffer has to be told as well. The
    // last one is a reset, so a false has to arrive too.
    t.feed("\x1b[4h\x1b[?69h\x1b[?7l");
    for (Buffer* b : {&t.normalBuffer(), &t.altBuffer()}) {
        EXPECT_TRUE(b->insertMode);
        EXPECT_TRUE(b->marginMode);
        EXPECT_FALSE(b->wraparound);
    }
}

TEST(TerminalModesTest, ScreenSwitches) {
    struct Case {
        std::string_view name;
        std::string_view input;
        std::string_view trace;
    };
    // The trace is exact, including order: a hidden cursor is shown before the buffer is
    // activated, and in the second case no cursor call appears because the cursor was not hidden.
    const Case cases[] = {
        {"1049 shows a hidden cursor", "\x1b[?25l\x1b[?1049h", "hideCursor\nshowCursor\nbufferActivated\n"},
        {"leaving tells the delegate too", "\x1b[?1049h\x1b[?1049l", "bufferActivated\nbufferActivated\n"},
        {"47 reset", "\x1b[?47h\x1b[?25l\x1b[?47l", "bufferActivated\nhideCursor\nshowCursor\nbufferActivated\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QueryDelegate d;
        Terminal t(&d, sizedOptions(20, 5));
        d.calls.clear();
        t.feed(c.input);
        EXPECT_EQ(d.trace(), c.trace);
    }
}

TEST(TerminalModesTest, AlternateScreenKeepsTheNormalScreenAndCursor) {
    struct Case {
        std::string_view name;
        std::string_view mode;
        std::string_view altText;  // what the alternate screen shows when entered again
        int x;                     // cursor column after leaving
    };
    // Writing abc leaves the cursor at column 3, and the switch keeps it there, so xy lands in
    // columns 3 and 4 and the cursor moves to 5. Leaving with 1049 goes back to 3; the other two
    // stay at 5. Of the three, 47 alone keeps the alternate text, which is three blanks and xy.
    const Case cases[] = {
        {"1049 restores the cursor and clears", "1049", "", 3},
        {"1047 clears but keeps the cursor", "1047", "", 5},
        {"47 keeps both", "47", "   xy", 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NullTerminalDelegate d;
        Terminal t(&d, sizedOptions(20, 5));
        const std::string on = "\x1b[?" + std::string(c.mode) + "h";
        const std::string off = "\x1b[?" + std::string(c.mode) + "l";
        t.feed("abc" + on + "xy" + off);
        EXPECT_EQ(lineText(t, *t.getLine(0)), "abc");
        EXPECT_EQ(t.buffer().x(), c.x);
        t.feed(on);
        EXPECT_EQ(lineText(t, *t.getLine(0)), c.altText);
    }
}

// Column switching is off until a program turns it on, so the DECCOLM in
// terminfo's reset and init strings (`reset`, `tput init`, `tset`) and in a
// DECSET storm leaves the width alone; a reset turns it off again.
TEST(TerminalModesTest, ColumnSwitchingIsOffUntilAProgramAllowsIt) {
    struct Case {
        std::string_view name;
        std::string_view input;
        int cols;
        bool allowed;  // afterwards
    };
    // The width of 89 is neither 80 nor 132, so a switch in either direction would show.
    // Parameters act from left to right: in the storm, 3 is ignored because switching is still
    // off, and 40 allows it afterwards, giving 89 columns and true.
    const Case cases[] = {
        {"DECCOLM on a fresh terminal", "\x1b[?3h", 89, false},
        {"reset's strings (rs1, rs2)", "\033c\x1b]104\x07\x1b[!p\x1b[?3;4l\x1b[4l\x1b>", 89, false},
        {"tput init (is2)", "\x1b[!p\x1b[?3;4l\x1b[4l\x1b>", 89, false},
        {"a DECSET storm names 3 before 40", "\x1b[?1;3;4;5;6;7;9;12;25;40;45;1000;2004h", 89, true},
        {"RIS turns switching off again", "\x1b[?40h\033c\x1b[?3h", 89, false},
        {"allowed, DECCOLM switches", "\x1b[?40h\x1b[?3h", 132, true},
        {"DECSTR leaves switching allowed", "\x1b[?40h\x1b[!p\x1b[?3h", 132, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QueryDelegate d;
        Terminal t(&d, sizedOptions(89, 28));
        t.feed(c.input);
        EXPECT_EQ(t.cols(), c.cols);
        EXPECT_EQ(t.rows(), 28);
        d.calls.clear();
        // Asks for the state of mode 40; the reply has 1 for set and 2 for reset.
        t.feed("\x1b[?40$p");
        EXPECT_EQ(sentText(d), c.allowed ? "\x1b[?40;1$y" : "\x1b[?40;2$y");
    }
}

TEST(TerminalModesTest, ColumnSwitch) {
    QueryDelegate d;
    Terminal t(&d, sizedOptions(80, 5));
    // With switching off, DECCOLM must leave the text too, as an accepted switch clears the
    // screen.
    t.feed("\x1b[?40lhello\x1b[?3h");
    EXPECT_EQ(t.cols(), 80);
    EXPECT_EQ(lineText(t, *t.getLine(0)), "hello");

    d.calls.clear();
    // The switch is made from the alternate screen with a hidden cursor, to check that it resizes
    // both buffers and returns to the normal one, cleared.
    t.feed("\x1b[?40h\x1b[?25l\x1b[?1049h\x1b[?3h");
    EXPECT_EQ(t.cols(), 132);
    EXPECT_EQ(t.altBuffer().cols(), 132);
    EXPECT_FALSE(t.isCurrentBufferAlternate());
    EXPECT_EQ(lineText(t, *t.getLine(0)), "");
    EXPECT_TRUE(t.modes.deccolmMode);
    EXPECT_TRUE(d.trace().ends_with("sizeChanged\n"));
    d.calls.clear();
    t.feed("\x1b[?3$p");
    EXPECT_EQ(sentText(d), "\x1b[?3;1$y");

    t.feed("0123456789\x1b[?3l");
    EXPECT_EQ(t.cols(), 80);
    EXPECT_FALSE(t.modes.deccolmMode);
}

// DECSCNM reverses the whole screen (the view draws it) and leaves the text
// attributes alone: what follows a flash keeps its colours. RIS ends it.
TEST(TerminalModesTest, ScreenReverse) {
    struct Case {
        std::string_view name;
        std::string_view input;
        std::string_view trace;  // the screenReverse lines
        bool reversed;
    };
    // Each case sets red and prints afterwards, so a red cell can be checked. Where RIS or DECSTR
    // is sent, the colour is set after it, because a reset puts the attributes back to their
    // defaults.
    const Case cases[] = {
        {"a flash", "\x1b[31mred\x1b[?5h\x1b[?5lstill", "screenReverse yes\nscreenReverse no\n", false},
        {"set twice tells once", "\x1b[31m\x1b[?5h\x1b[?5hx", "screenReverse yes\n", true},
        {"reset when not reversed tells nothing", "\x1b[31m\x1b[?5lx", "", false},
        {"DECSTR keeps it", "\x1b[?5h\x1b[!p\x1b[31mx", "screenReverse yes\n", true},
        {"RIS ends it", "\x1b[?5h\033c\x1b[31mx", "screenReverse yes\nscreenReverse no\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QueryDelegate d;
        Terminal t(&d, sizedOptions(20, 5));
        t.feed(c.input);
        std::string trace;
        for (const auto& call : d.calls)
            if (call.starts_with("screenReverse")) trace += call + "\n";
        EXPECT_EQ(trace, c.trace);
        EXPECT_EQ(t.modes.screenReverse, c.reversed);
        EXPECT_EQ(t.curAttr.fg(), Attribute::Color::ansi256(1));
        const BufferLine& line = *t.getLine(t.buffer().y());
        // The cell just printed is the one left of the cursor; this needs x above 0, which holds
        // as each case prints at least one character and stays on the first row.
        EXPECT_EQ(line[t.buffer().x() - 1].attribute().fg(), Attribute::Color::ansi256(1));
        d.calls.clear();
        t.feed("\x1b[?5$p");
        EXPECT_EQ(sentText(d), c.reversed ? "\x1b[?5;1$y" : "\x1b[?5;2$y");
    }
}

TEST(TerminalModesTest, SoftReset) {
    QueryDelegate d;
    Terminal t(&d, sizedOptions(10, 5));
    // Moves the settings off their defaults, so that what DECSTR resets can be told from what it
    // keeps: bracketed paste, mouse mode, keyboard flags and cursor style stay, while the others
    // go back.
    t.feed("\x1b[?2004h\x1b[?1000h\x1b[4h\x1b[?6h\x1b[?1h\x1b[12l\x1b[2;3r\x1b[1;31m\x1b[>1u\x1b[5 q");
    d.calls.clear();
    t.feed("\x1b[!p");
    EXPECT_EQ(modeLine(t, "bracketedPasteMode"), "bracketedPasteMode yes");
    EXPECT_EQ(modeLine(t, "mouseMode"), "mouseMode vt200");
    EXPECT_EQ(modeLine(t, "keyboardFlagsNormal"), "keyboardFlagsNormal 1 stack [0]");
    EXPECT_EQ(modeLine(t, "cursorStyle"), "cursorStyle blinkBar default blinkBlock");
    EXPECT_EQ(modeLine(t, "sendReceiveMode"), "sendReceiveMode yes");
    EXPECT_EQ(modeLine(t, "originMode"), "originMode no");
    EXPECT_EQ(modeLine(t, "applicationCursor"), "applicationCursor no");
    EXPECT_EQ(modeLine(t, "scrollRegion"), "scrollRegion 0..4");
    EXPECT_EQ(t.curAttr, Attribute(256, 256, 0));
    // An exact trace, so the reset must not report the modes it keeps.
    EXPECT_EQ(d.trace(), "colorChanged all\nshowCursor\n");
    // Insert mode is off: printing overwrites.
    t.feed("\rabc\rX\x1b[4$p");
    // With insert mode on, the X would have pushed the text along and given Xabc.
    EXPECT_EQ(lineText(t, *t.getLine(t.buffer().y())), "Xbc");
    EXPECT_EQ(sentText(d), "\x1b[4;2$y");
}

TEST(TerminalModesTest, ConformanceLevel) {
    struct Case {
        std::string_view name;
        std::string_view input;
        std::string_view conformance;
        bool send8bit;
    };
    // ESC SP G turns 8-bit replies on first, so a false shows that the sequence turned them off.
    // With 61 the second parameter 2 has no effect, though 62;2 selects 8-bit; 65 without one
    // leaves the setting alone.
    const Case cases[] = {
        {"61 is VT100 with 7-bit replies", "\x1b G\x1b[61;2\"p", "vt100", false},
        {"62 with 8-bit", "\x1b[62;2\"p", "vt200", true},
        {"63 with 0 is 8-bit", "\x1b[63;0\"p", "vt300", true},
        {"64;1 is 7-bit", "\x1b G\x1b[64;1\"p", "vt400", false},
        {"65 leaves the introducers", "\x1b G\x1b[65\"p", "vt500", true},
        {"no parameters selects VT500", "\x1b[61\"p\x1b[\"p", "vt500", false},
        {"DECSTR returns to VT500", "\x1b[62\"p\x1b[!p", "vt500", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NullTerminalDelegate d;
        Terminal t(&d, sizedOptions(10, 5));
        t.feed(c.input);
        EXPECT_EQ(modeLine(t, "conformance"), "conformance " + std::string(c.conformance));
        EXPECT_EQ(t.cc.send8bit, c.send8bit);
    }
}

TEST(TerminalModesTest, CursorStyle) {
    struct Case {
        std::string_view name;
        std::string_view input;
        std::string_view trace;
    };
    // The traced number is one less than the parameter, so 2 gives 1 and 6 gives 5, while 0
    // selects the default, which is traced as 0 here. The delegate hears of a style when it
    // changes, not when it is repeated.
    const Case cases[] = {
        {"each style", "\x1b[2 q\x1b[6 q", "cursorStyle 1\ncursorStyle 5\n"},
        {"the same style twice tells once", "\x1b[4 q\x1b[4 q", "cursorStyle 3\n"},
        {"0 returns to the default", "\x1b[4 q\x1b[0 q", "cursorStyle 3\ncursorStyle 0\n"},
        {"0 at the default says nothing", "\x1b[0 q", ""},
        {"7 is ignored", "\x1b[7 q", ""},
        {"other intermediates are ignored", "\x1b[4!q", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QueryDelegate d;
        Terminal t(&d, sizedOptions(10, 5));
        d.calls.clear();
        t.feed(c.input);
        EXPECT_EQ(d.trace(), c.trace);
    }
    QueryDelegate d;
    Terminal t(&d, sizedOptions(10, 5));
    // Uses a default other than the built-in one, so that going back to it cannot be mistaken for
    // a fixed style. A missing parameter counts as 0.
    t.setDefaultCursorStyle(CursorStyle::steadyBar);
    t.feed("\x1b[1 q\x1b[ q");
    EXPECT_EQ(t.options().cursorStyle, CursorStyle::steadyBar);
}

TEST(TerminalModesTest, ScrollRegionAndMargins) {
    struct Case {
        std::string_view name;
        std::string_view input;
        // Dumped from 0 with both ends included, while the sequences count from 1: 2;4r becomes
        // 1..3.
        std::string_view region, margins;
        int x, y;
    };
    // Values past the edge are clamped: a bottom of 100 becomes row 23 and a right margin of 60
    // becomes column 9. When left lies past right, it is pulled back to it, so 8;4 gives 3..3. A
    // region refused for its size still homes the cursor; setting margins leaves it at column 3.
    const Case cases[] = {
        {"region", "ab\r\ncd\x1b[2;4r", "scrollRegion 1..3", "margins 0..9", 0, 0},
        {"top not above bottom - 1 leaves it but homes", "ab\r\ncd\x1b[5;5r", "scrollRegion 0..23", "margins 0..9", 0,
         0},
        {"bottom past the screen is the screen", "\x1b[5;100r", "scrollRegion 4..23", "margins 0..9", 0, 0},
        {"origin mode homes into the region", "\x1b[?6h\x1b[3;9r", "scrollRegion 2..8", "margins 0..9", 0, 2},
        {"intermediates ignore it", "\x1b[3;9$r", "scrollRegion 0..23", "margins 0..9", 0, 0},
        {"margins need margin mode", "abc\x1b[3;6s", "scrollRegion 0..23", "margins 0..9", 3, 0},
        {"margins", "\x1b[?69habc\x1b[3;6s", "scrollRegion 0..23", "margins 2..5", 3, 0},
        {"right margin clamped", "\x1b[?69h\x1b[3;60s", "scrollRegion 0..23", "margins 2..9", 0, 0},
        {"left past right", "\x1b[?69h\x1b[8;4s", "scrollRegion 0..23", "margins 3..3", 0, 0},
        {"no parameters is the full width", "\x1b[?69h\x1b[3;6s\x1b[s", "scrollRegion 0..23", "margins 0..9", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NullTerminalDelegate d;
        Terminal t(&d, sizedOptions(10, 24));
        t.feed(c.input);
        EXPECT_EQ(modeLine(t, "scrollRegion"), c.region);
        EXPECT_EQ(modeLine(t, "margins"), c.margins);
        EXPECT_EQ(t.buffer().x(), c.x);
        EXPECT_EQ(t.buffer().y(), c.y);
    }
}

// A host scheduler that keeps the actions for the test to run.
struct FakeScheduler {
    std::map<std::uint64_t, std::function<void()>> pending;
    std::uint64_t next = 1;
    std::vector<std::uint64_t> cancelled;

    void install(Terminal& t, bool withCancel = true) {
        t.scheduleHook = [this](double delay, std::function<void()> action) {
            EXPECT_EQ(delay, 1.0);
            pending[next] = std::move(action);
            return next++;
        };
        // Without a cancel hook an outdated timeout stays pending and will still fire.
        if (withCancel) {
            t.cancelScheduleHook = [this](std::uint64_t token) {
                cancelled.push_back(token);
                pending.erase(token);
            };
        }
    }
    void runAll() {
        // Moved out before running, because an action may schedule or cancel and so change the map
        // under the loop. New ones land in pending and wait for the next run; cancelling one from
        // this batch no longer stops it.
        auto actions = std::move(pending);
        pending.clear();
        for (auto& [token, action] : actions) action();
    }
};

TEST(TerminalModesTest, SynchronizedOutputWithHostScheduler) {
    QueryDelegate d;
    Terminal t(&d, sizedOptions(10, 5));
    FakeScheduler s;
    s.install(t);
    d.calls.clear();
    t.feed("\x1b[?2026h\x1b[?2026h");
    // The second begin renews the deadline: the first timeout is cancelled.
    EXPECT_EQ(s.cancelled, std::vector<std::uint64_t>{1});
    ASSERT_EQ(s.pending.size(), 1u);
    // Emptied so that the range checked below comes from ending the frame alone.
    t.clearUpdateRange();
    s.runAll();
    EXPECT_FALSE(t.synchronizedOutputActive());
    EXPECT_EQ(d.trace(), "synchronizedOutput on\nsynchronizedOutput off\n");
    // Ending dirties the whole screen.
    EXPECT_EQ(t.getUpdateRange(), (RowRange{0, 4}));

    // Ended by the program first, the timeout does nothing later.
    d.calls.clear();
    t.feed("\x1b[?2026h\x1b[?2026l");
    s.runAll();
    EXPECT_EQ(d.trace(), "synchronizedOutput on\nsynchronizedOutput off\n");
}

// A host that cannot cancel lets old timeouts fire; only the latest counts.
TEST(TerminalModesTest, StaleTimeoutDoesNotEndARenewedFrame) {
    QueryDelegate d;
    Terminal t(&d, sizedOptions(10, 5));
    FakeScheduler s;
    s.install(t, false);
    t.feed("\x1b[?2026h");
    auto first = std::move(s.pending.at(1));
    s.pending.erase(1);
    t.feed("\x1b[?2026h");
    // This timeout belongs to the first begin, so the frame renewed by the second has to stay
    // open.
    first();
    EXPECT_TRUE(t.synchronizedOutputActive());
    s.runAll();
    EXPECT_FALSE(t.synchronizedOutputActive());
}

TEST(TerminalModesTest, TimeoutAfterTheTerminalIsGoneDoesNothing) {
    QueryDelegate d;
    FakeScheduler s;
    {
        // The inner scope destroys the terminal while the delegate and the scheduler live on; with
        // no cancel hook the action is still pending and has to cope with a terminal that is gone.
        Terminal t(&d, sizedOptions(10, 5));
        s.install(t, false);
        t.feed("\x1b[?2026h");
    }
    d.calls.clear();
    s.runAll();
    EXPECT_EQ(d.trace(), "");
}

// Without a host scheduler the timeout used to run on the main queue, which
// changed the terminal from a thread that does not feed it. Now the deadline
// waits for the next feed or tick.
TEST(TerminalModesTest, SynchronizedOutputDeadlineWithoutScheduler) {
    struct Case {
        std::string_view name;
        double elapsed;
        bool byTick;
        bool activeAfter;
    };
    const Case cases[] = {
        {"a tick after a second ends it", 1.0, true, false},
        {"a feed after a second ends it", 1.5, false, false},
        {"a tick before the second keeps it", 0.9, true, true},
        {"a feed before the second keeps it", 0.9, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QueryDelegate d;
        Terminal t(&d, sizedOptions(10, 5));
        double now = 100;
        // Set before the begin, which takes its deadline from this clock, so the test moves time
        // without sleeping.
        t.repaintOverflowClock = [&] { return now; };
        t.feed("\x1b[?2026h");
        now += c.elapsed;
        d.calls.clear();
        if (c.byTick)
            t.tick();
        else
            t.feed("x\x1b[?2026$p");
        EXPECT_EQ(t.synchronizedOutputActive(), c.activeAfter);
        // The query travels in the same feed as the text, so a reply of 2 shows that the deadline
        // was checked before the query was answered.
        if (!c.byTick) {
            EXPECT_EQ(sentText(d), c.activeAfter ? "\x1b[?2026;1$y" : "\x1b[?2026;2$y");
        }
    }
}

TEST(TerminalModesTest, RepeatedBeginPushesTheDeadlineOut) {
    NullTerminalDelegate d;
    Terminal t(&d, sizedOptions(10, 5));
    double now = 0;
    t.repaintOverflowClock = [&] { return now; };
    t.feed("\x1b[?2026h");
    now = 0.8;
    t.feed("\x1b[?2026h");
    now = 1.5;
    t.tick();
    EXPECT_TRUE(t.synchronizedOutputActive());
    now = 1.8;
    t.tick();
    EXPECT_FALSE(t.synchronizedOutputActive());
}

}  // namespace
}  // namespace ansiloom
