/*
 * Feeds agent readings and a clock moved by hand into a PaneAgentPresentation, then checks what it
 * shows and what each refresh reports back. The object remembers earlier readings, so the order of
 * show() calls within a test is part of what is tested. The returned Outcome tells what this one
 * refresh caused, while the accessors tell what is shown now. Time moves only when a test adds to
 * `now`, so the limits on flashes and peer waits are met exactly, without sleeping.
 */
#include "Tarnwick/Core/AgentState/PaneAgentPresentation.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

using namespace std::chrono_literals;

// `p` is built with `now`, and show() passes the current `now` on, so a test changes it between
// calls to let time pass. The group defaults to the same 77 in each call; otherwise a change of
// group would publish by itself and hide what the test looks at.
struct PresentationFixture : ::testing::Test {
    WallTime now = wallTimeFromSeconds(1'800'000'000);
    PaneAgentPresentation p{now};
    PaneAgentPresentation::Outcome show(std::string activity, std::string reason, std::optional<pid_t> group = 77) {
        return p.refresh({AgentKind::claude, {activity, activity, std::move(reason)}, group}, now);
    }
};

TEST_F(PresentationFixture, NoAgentPublishesNothingUntilOneAppears) {
    auto out = p.refresh({}, now);
    EXPECT_FALSE(out.published);
    EXPECT_EQ(p.revision(), 0);
    out = show("logo", "title.waiting");
    EXPECT_TRUE(out.published);
    EXPECT_EQ(p.revision(), 1);
    EXPECT_EQ(p.agent(), AgentKind::claude);
    out = p.refresh({}, now);
    EXPECT_TRUE(out.published);
    EXPECT_EQ(p.activity(), "inactive");
    EXPECT_EQ(p.reason(), "no-agent");
    EXPECT_FALSE(p.sprite());
    EXPECT_FALSE(p.processGroup());
}

TEST_F(PresentationFixture, PublishesOnlyOnChange) {
    show("running", "hook.tool");
    const auto rev = p.revision();
    EXPECT_FALSE(show("running", "osc.progress").published);  // the reason alone
    EXPECT_EQ(p.revision(), rev);
    // The new reason is stored although nothing was published, so code that waits for a new
    // revision can still hold the old reason.
    EXPECT_EQ(p.reason(), "osc.progress");
    EXPECT_TRUE(show("running", "hook.tool", 78).published);  // the group alone
    EXPECT_EQ(p.revision(), rev + 1);
}

TEST_F(PresentationFixture, DoneFlashAfterATurn) {
    // `p` is shared by all four passes. Each begins with a running reading, which opens a new turn
    // for the next idle reading to end.
    for (const char* reason : {"osc.waiting", "event.waiting", "title.waiting", "appserver.idle"}) {
        SCOPED_TRACE(reason);
        show("running", "hook.tool");
        auto out = show("logo", reason);
        EXPECT_EQ(p.activity(), "done");
        EXPECT_EQ(p.sprite(), "done");
        EXPECT_EQ(p.reason(), "done-flash");
        EXPECT_EQ(out.webhookEvent, "done");
        // The flash still stands 1100 ms after it began and is gone at 1200 ms, so its end lies
        // between the two.
        now += 1100ms;
        show("logo", reason);
        EXPECT_EQ(p.activity(), "done");
        now += 100ms;
        show("logo", reason);
        EXPECT_EQ(p.activity(), "logo");
        EXPECT_FALSE(p.doneFlashUntil());
    }
    // Other waiting reasons show no flash.
    show("thinking", "hook.thinking");
    show("logo", "quiet>6s+cpu-idle");
    EXPECT_EQ(p.activity(), "logo");
    // A new turn ends the flash at once.
    show("running", "hook.tool");
    show("logo", "title.waiting");
    // The clock has not moved since the flash began, so only the new activity can have ended it.
    show("thinking", "hook.thinking");
    EXPECT_FALSE(p.doneFlashUntil());
}

// Busy read from recent output or CPU alone (an agent drawing its screen at
// start, a restored pane) is shown as running, but no agent said a turn
// began: no checkpoint, and its end is no "done".
TEST_F(PresentationFixture, BusyFromTimingAloneIsNoTurn) {
    // One reading and its result. `shown` differs from `activity` where the done flash takes the
    // place of the logo.
    struct Step {
        std::string activity, reason;
        bool checkpoint;
        std::string shown;
    };
    struct Case {
        std::string_view name;
        std::vector<Step> steps;
    };
    // The checkpoint follows the reason, not a change of activity: in the third case running stays
    // running, yet hook.tool reports the turn. In the fourth, recent output in the middle of a
    // turn does not close it, so the title still brings "done".
    const Case cases[] = {
        {"start-up output, then the title",
         {{"running", "pty.recent-output", false, "running"}, {"logo", "title.waiting", false, "logo"}}},
        {"CPU at start, then the hook's stop",
         {{"running", "process.cpu", false, "running"}, {"logo", "event.waiting", false, "logo"}}},
        {"output first, then the hook says a turn began",
         {{"running", "pty.recent-output", false, "running"},
          {"running", "hook.tool", true, "running"},
          {"logo", "title.waiting", false, "done"}}},
        {"a turn, quiet output at its end, then the waiting title",
         {{"thinking", "hook.thinking", true, "thinking"},
          {"running", "pty.recent-output", false, "running"},
          {"logo", "title.waiting", false, "done"}}},
        {"the next turn after inferred running",
         {{"running", "pty.recent-output", false, "running"},
          {"logo", "quiet>6s+cpu-idle", false, "logo"},
          {"thinking", "hook.thinking", true, "thinking"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new object forgets any turn left open by the case before. The idle reading then makes
        // the first step a change from logo, not from no agent.
        p = PaneAgentPresentation(now);
        show("logo", "quiet>6s+cpu-idle");
        for (const auto& step : c.steps) {
            SCOPED_TRACE(step.activity + " " + step.reason);
            EXPECT_EQ(show(step.activity, step.reason).turnCheckpoint, step.checkpoint);
            EXPECT_EQ(p.activity(), step.shown);
        }
    }
}

TEST_F(PresentationFixture, PeerWaitLastsUnder180Seconds) {
    p.peerWaitSince = now - 179s;
    show("logo", "quiet>6s+cpu-idle");
    EXPECT_EQ(p.activity(), "peerwait");
    EXPECT_EQ(p.reason(), "transcript.peerwait");
    // The wait is now exactly 180 s old and no longer counts, so the limit itself is excluded.
    now += 1s;
    show("logo", "quiet>6s+cpu-idle");
    EXPECT_EQ(p.activity(), "logo");
    // Even a wait that has just begun does not cover a busy agent; it only takes the place of the
    // idle logo.
    p.peerWaitSince = now;
    show("running", "hook.tool");
    EXPECT_EQ(p.activity(), "running");
}

TEST_F(PresentationFixture, ChangeEffects) {
    struct Row {
        std::string from, to;
        bool checkpoint;
        std::optional<std::string> webhook;
        bool clearFailed;
    };
    // Leaving "stalled" resumes the same turn and gives no checkpoint, while leaving "failed"
    // starts a new one and also clears the failed turn. The reason "x" is no known one and still
    // allows checkpoints, so it is the timing reasons that hold them back.
    const std::vector<Row> rows = {
        {"logo", "thinking", true, {}, false},         {"stalled", "running", false, {}, false},
        {"running", "input", false, "input", false},   {"logo", "approval", false, "approval", false},
        {"running", "failed", false, "failed", false}, {"failed", "running", true, {}, true},
        {"inactive", "running", true, {}, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.from + "→" + row.to);
        PaneAgentPresentation fresh(now);
        p = fresh;
        show(row.from, "x");
        auto out = show(row.to, "x");
        EXPECT_TRUE(out.published);
        EXPECT_EQ(out.oldActivity, row.from);
        EXPECT_EQ(out.turnCheckpoint, row.checkpoint);
        EXPECT_EQ(out.webhookEvent, row.webhook);
        EXPECT_EQ(out.clearFailedTurn, row.clearFailed);
    }
}

}  // namespace
}  // namespace tarnwick
