/*
 * Checks how evidence about an agent becomes one activity with a reason, and how that evidence is
 * gathered over time. The first tests call the pure steps directly: reduceExplicit picks the first
 * rule that applies, finalAgentDecision adds background tasks, and presentationKeysFor turns the
 * decision into keys. Later ones feed CpuBusyProbe made-up samples and drive AgentActivityMonitor
 * through a fixture with its own clock, where refresh updates the state that decision, evidence
 * and presentationKeys then read.
 */
#include "Tarnwick/Core/AgentState/AgentActivity.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace tarnwick {
namespace {

using namespace std::chrono_literals;
using A = SessionActivity;
using Status = CodexAppServer::ThreadStatus;

// The baseline that table rows change. Its 100 quiet seconds are past both the 6 s and the 90 s
// limit, but nothing was submitted and the agent isn't one-shot, so on its own it ends at the last
// rule, "quiet>6s+cpu-idle". A row that sets nothing relevant therefore shows that answer.
AgentStateEvidence running() {
    AgentStateEvidence e;
    e.hasRunningChild = true;
    e.quietFor = 100;
    return e;
}

Status status(Status::Kind kind, std::vector<std::string> flags = {}) { return Status{kind, {}, std::move(flags)}; }

// One row per line of the decision table, each built so that its row is the
// first to apply, plus the edges the table's notes name.
TEST(ReduceExplicit, DecisionTable) {
    struct Row {
        std::string name;
        std::function<void(AgentStateEvidence&)> set;
        A activity;
        std::string reason;
    };
    const std::vector<Row> rows = {
        {"1",
         [](auto& e) {
             e.hasRunningChild = false;
             e.approvalPending = true;
         },
         A::idle, "no-running-child"},
        {"2",
         [](auto& e) {
             // An idle thread status decides before the pending question is looked at, which shows
             // in the reason: both would give input.
             e.codexStatus = status(Status::Kind::idle);
             e.askPending = true;
         },
         A::input, "appserver.idle"},
        {"3 beats hook fields",
         [](auto& e) {
             e.codexStatus = status(Status::Kind::active, {"waitingOnApproval"});
             e.askPending = true;
             e.eventBusy = true;
             e.hookPhase = "running";
         },
         A::approval, "appserver.waitingOnApproval"},
        {"4", [](auto& e) { e.codexStatus = status(Status::Kind::active, {"waitingOnUserInput"}); }, A::input,
         "appserver.waitingOnUserInput"},
        {"5", [](auto& e) { e.codexStatus = status(Status::Kind::active); }, A::running, "appserver.active"},
        {"5 falls to 6 on a fresh hook approval",
         [](auto& e) {
             // A plain active status gives way to a hook approval that is still fresh, here 10 s
             // old. Row 3 needs no hook, as the status itself carries the approval flag.
             e.codexStatus = status(Status::Kind::active);
             e.approvalPending = true;
             e.approvalAge = 10;
         },
         A::approval, "hook.permission"},
        {"other kinds fall through",
         [](auto& e) {
             e.codexStatus = status(Status::Kind::systemError);
             e.askPending = true;
         },
         A::input, "hook.question"},
        {"6 at 299 s",
         [](auto& e) {
             e.approvalPending = true;
             e.approvalAge = 299;
         },
         A::approval, "hook.permission"},
        {"6 gone at 300 s",
         [](auto& e) {
             e.approvalPending = true;
             // The limit is exclusive: at 299 s the approval still counts, at 300 s it is ignored
             // and the baseline's quiet rule answers.
             e.approvalAge = 300;
         },
         A::input, "quiet>6s+cpu-idle"},
        {"6 yields to a busy title of a turn-bound agent",
         [](auto& e) {
             e.approvalPending = true;
             // A busy title means the turn went on, so the approval must have been settled. That
             // holds only when the title can't stay busy after the turn; the next row sets
             // titleBusyCanOutliveTurn and the approval stands.
             e.titleBusy = true;
         },
         A::running, "title.busy"},
        {"6 holds for Claude's busy title",
         [](auto& e) {
             e.approvalPending = true;
             e.titleBusy = true;
             e.titleBusyCanOutliveTurn = true;
         },
         A::approval, "hook.permission"},
        {"7",
         [](auto& e) {
             e.askPending = true;
             e.codexFooterBusy = true;
         },
         A::input, "hook.question"},
        {"8",
         [](auto& e) {
             e.codexFooterBusy = true;
             e.eventBusy = true;
             e.hookPhase = "thinking";
         },
         A::running, "tui.codex-working"},
        {"9",
         [](auto& e) {
             e.eventBusy = true;
             e.hookPhase = "thinking";
             e.progressBusy = false;
         },
         A::thinking, "hook.thinking"},
        {"10",
         [](auto& e) {
             e.eventBusy = true;
             e.hookPhase = "running";
             e.progressBusy = false;
         },
         A::running, "hook.tool"},
        {"9/10 fall through without a phase",
         [](auto& e) {
             // A busy event needs a known phase to name thinking or a tool. With any other phase
             // it still means running, but with the event's own reason.
             e.eventBusy = true;
             e.hookPhase = "other";
         },
         A::running, "osc.agent-event"},
        {"11", [](auto& e) { e.progressBusy = true; }, A::running, "osc.progress"},
        {"12",
         [](auto& e) {
             e.progressBusy = false;
             // A pending stop keeps the agent running although progress has ended. The title that
             // isn't busy would give "title.waiting" by itself, so the reason proves that the
             // progress rule came first.
             e.stopPending = true;
             e.titleBusy = false;
         },
         A::running, "osc.progress"},
        {"13",
         [](auto& e) {
             // False and unset differ here. False says progress was reported and has ended, so
             // this rule and the next apply; left unset, the same busy title would reach row 18
             // and give running.
             e.progressBusy = false;
             e.titleBusy = true;
             e.titleBusyCanOutliveTurn = true;
         },
         A::stalled, "background-agents"},
        {"14 (13 for Codex or Gemini)",
         [](auto& e) {
             e.progressBusy = false;
             e.titleBusy = true;
         },
         A::input, "osc.waiting"},
        {"15",
         [](auto& e) {
             e.eventBusy = true;
             e.titleBusy = false;
         },
         A::running, "osc.agent-event"},
        {"16",
         [](auto& e) {
             e.eventBusy = false;
             e.stopPending = true;
         },
         A::running, "osc.agent-event"},
        {"17",
         [](auto& e) {
             e.eventBusy = false;
             e.titleBusy = true;
         },
         A::input, "event.waiting"},
        {"18",
         [](auto& e) {
             e.titleBusy = true;
             // The busy title comes before the idle footer, which would give input.
             e.codexFooterIdle = true;
         },
         A::running, "title.busy"},
        {"19", [](auto& e) { e.titleBusy = false; }, A::input, "title.waiting"},
        {"20",
         [](auto& e) {
             e.codexFooterIdle = true;
             // One second of silence would count as recent output, so this row shows that the idle
             // footer is asked first.
             e.quietFor = 1;
         },
         A::input, "tui.codex-idle"},
        {"21",
         [](auto& e) {
             e.quietFor = 5.9;
             e.cpuBusy = false;
         },
         A::running, "pty.recent-output"},
        {"22",
         [](auto& e) {
             // Once an explicit signal has been seen, CPU use and a submitted prompt no longer
             // count. The next row has the same evidence without this flag and gives running.
             e.hadExplicitSignalEver = true;
             e.cpuBusy = true;
             e.userSubmitted = true;
         },
         A::input, "quiet>6s+cpu-idle"},
        {"23",
         [](auto& e) {
             e.cpuBusy = true;
             e.userSubmitted = true;
         },
         A::running, "process.cpu"},
        {"24 one-shot", [](auto& e) { e.oneShotAgent = true; }, A::stalled, "quiet>90s+cpu-idle"},
        {"24 submitted", [](auto& e) { e.userSubmitted = true; }, A::stalled, "quiet>90s+cpu-idle"},
        {"25 at 90 s",
         [](auto& e) {
             e.userSubmitted = true;
             // Stalled needs more than 90 s of silence, so exactly 90 still reads as waiting.
             e.quietFor = 90;
         },
         A::input, "quiet>6s+cpu-idle"},
        {"25", [](auto&) {}, A::input, "quiet>6s+cpu-idle"},
        {"21 is not the agent's start, however recent", [](auto& e) { e.sinceAgentStart = 1; }, A::input,
         "quiet>6s+cpu-idle"},
        {"24 counts the silence from the agent's start",
         [](auto& e) {
             e.oneShotAgent = true;
             // Silence can't be longer than the agent has run: the smaller of 100 s and 60 s is
             // 60, which is under the 90 s limit. The row above shows that a recent start doesn't
             // count as recent output.
             e.sinceAgentStart = 60;
         },
         A::input, "quiet>6s+cpu-idle"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row starts from fresh evidence, so nothing set by one row leaks into the next.
        auto e = running();
        row.set(e);
        EXPECT_EQ(reduceExplicit(e), (AgentDecision{row.activity, row.reason}));
    }
}

TEST(ReduceExplicit, BackgroundTaskRenamesWaitingButNotAQuestion) {
    auto e = running();
    e.hasBackgroundTask = true;
    // The background task replaces only the reason of a plain wait, found here by the quiet rule.
    // A real question keeps its own reason, and a running agent isn't touched.
    EXPECT_EQ(finalAgentDecision(e), (AgentDecision{A::input, "background-task"}));
    e.askPending = true;
    EXPECT_EQ(finalAgentDecision(e), (AgentDecision{A::input, "hook.question"}));
    e.askPending = false;
    e.progressBusy = true;
    EXPECT_EQ(finalAgentDecision(e), (AgentDecision{A::running, "osc.progress"}));
}

TEST(PresentationKeys, Mapping) {
    struct Row {
        AgentDecision decision;
        bool failed;
        AgentPresentationKeys keys;
    };
    // The failed flag matters only for a wait that nothing more specific explains: thinking,
    // approval and a question keep their keys with it set. The two background-task rows differ in
    // that flag alone, and failure wins.
    const std::vector<Row> rows = {
        {{A::idle, "no-running-child"}, false, {"inactive", "logo", "no-running-child"}},
        {{A::thinking, "hook.thinking"}, true, {"thinking", "thinking", "hook.thinking"}},
        {{A::running, "hook.tool"}, false, {"running", "running", "hook.tool"}},
        {{A::stalled, "background-agents"}, false, {"stalled", "stalled", "background-agents"}},
        {{A::approval, "hook.permission"}, true, {"approval", "approval", "hook.permission"}},
        {{A::input, "hook.question"}, true, {"input", "input", "hook.question"}},
        {{A::input, "appserver.waitingOnUserInput"}, false, {"input", "input", "appserver.waitingOnUserInput"}},
        {{A::input, "background-task"}, true, {"failed", "failed", "error-signature"}},
        {{A::input, "background-task"}, false, {"background", "background", "background-task"}},
        {{A::input, "title.waiting"}, false, {"logo", "logo", "title.waiting"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.decision.reason);
        EXPECT_EQ(presentationKeysFor(row.decision, row.failed), row.keys);
    }
}

// Rates in CPU seconds per second, one sample a second apart.
TEST(CpuBusyProbe, HysteresisOnInjectedSamples) {
    struct Row {
        std::string name;
        std::vector<double> rates;
        std::vector<bool> verdicts;
    };
    // Two busy samples in a row switch the verdict on and three idle ones switch it off. A rate of
    // 0.05 is neither: it can't start a busy spell, but it breaks an idle run. In the last row
    // 0.01, 0.01, 0.05, 0.01, 0.01 never has three idle samples in a row, so the verdict stays
    // true.
    const std::vector<Row> rows = {
        {"one burst is not busy", {0.5, 0.0}, {false, false}},
        {"two bursts are", {0.5, 0.5}, {false, true}},
        {"0.05 keeps idle idle", {0.05, 0.05, 0.05}, {false, false, false}},
        {"busy until three idle samples", {0.5, 0.5, 0.01, 0.01, 0.01}, {false, true, true, true, false}},
        {"0.05 restarts the idle count",
         {0.5, 0.5, 0.01, 0.01, 0.05, 0.01, 0.01},
         {false, true, true, true, true, true, true}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CpuBusyProbe probe;
        WallTime t = wallTimeFromSeconds(1000);
        std::uint64_t ns = 0;
        EXPECT_FALSE(probe.sample(42, ns, t));  // first sample only stores
        for (std::size_t i = 0; i < row.rates.size(); ++i) {
            t += 1s;
            // The probe takes total CPU time, not a rate, so the rates are summed up: 0.5 over one
            // second adds 500,000,000 ns.
            ns += static_cast<std::uint64_t>(row.rates[i] * 1e9);
            EXPECT_EQ(probe.sample(42, ns, t), row.verdicts[i]) << "sample " << i;
        }
    }
}

TEST(CpuBusyProbe, CloseSamplesAndAnotherPid) {
    CpuBusyProbe probe;
    WallTime t = wallTimeFromSeconds(1000);
    // The first call only gives a starting point. The next two each add a full CPU second per
    // second, which makes the two busy samples the verdict needs.
    probe.sample(42, 0, t);
    probe.sample(42, 1'000'000'000, t + 1s);
    EXPECT_TRUE(probe.sample(42, 2'000'000'000, t + 2s));
    // Less than a second later: the same verdict, nothing stored.
    EXPECT_TRUE(probe.sample(42, 2'000'000'000, t + 2500ms));
    EXPECT_EQ(probe.last()->at, t + 2s);
    // Another process starts over.
    EXPECT_FALSE(probe.sample(43, 9'000'000'000, t + 3s));
    EXPECT_EQ(probe.busyStreak(), 0);
}

// Everything the monitor asks of the system is answered from these fields through lambdas that
// capture this, so a test changes a field and the next refresh sees it. The shell's pid is fixed
// at 400 and the foreground group starts as 500, so an agent is in front by default.
struct MonitorFixture : ::testing::Test {
    WallTime now = wallTimeFromSeconds(1'800'000'000);
    // The turn state reads the fixture's clock, so moving now ages what it has noted. The monitor
    // is handed the time as an argument instead.
    AgentTurnState turn{AgentTurnState::Host{.now = [this] { return now; }}};
    std::optional<pid_t> group = 500;
    bool foreignChild = false;
    std::uint64_t cpuNS = 0;
    AgentActivityMonitor monitor{turn, AgentProcessQueries{
                                           .foregroundGroup = [this] { return group; },
                                           .shellPid = [] { return pid_t(400); },
                                           .cpuTimeNS = [this](pid_t) { return std::optional(cpuNS); },
                                           .hasForeignPgidChild = [this](pid_t) { return foreignChild; },
                                       }};
    // Output is dated to the moment of this call. Facts taken after now has moved therefore look
    // fresh, unless a test sets lastOutputAt itself.
    AgentActivityMonitor::ViewFacts facts() const {
        return {.hasRunningChild = true,
                .shellIsForeground = false,
                .foregroundAgentKind = AgentKind::claude,
                .lastOutputAt = now};
    }
};

TEST_F(MonitorFixture, CancelExpiresAfterFourSilentSeconds) {
    turn.noteProgress(AgentTurnState::ProgressState::set);
    turn.noteAgentCancelRequested();
    // At exactly four seconds the cancel is still waiting for an answer; the refresh at five
    // seconds clears the busy state. That an explicit signal was once seen survives the clearing.
    now += 4s;
    monitor.refresh(facts(), now);
    EXPECT_EQ(turn.progressBusy, true);
    now += 1s;
    monitor.refresh(facts(), now);
    EXPECT_FALSE(turn.progressBusy);
    EXPECT_TRUE(turn.hadExplicitSignalEver);

    // The agent spoke after the cancel: the cancel is forgotten.
    turn.noteProgress(AgentTurnState::ProgressState::set);
    turn.noteAgentCancelRequested();
    now += 1s;
    turn.noteProgress(AgentTurnState::ProgressState::set);
    monitor.refresh(facts(), now);
    EXPECT_FALSE(turn.cancelRequestedAt);
    EXPECT_EQ(turn.progressBusy, true);
}

TEST_F(MonitorFixture, StaleBusyAndStopSettling) {
    turn.noteProgress(AgentTurnState::ProgressState::set);
    auto f = facts();
    // The progress report is now 16 s old, but output 14 s ago still vouches for it. Only when the
    // output is 16 s old as well does the refresh drop the busy state.
    now += 16s;
    f.lastOutputAt = now - 14s;  // output keeps it fresh
    monitor.refresh(f, now);
    EXPECT_EQ(turn.progressBusy, true);
    f.lastOutputAt = now - 16s;
    monitor.refresh(f, now);
    EXPECT_FALSE(turn.progressBusy);

    turn.noteAgentProtocolEvent(R"({"event":"stop"})");
    // After a stop event, nine silent seconds are enough for the refresh to settle it: the stop is
    // no longer pending and the event counts as not busy.
    f.lastOutputAt = now - 9s;
    monitor.refresh(f, now);
    EXPECT_FALSE(turn.agentStopPending);
    EXPECT_EQ(turn.agentEventBusy, false);
}

TEST_F(MonitorFixture, BackgroundJobCountsFromTheSecondRefresh) {
    foreignChild = true;
    monitor.refresh(facts(), now);
    EXPECT_FALSE(monitor.cachedHasBackgroundTask());
    monitor.refresh(facts(), now);
    EXPECT_TRUE(monitor.cachedHasBackgroundTask());
    // Asking ten seconds later gets past the recent output, which would otherwise say running and
    // leave no wait to rename.
    EXPECT_EQ(monitor.decision(facts(), now + 10s).reason, "background-task");
    auto shell = facts();
    // With the shell in front the streak goes back to zero, so a job has to be seen in two
    // refreshes again.
    shell.shellIsForeground = true;
    monitor.refresh(shell, now);
    EXPECT_EQ(monitor.bgTaskStreak(), 0);
}

TEST_F(MonitorFixture, CpuProbeForgetsWhenTheShellIsInFront) {
    monitor.refresh(facts(), now);
    EXPECT_TRUE(monitor.cpuProbe().last());
    // The foreground group now equals the shell's pid, so there is no agent to measure and the
    // stored sample is dropped.
    group = 400;
    monitor.refresh(facts(), now + 1s);
    EXPECT_FALSE(monitor.cpuProbe().last());
    EXPECT_FALSE(monitor.cachedAgentCPUBusy());
}

TEST_F(MonitorFixture, EvidenceFromTheTurnState) {
    turn.noteHookEvent("PermissionRequest", "claude", {}, std::string("Bash"), std::string("s"), now);
    const auto e = monitor.evidence(facts(), now + 299s);
    EXPECT_TRUE(e.approvalPending);
    EXPECT_DOUBLE_EQ(e.approvalAge, 299);
    EXPECT_TRUE(e.titleBusyCanOutliveTurn);
    EXPECT_EQ(monitor.presentationKeys(facts(), now + 299s).activity, "approval");
    // One second later the approval has expired and the decision falls to the quiet rule, which
    // shows as "logo". It isn't stalled despite 300 silent seconds, as no prompt was submitted.
    EXPECT_EQ(monitor.presentationKeys(facts(), now + 300s).activity, "logo");
    auto empty = facts();
    empty.hasRunningChild = false;
    EXPECT_EQ(monitor.presentationKeys(empty, now), (AgentPresentationKeys{"inactive", "logo", "no-running-child"}));
}

TEST(ProcReaders, OwnProcess) {
    EXPECT_TRUE(procCpuTimeNS(getpid()).has_value());
    // A pid that can't exist gives no value rather than zero, so a failed read isn't taken for an
    // idle process.
    EXPECT_FALSE(procCpuTimeNS(-5).has_value());
    EXPECT_FALSE(procHasForeignPgidChild(getpid()));
}

}  // namespace
}  // namespace tarnwick
