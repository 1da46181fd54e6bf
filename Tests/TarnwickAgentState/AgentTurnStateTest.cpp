/*
 * Drives one AgentTurnState with hook events, terminal titles, protocol bodies, progress states
 * and raw output bytes, then checks the public fields those calls leave behind. The fixture plays
 * the host: its callbacks read the fixture's clock, foreground agent and focus flags, and write
 * the log lines and the signal count back into it, so a test sets a field and the next call sees
 * it. Time stands still unless a test moves `clock`, which makes ages and limits exact. Several
 * expectations compare log text, so changing those strings breaks tests here.
 */
#include "Tarnwick/Core/AgentState/AgentTurnState.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarnwick {
namespace {

using namespace std::chrono_literals;

struct TurnFixture : ::testing::Test {
    WallTime clock = wallTimeFromSeconds(1'800'000'000);
    std::vector<std::string> lines;
    int signals = 0;
    bool heldReply = false;
    std::optional<AgentKind> fgKind = AgentKind::codex;
    bool shellFront = false;
    bool looking = false;
    // Declared after the fields its callbacks use, because members are built in order and
    // destroyed in reverse. The lambdas hold `this`, so they stay valid for as long as the fixture
    // does. The empty fastTrackAgentSuggest is an unset callback, which these tests run without.
    AgentTurnState state{AgentTurnState::Host{
        .now = [this] { return clock; },
        .onSignal = [this] { ++signals; },
        .foregroundAgentKind = [this] { return fgKind; },
        .shellIsForeground = [this] { return shellFront; },
        .fastTrackAgentSuggest = {},
        .dropHeldAgentReply =
            [this] {
                // Reads and clears in one go: the result tells whether there was a reply to drop,
                // and a second call would answer false.
                bool was = heldReply;
                heldReply = false;
                return was;
            },
        .isLooking = [this] { return looking; },
        .log = [this](std::string_view l) { lines.emplace_back(l); },
    }};

    // Sends an event as the agent "claude" in session "s1", stamped with the current clock. Pass
    // `at` to make an event look older or newer than the clock without moving it.
    void hook(const std::string& name, std::optional<std::string> tool = {}, std::optional<std::string> msg = {},
              std::string sid = "s1", std::optional<WallTime> at = {}) {
        // Message comes before tool here but after it in the helper's own parameters; both are
        // optional strings, so mixing them up would still compile.
        state.noteHookEvent(name, "claude", msg, tool, sid, at.value_or(clock));
    }
    // Matches a part of a line in everything logged since the test began, so text from an earlier
    // step also counts.
    bool logged(std::string_view text) const {
        for (const auto& l : lines)
            if (l.find(text) != std::string::npos) return true;
        return false;
    }
    // The length comes from the view, so the bytes need no terminator; the span borrows them for
    // the length of the call.
    void scan(std::string_view s) {
        state.scanForErrorSignature({reinterpret_cast<const std::uint8_t*>(s.data()), s.size()});
    }
};

// Each row: an event after a UserPromptSubmit, and the state it leaves.
TEST_F(TurnFixture, HookEventTableAfterAPrompt) {
    // An empty `phase` means that no phase is left. In the table it goes with `eventBusy` false: a
    // turn that stopped or waits for an answer shows no phase.
    struct Row {
        std::string name;
        std::optional<std::string> tool, msg;
        std::optional<bool> eventBusy;
        std::optional<std::string> phase;
        bool approval, ask;
    };
    // An approval and a question differ: PermissionRequest keeps the turn busy and sets
    // `approval`, while AskUserQuestion and ExitPlanMode end the busy state and set `ask`. A
    // Notification counts as an approval by its text, in any letter case and also in Japanese;
    // "waiting for your input" ends the busy state instead. SubagentStop and an unknown name leave
    // the prompt's state as it was.
    const std::vector<Row> rows = {
        {"UserPromptSubmit", {}, {}, true, "thinking", false, false},
        {"Stop", {}, {}, false, {}, false, false},
        {"PreToolUse", "Bash", {}, true, "running", false, false},
        {"PostToolUse", "Bash", {}, true, "running", false, false},
        {"PreToolUse", "AskUserQuestion", {}, false, {}, false, true},
        {"PreToolUse", "ExitPlanMode", {}, false, {}, false, true},
        {"PermissionRequest", "Bash", {}, true, "thinking", true, false},
        {"Notification", {}, "Claude needs your PERMISSION to use Bash", true, "thinking", true, false},
        {"Notification", {}, "ツールの承認が必要です", true, "thinking", true, false},
        {"Notification", {}, "Claude is waiting for your input", false, {}, false, false},
        {"SubagentStop", {}, {}, true, "thinking", false, false},
        {"SomethingNew", {}, {}, true, "thinking", false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name + " " + row.tool.value_or("") + row.msg.value_or(""));
        // Rows share one state, so each begins from a reset; otherwise an approval or a question
        // from the row before could still be pending.
        state.resetAgentSignals(false);
        hook("UserPromptSubmit");
        // Taken after the prompt, because the prompt raises a signal too. Each row's event must
        // add exactly one, even an unknown name.
        const int before = signals;
        // Moves time on, so that lastExplicitAt can equal the clock only if the row's own event
        // set it, not the prompt.
        clock += 1s;
        hook(row.name, row.tool, row.msg);
        EXPECT_EQ(state.agentEventBusy, row.eventBusy);
        EXPECT_EQ(state.hookPhase, row.phase);
        EXPECT_EQ(state.approvalPending, row.approval);
        EXPECT_EQ(state.askPending, row.ask);
        EXPECT_EQ(state.lastExplicitAt, clock);
        EXPECT_TRUE(state.hadExplicitSignalEver);
        EXPECT_EQ(signals, before + 1);
    }
}

TEST_F(TurnFixture, HookTurnFollowsOneSessionAndSkipsStaleEvents) {
    hook("SessionStart");
    EXPECT_TRUE(state.hookTurn.sawSessionStart);
    hook("UserPromptSubmit");
    EXPECT_EQ(state.hookTurn.lastPromptSubmitAt, clock);
    // Six seconds older than the newest: the turn stays, the signals move.
    state.hookTurn.lastPromptSubmitAt.reset();
    // Both values are cleared by hand so that the late event shows what it writes: the prompt time
    // must stay empty while the busy flag comes back.
    state.agentEventBusy.reset();
    hook("UserPromptSubmit", {}, {}, "s1", clock - 6s);
    EXPECT_FALSE(state.hookTurn.lastPromptSubmitAt);
    EXPECT_EQ(state.hookPhase, "thinking");
    EXPECT_EQ(state.agentEventBusy, true);
    // A new session starts a fresh turn.
    hook("Stop", {}, {}, "s2");
    // Compares the whole struct, so anything carried over from "s1", such as its sawSessionStart,
    // fails the test.
    EXPECT_EQ(state.hookTurn,
              (AgentTurnState::HookTurnState{.sessionId = "s2", .lastStopAt = clock, .lastEventAt = clock}));
    // Other agents and unknown sessions never touch it.
    const auto before = state.hookTurn;
    state.noteHookEvent("StopFailure", "codex", {}, {}, "s3", clock);
    hook("UserPromptSubmit", {}, {}, "unknown");
    hook("UserPromptSubmit", {}, {}, "");
    EXPECT_EQ(state.hookTurn, before);
}

TEST_F(TurnFixture, PermissionRequestKeepsItsFirstTime) {
    hook("PermissionRequest");
    const auto first = state.approvalPendingSince;
    // Without this step a renewed time would equal the first one and the test would prove nothing.
    // The start of the wait has to survive both a repeated request and a Notification about it,
    // since the approval's age is counted from there.
    clock += 10s;
    hook("PermissionRequest");
    EXPECT_EQ(state.approvalPendingSince, first);
    hook("Notification", {}, std::string("needs your approval"));
    EXPECT_EQ(state.approvalPendingSince, first);
}

TEST_F(TurnFixture, StopFailureCountsOnlyInsideATurn) {
    hook("UserPromptSubmit");
    hook("StopFailure", {}, std::string("rate_limit"));
    EXPECT_TRUE(state.failedTurnSeen);
    // An unset value reads as true here, so this asks for an explicit false.
    EXPECT_FALSE(state.agentEventBusy.value_or(true));
    EXPECT_TRUE(logged("agent: StopFailure (rate_limit)"));

    state.resetAgentSignals(true);
    clock += 40s;
    // After the reset there is no prompt, so this failure belongs to no turn: it is logged and
    // moves lastExplicitAt but does not mark a failure. With no message, the log gives the reason
    // as "unknown".
    hook("StopFailure");
    EXPECT_FALSE(state.failedTurnSeen);
    EXPECT_EQ(state.lastExplicitAt, clock);
    EXPECT_TRUE(logged("agent: StopFailure ignored — ターン外 (unknown)"));
    // The next prompt clears a failure.
    state.failedTurnSeen = true;
    hook("UserPromptSubmit");
    EXPECT_FALSE(state.failedTurnSeen);
    EXPECT_TRUE(logged("agent: failed cleared (next-turn)"));
}

TEST_F(TurnFixture, SessionEndForgetsHistoryAgentStartDoesNot) {
    hook("UserPromptSubmit");
    heldReply = true;
    // The argument ends up in agentIsOneShot. No start time is passed, so the earlier prompt's
    // turn can't be shown to belong to this agent and is forgotten; the held reply is dropped
    // through the host.
    state.noteAgentSessionStarted(true);
    EXPECT_TRUE(state.agentIsOneShot);
    EXPECT_FALSE(heldReply);
    EXPECT_EQ(state.hookTurn, AgentTurnState::HookTurnState{});
    EXPECT_TRUE(state.hadExplicitSignalEver);
    hook("SessionEnd");
    EXPECT_FALSE(state.agentEventBusy);
    // SessionEnd resets, then the event itself counts as a signal.
    EXPECT_TRUE(state.hadExplicitSignalEver);
    // Called directly, because after SessionEnd the event has already set the flag again and hides
    // that the reset clears it.
    state.resetAgentSignals(false);
    EXPECT_FALSE(state.hadExplicitSignalEver);
}

// The scan finds an agent after its first hooks: those it keeps, and only
// hooks from before the agent's process started are forgotten.
TEST_F(TurnFixture, AgentStartKeepsOnlyHooksFromAfterTheAgentStarted) {
    const WallTime started = clock;
    struct Row {
        const char* what;
        std::optional<WallTime> agentStartedAt;
        WallTime hookAt;
        bool kept;
    };
    // The comparison includes the start itself: a hook at the same instant is kept, one from 2 s
    // before is not. Without a start time nothing can be compared, so even the hook at +300 ms is
    // forgotten.
    const std::vector<Row> rows = {
        {"hook after the start", started, started + 300ms, true},
        {"hook at the start", started, started, true},
        {"hook of an earlier agent", started, started - 2s, false},
        {"start time unknown", std::nullopt, started + 300ms, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Empties the turn first, so that one kept in the row before can't pass for this row's
        // result.
        state.hookTurn = {};
        hook("SessionStart", {}, {}, "s1", row.hookAt);
        state.noteAgentSessionStarted(false, row.agentStartedAt);
        EXPECT_EQ(state.hookTurn.sawSessionStart, row.kept);
        EXPECT_EQ(state.hookTurn.sessionId, row.kept ? std::optional<std::string>("s1") : std::nullopt);
    }
}

// Gemini asks for approval only through a Notification and its title: the
// Notification's approval was born stale (its age counted from the distant
// past) and the "✋" title read as plain waiting, so no approval showed.
TEST_F(TurnFixture, GeminiApprovalFromItsNotificationAndTitle) {
    struct Step {
        std::string_view what;  // "title …" or a hook event with its message
        std::string text;
        bool pending;
    };
    struct Case {
        std::string_view name;
        std::vector<Step> steps;
    };
    // In the first case the approval begins with the Notification and outlives the "✦" titles
    // around it; PostToolUse ends it. When declined, no tool runs, so in the second case the "◇
    // Ready" title ends it.
    const Case cases[] = {
        {"the hook, then the title",
         {{"title", "✦  Working… (work)", false},
          {"Notification", "Tool Confirm Shell Command requires execution", true},
          {"title", "✦  Working… (work)", true},
          {"title", "✋  Action Required (work)", true},
          {"title", "✦  Working… (work)", true},
          {"PostToolUse", "", false}}},
        {"the title alone, answered by declining",
         {{"title", "✦  Working… (work)", false},
          {"title", "✋  Action Required (work)", true},
          {"title", "◇  Ready (work)", false}}},
        {"a title before any working one still asks", {{"title", "✋  Action Required (work)", true}}},
        {"an ordinary notification asks nothing", {{"Notification", "Gemini CLI is waiting for your input", false}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new state for each case, with no host callback but the clock; titles and hooks have to
        // work with the others unset.
        AgentTurnState fresh{AgentTurnState::Host{.now = [this] { return clock; }}};
        for (const auto& step : c.steps) {
            SCOPED_TRACE(step.text);
            clock += 1s;
            if (step.what == "title")
                fresh.noteAgentTitle(step.text, AgentKind::gemini);
            else
                fresh.noteHookEvent(std::string(step.what), "gemini",
                                    step.text.empty() ? std::nullopt : std::optional(step.text), {}, "g1", clock);
            EXPECT_EQ(fresh.approvalPending, step.pending);
            // Fresh from the moment it began, as the decision's age limit needs.
            if (fresh.approvalPending) EXPECT_LT(secondsBetween(clock, fresh.approvalPendingSince), 5);
        }
    }
}

TEST_F(TurnFixture, TitleMarkersByAgentKind) {
    struct Row {
        std::string title;
        AgentKind kind;
        std::optional<bool> verdict;
    };
    // The same glyph means different things by agent: the spinner "⠋" is busy for Claude but gives
    // no verdict for Codex or Gemini. An empty verdict means the title says nothing, which is not
    // the same as idle. "Action Required" reads as not busy, since the agent waits for the user.
    const std::vector<Row> rows = {
        {"⠋ Working", AgentKind::claude, true},
        {"✶ Pondering", AgentKind::claude, true},
        {"✳ Claude", AgentKind::claude, false},
        {"* idle", AgentKind::claude, false},
        {"Claude", AgentKind::claude, {}},
        {"⠋ Working", AgentKind::codex, {}},
        {"✦ Thinking", AgentKind::gemini, true},
        {"◇ Ready", AgentKind::gemini, false},
        {"✋  Action Required (work)", AgentKind::gemini, false},
        {"⠋ x", AgentKind::gemini, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.title);
        EXPECT_EQ(AgentTurnState::classifyTitleMarker(row.title, row.kind), row.verdict);
    }

    // Gemini's idle glyph waits for a busy one first.
    state.noteAgentTitle("◇ Ready", AgentKind::gemini);
    // Tests that the optional is empty; the comparison with false further down asks for a value.
    EXPECT_FALSE(state.titleBusy);
    EXPECT_EQ(signals, 0);
    state.noteAgentTitle("✦ Thinking", AgentKind::gemini);
    // Set by hand to show that an idle title also ends a busy state that came from events.
    state.agentEventBusy = true;
    state.noteAgentTitle("◇ Ready", AgentKind::gemini);
    EXPECT_EQ(state.titleBusy, false);
    EXPECT_EQ(state.agentEventBusy, false);
    EXPECT_TRUE(logged("agent: title marker → busy=false"));
    // Codex titles never count, nor does a pane without an agent.
    state.resetAgentSignals(true);
    state.noteAgentTitle("⠋ Working", AgentKind::codex);
    state.noteAgentTitle("⠋ Working", std::nullopt);
    EXPECT_FALSE(state.titleBusy);
    // The title is logged although it changes no state.
    EXPECT_TRUE(logged("title: \"⠋ Working\""));
}

TEST_F(TurnFixture, ProtocolEventsAndTheirBadBodies) {
    // In order: no JSON, no object, no event key, an event that isn't a string, and an unknown
    // event name. None may raise a signal or set a flag.
    for (const char* bad : {"not json", "[1]", "{\"x\":1}", "{\"event\":3}", "{\"event\":\"other\"}"})
        state.noteAgentProtocolEvent(bad);
    // Leading spaces are legal in JSON and the event is a known one, so the size is what gets this
    // body refused.
    state.noteAgentProtocolEvent(std::string(70000, ' ') + "{\"event\":\"prompt_submit\"}");
    EXPECT_EQ(signals, 0);
    EXPECT_FALSE(state.hadExplicitSignalEver);

    state.noteAgentProtocolEvent(R"({"event":"prompt_submit"})");
    EXPECT_EQ(state.agentEventBusy, true);
    // A stop doesn't end the busy state at once; it marks the stop as pending. The session_start
    // after it settles both.
    state.noteAgentProtocolEvent(R"({"event":"stop"})");
    EXPECT_TRUE(state.agentStopPending);
    EXPECT_EQ(state.agentEventBusy, true);
    EXPECT_TRUE(logged("agent: event=stop → eventBusy=true stopPending=true"));
    state.noteAgentProtocolEvent(R"({"event":"session_start"})");
    EXPECT_EQ(state.agentEventBusy, false);
    EXPECT_FALSE(state.agentStopPending);
    // One signal for each of the three accepted events, none for the refused ones.
    EXPECT_EQ(signals, 3);
}

TEST_F(TurnFixture, ProgressAndCancel) {
    state.noteAgentCancelRequested();  // nothing busy: no cancel time
    EXPECT_FALSE(state.cancelRequestedAt);
    // A paused progress still counts as busy, which gives the next cancel something to stop.
    state.noteProgress(AgentTurnState::ProgressState::pause);
    EXPECT_EQ(state.progressBusy, true);
    state.approvalPending = state.askPending = true;
    // Cancelling also withdraws an open approval and question, as nobody will answer them any
    // more.
    state.noteAgentCancelRequested();
    EXPECT_EQ(state.cancelRequestedAt, clock);
    EXPECT_FALSE(state.approvalPending || state.askPending);
    state.noteProgress(AgentTurnState::ProgressState::remove);
    EXPECT_EQ(state.progressBusy, false);
    EXPECT_TRUE(logged("agent: progress state=remove → busy=false"));
}

TEST_F(TurnFixture, ErrorSignaturesMarkOnceAndNotForClaude) {
    // Two signatures in one chunk make one mark; the log names "API Error", though the other comes
    // first in the text.
    scan("...rate_limit_error... API Error");
    EXPECT_TRUE(state.failedTurnSeen);
    EXPECT_TRUE(logged("agent: error signature seen (API Error)"));
    const auto count = lines.size();
    scan("API Error");
    EXPECT_EQ(lines.size(), count);

    // Needed before the next scans: with the failure still set, they could not show that they
    // leave it unset.
    state.clearFailedTurn("test");
    fgKind = AgentKind::claude;
    scan("rate_limit_error");
    EXPECT_FALSE(state.failedTurnSeen);
    fgKind = AgentKind::codex;
    // With the shell in front, the text may come from any command, so it says nothing about the
    // agent.
    shellFront = true;
    scan("rate_limit_error");
    EXPECT_FALSE(state.failedTurnSeen);
    shellFront = false;
    // The signature starts 65,536 bytes into the chunk and is not found, so a large burst of
    // output can hide one.
    scan(std::string(65536, 'x') + "rate_limit_error");
    EXPECT_FALSE(state.failedTurnSeen);
}

TEST_F(TurnFixture, FailureClearsAfterThreeSecondsOfAttention) {
    state.failedTurnSeen = true;
    state.refreshFailedTurnVisibility(clock);
    EXPECT_FALSE(state.failedLookingSince);
    looking = true;
    // The first call while looking starts the count; the call before it, with nobody looking, must
    // not. The times are passed in: 2.9 s is too early and 3 s is enough.
    state.refreshFailedTurnVisibility(clock);
    state.refreshFailedTurnVisibility(clock + 2900ms);
    EXPECT_TRUE(state.failedTurnSeen);
    state.refreshFailedTurnVisibility(clock + 3s);
    EXPECT_FALSE(state.failedTurnSeen);
    EXPECT_TRUE(logged("agent: failed cleared (seen)"));
}

}  // namespace
}  // namespace tarnwick
