/*
 * Drives an agent pane runtime with a fake clock and a fake view, and checks when its waiting
 * watchers are answered and with what. A test starts a run or registers watchers, then feeds shell
 * marks, output bytes or elapsed time, and reads the answers collected under a name. Done watchers
 * are tied to a run and end by marks or by the foreground fallback; match watchers end on a line
 * of output. Both kinds also end by timeout or invalidation, and a dropped connection takes its
 * watchers away unanswered. Time moves by advancing the clock, so limits can be tested to the
 * millisecond.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "FakeClock.h"
#include "Tarnwick/Core/AgentCLI/AgentPaneRuntime.h"

namespace tarnwick {
namespace {

using namespace std::chrono_literals;
using cliproto::CLIResponse;
using Kind = ansiloom::PromptMarker::Kind;

struct FakeView : AgentPaneView {
    bool shellForeground = true;
    Date lastOutput{};
    // The number is just a non-negative descriptor: probePty ignores its argument and returns the
    // stored snapshot. A test sets -1 to stand for a lost pseudo-terminal.
    int childfd = 5;
    PtySnapshot snapshot;
    // Counts probePty calls, so a test can show that an idle pane is not probed and that bursts of
    // output share one probe.
    int probes = 0;
    bool isShellForeground() const override { return shellForeground; }
    Date lastOutputAt() const override { return lastOutput; }
    int childDescriptor() const override { return childfd; }
    PtySnapshot probePty(int) override {
        ++probes;
        return snapshot;
    }
};

// Every answer each watcher got, by a name the test gives it.
struct Answers {
    std::map<std::string, std::vector<CLIResponse>> by;
    // The callback keeps a pointer to this Answers, so the object must stay where it is for as
    // long as a watcher may still answer.
    AgentPaneRuntime::Respond to(const std::string& name) {
        return [this, name](const CLIResponse& r) { by[name].push_back(r); };
    }
    // Uses find instead of the map's index operator, so asking about a watcher that got nothing
    // gives 0 without adding an entry.
    std::size_t count(const std::string& name) const {
        auto it = by.find(name);
        return it == by.end() ? 0 : it->second.size();
    }
};

// Declaration order matters: the runtime is built from the clock and the view, so both come before
// it. Answers is destroyed first, which works because the runtime's destructor answers nobody, as
// the last test checks.
struct Fixture {
    testing::FakeClock clock;
    std::shared_ptr<FakeView> view = std::make_shared<FakeView>();
    AgentPaneRuntime runtime{view, clock, [](std::string_view text) { return Redactor::redact(text, "/home/ada"); }};
    Answers answers;

    Fixture() { view->lastOutput = clock.current; }
    // Stamps the time before feeding the bytes, so that a quiet check made during or after ingest
    // already counts this output as the latest.
    void output(std::string_view text) {
        view->lastOutput = clock.current;
        runtime.ingest({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    }
};

// Builds the whole expected response, so an equality check also catches fields that were set by
// mistake. An empty exit means the run ended with no known status.
CLIResponse done(std::optional<std::int64_t> exit, std::string method) {
    CLIResponse r;
    r.v = 1;
    r.ok = true;
    r.done = true;
    r.exit = exit;
    r.method = std::move(method);
    return r;
}

CLIResponse failed(std::string error, std::string message) {
    CLIResponse r;
    r.v = 1;
    r.error = std::move(error);
    r.message = std::move(message);
    return r;
}

TEST(AgentPaneRuntime, RunEndsByMarksOrForegroundFallback) {
    // One event on the timeline: time passes first, then the mark is delivered, if there is one.
    // The foreground flag goes along with the mark and is separate from the view's
    // shellForeground, which stays true in this test.
    struct Step {
        std::chrono::milliseconds after;
        std::optional<Kind> mark;
        std::optional<std::int64_t> exit;
        bool foreground = true;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::optional<CLIResponse> expected;  // none: still waiting at the end
    };
    // The fallback is due 10.5 s after the start of the run: 10,499 ms still waits and 10,500 ms
    // ends it. An ignored D at 1 s does not move that point, since 1 s + 9.5 s is again 10.5 s.
    // The status 4,294,967,299 is 2^32 + 3, which would turn into a false 3 if it were cut to 32
    // bits, so the run ends without an exit.
    const Case cases[] = {
        {"C then D with a status", {{100ms, Kind::commandExecuted}, {300ms, Kind::commandFinished, 3}}, done(3, "marks")},
        {"D without a status counts as 0", {{0ms, Kind::commandExecuted}, {0ms, Kind::commandFinished}}, done(0, "marks")},
        {"D status outside 32 bits has no exit",
         {{0ms, Kind::commandExecuted}, {0ms, Kind::commandFinished, 4'294'967'299LL}},
         done(std::nullopt, "marks")},
        {"D from a nested shell does not end the run",
         {{0ms, Kind::commandExecuted}, {0ms, Kind::commandFinished, 1, false}, {20s, std::nullopt}},
         std::nullopt},
        {"no marks: foreground and quiet after the C deadline", {{10'499ms, std::nullopt}}, std::nullopt},
        {"no marks: ends as fg on the first quiet tick", {{10'500ms, std::nullopt}}, done(std::nullopt, "fg")},
        {"D without C is ignored, then the fallback", {{1s, Kind::commandFinished, 7}, {9'500ms, std::nullopt}},
         done(std::nullopt, "fg")},
        {"C cancels the fallback: a started run waits for D", {{5s, Kind::commandExecuted}, {60s, std::nullopt}},
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        const auto run = f.runtime.beginRun(f.clock.now());
        // The arguments after the run are the connection and the timeout in seconds. The longest
        // case lasts 65 s, so a 600 s timeout can't be what answers.
        ASSERT_TRUE(f.runtime.addDoneWatcher(run, 1, 600, f.answers.to("w")));
        for (const auto& step : c.steps) {
            // Timers that fall due before the mark must fire before it, so the clock moves first.
            f.clock.advance(step.after);
            if (step.mark) f.runtime.handleMark(*step.mark, step.exit, step.foreground);
        }
        if (c.expected) {
            // Asserts the count before indexing, because reading element 0 of an empty list would
            // be undefined.
            ASSERT_EQ(f.answers.count("w"), 1u);
            EXPECT_EQ(f.answers.by["w"][0], *c.expected);
            EXPECT_TRUE(f.runtime.isIdle());
            EXPECT_EQ(f.runtime.state().lastRun->exit, c.expected->exit);
        } else {
            EXPECT_EQ(f.answers.count("w"), 0u);
            EXPECT_FALSE(f.runtime.isIdle());
        }
    }
}

// The fallback needs both conditions at once. At 12 s its deadline has passed, but the shell is in
// the background. Then the shell is back but output has just arrived: 400 ms of quiet is too
// short, and after 1 s of quiet the run ends.
TEST(AgentPaneRuntime, ForegroundFallbackWaitsForTheShellAndForQuiet) {
    Fixture f;
    const auto run = f.runtime.beginRun(f.clock.now());
    ASSERT_TRUE(f.runtime.addDoneWatcher(run, 1, 600, f.answers.to("w")));
    f.view->shellForeground = false;
    f.clock.advance(12s);
    EXPECT_EQ(f.answers.count("w"), 0u);
    f.view->shellForeground = true;
    f.output("still printing\n");
    f.clock.advance(400ms);
    EXPECT_EQ(f.answers.count("w"), 0u);
    f.clock.advance(600ms);
    ASSERT_EQ(f.answers.count("w"), 1u);
    EXPECT_EQ(f.answers.by["w"][0], done(std::nullopt, "fg"));
}

TEST(AgentPaneRuntime, MatchWatchersSeeOnlyTheirOutput) {
    Fixture f;
    // This text comes before any watcher is registered, so it must not satisfy one added later.
    f.output("READY already on screen\n");
    ASSERT_TRUE(f.runtime.addMatchWatcher("READY", std::nullopt, 1, 30, f.answers.to("wait")));
    const auto run = f.runtime.beginRun(f.clock.now());
    // Bound to the run, unlike the watcher above, which has no run and was already waiting. Both
    // must skip the echoed command and take the first real output line.
    ASSERT_TRUE(f.runtime.addMatchWatcher("READY", run, 2, 30, f.answers.to("run")));
    ASSERT_TRUE(f.runtime.addMatchWatcher("other", std::nullopt, 3, 30, f.answers.to("other")));
    // The echo of the typed command, before any line feed or C mark: no
    // watcher's, not even one waiting since before the run.
    f.output("$ echo READY");
    EXPECT_EQ(f.answers.count("run"), 0u);
    EXPECT_EQ(f.answers.count("wait"), 0u);
    f.output("\r\n");
    f.output("READY in /home/ada/src\r\n");
    ASSERT_EQ(f.answers.count("run"), 1u);
    // The answer carries the whole matching line, without its line ending and with the home folder
    // shortened to ~ by the redactor given to the fixture.
    EXPECT_EQ(f.answers.by["run"][0].matched, "READY in ~/src");
    ASSERT_EQ(f.answers.count("wait"), 1u);
    EXPECT_EQ(f.answers.by["wait"][0].matched, "READY in ~/src");
    EXPECT_EQ(f.answers.count("other"), 0u);
    // An answered watcher is removed at once, which leaves the one whose text never appeared.
    EXPECT_EQ(f.runtime.watcherCount(), 1u);
    // The answered watchers' deadlines never fire.
    f.clock.advance(31s);
    EXPECT_EQ(f.answers.count("wait"), 1u);
    EXPECT_EQ(f.answers.count("run"), 1u);
    ASSERT_EQ(f.answers.count("other"), 1u);
    EXPECT_EQ(f.answers.by["other"][0], failed("timeout", "no result within 30s"));
}

TEST(AgentPaneRuntime, WaitingTimeFromTimeoutMs) {
    struct Case {
        std::optional<std::int64_t> timeoutMs;
        double seconds;
    };
    // Milliseconds become seconds held between 1 and 600, with 30 when none are given. So 100 ms
    // is raised from 0.1 to 1, 1500 ms stays 1.5, and 3,600,000 ms is lowered from 3600 to 600.
    // Zero and negative values also give 1.
    const Case cases[] = {{std::nullopt, 30}, {100, 1}, {1500, 1.5}, {3'600'000, 600}, {-5, 1}, {0, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.timeoutMs.value_or(-1));
        EXPECT_DOUBLE_EQ(AgentPaneRuntime::waitSeconds(c.timeoutMs), c.seconds);
    }
    Fixture f;
    ASSERT_TRUE(f.runtime.addMatchWatcher("x", std::nullopt, 1, 1.5, f.answers.to("w")));
    f.clock.advance(1499ms);
    EXPECT_EQ(f.answers.count("w"), 0u);
    f.clock.advance(1ms);
    ASSERT_EQ(f.answers.count("w"), 1u);
    // The message shows whole seconds with the fraction cut off, so 1.5 reads as 1s although the
    // timer ran the full 1500 ms.
    EXPECT_EQ(f.answers.by["w"][0], failed("timeout", "no result within 1s"));
}

// Several endings land in one turn; each watcher still gets one answer, and
// none after its connection was dropped.
TEST(AgentPaneRuntime, ExactlyOneAnswerPerWatcher) {
    enum class Op { match, runEnd, timeout, invalidate, dropConnection1 };
    struct Case {
        const char* name;
        std::vector<Op> ops;
        std::size_t matchAnswers, doneAnswers;
    };
    // An event can end one watcher and leave the other. In the first case the match answers one
    // and the timeout the other, giving 1 and 1. In the last case the match is answered before the
    // drop, while the done watcher is dropped unanswered, giving 1 and 0.
    const Case cases[] = {
        {"match then timeout", {Op::match, Op::timeout}, 1, 1},
        {"run end then invalidate", {Op::runEnd, Op::invalidate}, 1, 1},
        {"invalidate then run end and match", {Op::invalidate, Op::runEnd, Op::match}, 1, 1},
        {"timeout then everything", {Op::timeout, Op::match, Op::runEnd, Op::invalidate}, 1, 1},
        {"dropped, then every ending", {Op::dropConnection1, Op::match, Op::runEnd, Op::timeout, Op::invalidate}, 0, 0},
        {"match, then dropped, then the rest", {Op::match, Op::dropConnection1, Op::runEnd, Op::invalidate}, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        const auto run = f.runtime.beginRun(f.clock.now());
        f.runtime.handleMark(Kind::commandExecuted, std::nullopt, true);
        f.output("$ make\r\n");  // the output that carried the mark
        // Both watchers share connection 1 and a 5 s timeout, so one drop removes both and one 5 s
        // step expires whichever still waits.
        ASSERT_TRUE(f.runtime.addMatchWatcher("HIT", std::nullopt, 1, 5, f.answers.to("match")));
        ASSERT_TRUE(f.runtime.addDoneWatcher(run, 1, 5, f.answers.to("done")));
        for (Op op : c.ops) {
            switch (op) {
                case Op::match: f.output("HIT\n"); break;
                case Op::runEnd: f.runtime.handleMark(Kind::commandFinished, 0, true); break;
                case Op::timeout: f.clock.advance(5s); break;
                case Op::invalidate: f.runtime.invalidateAll(AgentPaneState::Event::UserInputRevoked{}, "not-owned"); break;
                case Op::dropConnection1: f.runtime.dropWatchers(1); break;
            }
        }
        // Goes past even the longest allowed wait of 600 s, so a timer left behind would fire and
        // show up as a second answer.
        f.clock.advance(700s);
        EXPECT_EQ(f.answers.count("match"), c.matchAnswers);
        EXPECT_EQ(f.answers.count("done"), c.doneAnswers);
        EXPECT_EQ(f.runtime.watcherCount(), 0u);
        // In the first case no D mark arrives, yet probing must have stopped, because no watcher
        // is left waiting.
        EXPECT_FALSE(f.runtime.secretProbeRunning());
    }
}

// A respond that re-enters the runtime (the server noticing a closed
// connection) must not disturb the loop that called it.
TEST(AgentPaneRuntime, RespondMayReenter) {
    struct Case {
        const char* name;
        std::function<void(Fixture&)> trigger;
    };
    const Case cases[] = {
        {"invalidateAll", [](Fixture& f) { f.runtime.invalidateAll(AgentPaneState::Event::SettingsOff{}, "off"); }},
        {"run end", [](Fixture& f) { f.runtime.handleMark(Kind::commandFinished, 0, true); }},
        {"match", [](Fixture& f) { f.output("GO\n"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        const auto run = f.runtime.beginRun(f.clock.now());
        f.runtime.handleMark(Kind::commandExecuted, std::nullopt, true);
        f.output("$ make\r\n");  // the output that carried the mark
        int firstAnswers = 0;
        // Serves both watchers of connection 1. It drops connection 2 before invalidating,
        // otherwise the nested invalidation would answer the watchers that must stay silent.
        auto first = [&](const CLIResponse&) {
            ++firstAnswers;
            f.runtime.dropWatchers(2);
            f.runtime.invalidateAll(AgentPaneState::Event::SettingsOff{}, "off");
        };
        // Connection 1 registers ahead of connection 2 for both kinds. The expected counts rely on
        // its watcher being answered first, while connection 2's watchers are due from the same
        // event.
        ASSERT_TRUE(f.runtime.addDoneWatcher(run, 1, 30, first));
        ASSERT_TRUE(f.runtime.addMatchWatcher("GO", std::nullopt, 1, 30, first));
        ASSERT_TRUE(f.runtime.addDoneWatcher(run, 2, 30, f.answers.to("second")));
        ASSERT_TRUE(f.runtime.addMatchWatcher("GO", std::nullopt, 2, 30, f.answers.to("second")));
        c.trigger(f);
        f.clock.advance(60s);
        // The first watcher's answer dropped connection 2; its other watcher
        // was answered once by the nested invalidation.
        EXPECT_EQ(firstAnswers, 2);
        EXPECT_EQ(f.answers.count("second"), 0u);
        EXPECT_EQ(f.runtime.watcherCount(), 0u);
    }
}

TEST(AgentPaneRuntime, SecretInputAndLostPseudoTerminalInvalidate) {
    struct Case {
        const char* name;
        bool echoOff, icanon, shellForeground;
        int childfd;
        const char* error;  // nullptr: nothing happens
    };
    // A secret prompt is recognised by echo being off while line mode (icanon) is on and the shell
    // is in the foreground. Changing either of the last two leaves the watcher waiting. A missing
    // descriptor ends it whatever the echo state, since the terminal can no longer be checked.
    const Case cases[] = {
        {"password prompt of the shell's own command", true, true, true, 5, "secret-input"},
        {"raw mode program", true, false, true, 5, nullptr},
        {"echo off in a program in the foreground", true, true, false, 5, nullptr},
        {"no child descriptor", false, true, true, -1, "pty-state-unknown"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.runtime.beginRun(f.clock.now());
        ASSERT_TRUE(f.runtime.addMatchWatcher("x", std::nullopt, 1, 30, f.answers.to("w")));
        f.view->snapshot.echoOff = c.echoOff;
        f.view->snapshot.icanon = c.icanon;
        f.view->shellForeground = c.shellForeground;
        f.view->childfd = c.childfd;
        f.clock.advance(1s);  // one probe tick
        if (c.error) {
            ASSERT_EQ(f.answers.count("w"), 1u);
            EXPECT_EQ(f.answers.by["w"][0], failed(c.error, c.error));
            EXPECT_TRUE(f.runtime.isIdle());
            EXPECT_FALSE(f.runtime.secretProbeRunning());
        } else {
            EXPECT_EQ(f.answers.count("w"), 0u);
            EXPECT_TRUE(f.runtime.secretProbeRunning());
        }
        // Only secret input sets a lock that reaches into the future; a lost terminal sets none.
        // The null test comes first because a std::string must not be built from a null pointer.
        EXPECT_EQ(f.runtime.secretLockUntil > f.clock.now(), c.error && std::string(c.error) == "secret-input");
    }
}

TEST(AgentPaneRuntime, IdlePaneProbesNothing) {
    Fixture f;
    f.output("lots of output\n");
    // A D mark with no run under way must not start probing or a timer either.
    f.runtime.handleMark(Kind::commandFinished, 1, true);
    f.clock.advance(5s);
    EXPECT_EQ(f.view->probes, 0);
    EXPECT_EQ(f.clock.activeTimers(), 0u);
    // Output probes at most once per debounce interval.
    ASSERT_TRUE(f.runtime.addMatchWatcher("x", std::nullopt, 1, 30, f.answers.to("w")));
    // The clock stands still here, so all ten outputs fall within one debounce interval.
    for (int i = 0; i < 10; ++i) f.output("y");
    EXPECT_EQ(f.view->probes, 1);
}

TEST(AgentPaneRuntime, WatchersPerPaneAreBounded) {
    Fixture f;
    // Uses the index as the connection, so that dropping connection 3 below frees exactly one
    // place.
    for (std::size_t i = 0; i < AgentPaneRuntime::maxWatchersPerPane; ++i)
        ASSERT_TRUE(f.runtime.addMatchWatcher("x", std::nullopt, i, 30, f.answers.to("w")));
    EXPECT_FALSE(f.runtime.addMatchWatcher("x", std::nullopt, 999, 30, f.answers.to("w")));
    EXPECT_FALSE(f.runtime.addDoneWatcher(1, 999, 30, f.answers.to("w")));
    f.runtime.dropWatchers(3);
    EXPECT_TRUE(f.runtime.addMatchWatcher("x", std::nullopt, 999, 30, f.answers.to("w")));
}

TEST(AgentPaneRuntime, DestroyedRuntimeLeavesNoTimers) {
    testing::FakeClock clock;
    auto view = std::make_shared<FakeView>();
    int answers = 0;
    {
        // The inner scope destroys the runtime while the clock lives on. A timer left behind would
        // call into a dead object when the clock advances. Destruction must not count as an answer
        // either.
        AgentPaneRuntime runtime(view, clock);
        const auto run = runtime.beginRun(clock.now());
        ASSERT_TRUE(runtime.addDoneWatcher(run, 1, 30, [&](const CLIResponse&) { ++answers; }));
    }
    EXPECT_EQ(clock.activeTimers(), 0u);
    clock.advance(60s);
    EXPECT_EQ(answers, 0);
}

}  // namespace
}  // namespace tarnwick
