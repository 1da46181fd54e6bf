/*
 * Checks how a Codex terminal screen is judged from its rows: running when a timed working row
 * stands above the composer, idle when the composer waits with its hint row below, and neither for
 * rows that fit no such pattern. The tables give hand-written rows to isRunning and isIdle, which
 * judge a single screen. IdleTracker keeps state between calls, so its tests feed one tracker
 * several screens in time order, with the times passed in as arguments.
 */
#include "Tarnwick/Core/Codex/CodexWorkingFooter.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

namespace WF = CodexWorkingFooter;

TEST(CodexWorkingFooter, RunningAndIdle) {
    struct Case {
        const char* name;
        ScreenLines lines;
        bool running;
        bool idle;
    };
    // The two answers are not opposites: a working row without a duration, or with other text
    // between it and the composer, is neither running nor idle.
    const Case cases[] = {
        {"working row", {"• Working (1m 05s • esc to interrupt)", "", "› ", "? for shortcuts"}, true, false},
        {"braille spinner", {"⠋ Working (3s • esc to interrupt)", "› "}, true, false},
        {"0.172 glyph", {"◦ Working (12s • esc to interrupt)", "", "› Ask Codex to do anything"}, true, false},
        {"tail after middle dot", {"Working (12s • esc to interrupt) · 3 background tasks", "› "}, true, false},
        {"no duration", {"Working… (esc to interrupt)", "› "}, false, false},
        {"blank rows between", {"• Working (5s • esc to interrupt)", "", "", "› "}, true, false},
        {"other text between", {"• Working (5s • esc to interrupt)", "output", "› "}, false, false},
        {"no composer", {"• Working (5s • esc to interrupt)", "hello"}, false, false},
        {"idle", {"› Ask Codex to do anything", "", "← for agents · ? for shortcuts"}, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WF::isRunning(c.lines), c.running);
        EXPECT_EQ(WF::isIdle(c.lines), c.idle);
    }
}

TEST(CodexWorkingFooter, IdleTrackerNeedsTwoStillSeconds) {
    using namespace std::chrono_literals;
    const auto t0 = WF::Clock::time_point{} + 100s;
    const ScreenLines idle{"› ", "", "? for shortcuts"};
    const ScreenLines other{"⠋ done", "› ", "? for shortcuts"};
    const ScreenLines otherSpin{"⠙ done", "› ", "? for shortcuts"};
    WF::IdleTracker t;
    EXPECT_FALSE(t.observe(idle, t0));
    EXPECT_FALSE(t.observe(idle, t0 + 1900ms));
    // The limit is inclusive: 1900 ms is too short, exactly 2000 ms is enough.
    EXPECT_TRUE(t.observe(idle, t0 + 2000ms));
    EXPECT_TRUE(t.observe(idle, t0 + 5s));
    // A changed screen restarts the count; a spinner frame alone does not.
    EXPECT_FALSE(t.observe(other, t0 + 6s));
    // The rows differ from the previous ones just in the braille glyph, so the count still starts
    // at 6 s and is complete at 8 s. Had the glyph restarted it at 7 s, one second would have
    // passed and the last check would fail.
    EXPECT_FALSE(t.observe(otherSpin, t0 + 7s));
    EXPECT_TRUE(t.observe(otherSpin, t0 + 8s));
}

TEST(CodexWorkingFooter, IdleTrackerResets) {
    struct Case {
        const char* name;
        ScreenLines lines;
    };
    const Case cases[] = {
        {"working", {"• Working (1m 05s • esc to interrupt)", "", "› ", "? for shortcuts"}},
        {"composer last", {"hello", "› "}},
        {"not a footer below", {"› ", "some output"}},
    };
    using namespace std::chrono_literals;
    const auto t0 = WF::Clock::time_point{} + 100s;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WF::IdleTracker t;
        // This starts a count that would be complete by 5 s, so the false that follows shows that
        // the new screen ended it. Both stored fields must be cleared too, or a later screen could
        // build on the old count.
        t.observe({"› ", "? for shortcuts"}, t0);
        EXPECT_FALSE(t.observe(c.lines, t0 + 5s));
        EXPECT_FALSE(t.since.has_value());
        EXPECT_TRUE(t.previous.empty());
    }
}

}  // namespace
}  // namespace tarnwick
