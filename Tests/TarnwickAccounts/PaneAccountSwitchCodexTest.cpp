/*
 * Runs the Codex side of the account switch through its states without real processes, sockets or
 * a terminal. FakeView plays the pane, and World supplies the clock, the processes, the relay and
 * the app-servers as callbacks reading its fields. A test changes those fields, then moves on by
 * selecting a target, ticking the clock with at() or running a callback queued in World::later.
 * Background work runs inline, so its results are in place when the call returns. The outcome is
 * read from the state, the failure, the log lines and the commands typed into the pane.
 */
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Tarnwick/Core/Accounts/ClaudeAccountLocks.h"
#include "Tarnwick/Core/Accounts/PaneAccountSwitch.h"

namespace tarnwick {
namespace {

using Switch = PaneAccountSwitch;
using State = Switch::State;
using Liveness = ProcessInspector::Liveness;
using Authority = CodexStateBridge::Authority;
using ThreadState = CodexStateBridge::ThreadState;
using Status = CodexAppServer::ThreadStatus;

constexpr pid_t paneShell = 100;
constexpr pid_t oldPid = 200;
constexpr pid_t newPid = 300;
// The log shortens this id to its first eight characters, 0199aabb, which the first test looks
// for.
const std::string thread = "0199aabb-ccdd-7eef-8001-122334455667";
const std::string pane = "ABCDEF-1234";
const std::string sourceHome = "/home/u/.codex";
const std::string workHome = "/home/u/.codex-work";
const std::string sourceServer = "/run/lane/a.sock";
const std::string workServer = "/run/lane/h-1234abcd/a.sock";
const std::string relay = "/run/lane/p-abc.sock";
// Built from the two strings above it, so it has to stay below them: strings in one source file
// are initialised in the order they are written.
const std::string rollout = sourceHome + "/sessions/2026/12/16/rollout-x-" + thread + ".jsonl";

// The defaults describe a pane in which a switch can go ahead at once. A test changes just the
// fact it wants to stand in the way.
struct FakeView : Switch::View {
    std::optional<pid_t> shell = paneShell;
    int pty = 1;
    int input = 5;
    bool lent = false;
    // False while codex owns the terminal. A test raises it after the old process is gone, to show
    // that the shell prompt is back.
    bool shellForeground = false;
    std::optional<bool> composerEmpty = true;
    bool composerVisible = true;
    bool trustDialog = false;
    std::optional<std::string> gate;  // the gate's answer; nothing sends Ctrl-C
    // Counts only interrupts that got past both the gate and the validity check, so 0 proves that
    // codex was left running.
    int interrupts = 0;
    std::vector<std::string> typed;

    std::optional<pid_t> shellPid() const override { return shell; }
    int ptyGeneration() const override { return pty; }
    int userInputGeneration() const override { return input; }
    bool remoteLentOut() const override { return lent; }
    AgentTurnState::HookTurnState hookTurn() const override { return {}; }
    bool approvalOrAskPending() const override { return false; }
    bool isShellForeground() const override { return shellForeground; }
    bool shellPromptLooksEmpty() const override { return true; }
    std::optional<std::string> claudePromptBoxContent() const override { return std::nullopt; }
    // Reports a rejection at once. The Codex path ends its agent through interruptCodex instead.
    void exitAgent(pid_t, std::function<bool()>, std::function<void(const Switch::ExitReport&)> done) override {
        done({.rejected = "unused"});
    }
    // Records the line and reports it as sent, but starts nothing. The test has to make the new
    // codex appear itself.
    Switch::Injection runCommand(const std::string& line) override {
        typed.push_back(line);
        return Switch::Injection::sent;
    }
    std::optional<bool> codexComposerEmpty() const override { return composerEmpty; }
    bool codexComposerVisible() const override { return composerVisible; }
    bool codexTrustDialogVisible() const override { return trustDialog; }
    // None means Ctrl-C was sent; any text is the reason it was not. The validity callback runs
    // last, just before the interrupt is counted, so a change in the pane's facts can still stop
    // it.
    std::optional<std::string> interruptCodex(pid_t, const std::function<bool()>& stillValid) override {
        if (gate) return gate;
        if (!stillValid()) return std::string("invalidated");
        ++interrupts;
        return std::nullopt;
    }
};

// The pane's processes, its relay as the bridge reports it, both
// app-servers and the clock.
struct World {
    double now = 1000;
    std::vector<std::string> log;
    // Delayed callbacks wait here until a test runs them by hand; advancing the clock does not
    // trigger them.
    std::vector<std::function<void()>> later;
    // A pid without an entry counts as gone, which is why the new codex needs one before it is
    // detected.
    std::map<pid_t, Liveness> alive{{oldPid, Liveness::alive}};
    std::map<pid_t, std::string> homeOf{{oldPid, sourceHome}};
    // The 50 is the start tick that startedAt turns into second 900, so this codex began 100
    // seconds before the clock's first value.
    std::optional<PaneCodexProbe::Found> found = PaneCodexProbe::Found{oldPid, 50, std::nullopt, std::nullopt, {}};
    std::map<std::uint64_t, double> startedAt{{50, 900}};
    std::string upstream = sourceServer;
    // Has to agree with the home of the old pid, or the switch is refused before it begins.
    std::string relayHome = sourceHome;
    ThreadState threadState{ThreadState::Kind::bound, "", thread};
    Authority authority = Authority::authoritative(1, 1, thread, Status{Status::Kind::idle, "", {}});
    bool tuiConnected = true;
    bool tuiClosed = false;
    bool otherPane = false;
    std::optional<std::string> targetInUse;
    Switch::RolloutResolution resolution{Switch::RolloutResolution::Kind::found, rollout};
    CodexRollout::Placement placement{true, {}, std::nullopt};
    std::vector<std::string> placed;
    int targetInUseAsked = 0;
    std::optional<std::string> retargetedTo;
    // Filled in by the fixture with a folder that exists. A World made inside a test starts
    // without one.
    std::string cwd;

    // The callbacks keep a pointer to this World, so it must outlive the Switch that uses them.
    Switch::System system() {
        Switch::System s;
        s.now = [this] { return now; };
        // The job returns a second function that handles its result. Both run here in turn, so no
        // thread is involved and a tick has finished its work when it returns.
        s.background = [](std::function<std::function<void()>()> job) { job()(); };
        s.log = [this](const std::string& line) { log.push_back(line); };
        s.liveness = [this](pid_t pid, std::optional<std::uint64_t>) {
            return alive.contains(pid) ? alive[pid] : Liveness::gone;
        };
        s.startTicks = [](pid_t) { return std::nullopt; };
        // A tick value that was never registered becomes second 0, long before the clock's 1000.
        s.ticksToSeconds = [this](std::uint64_t ticks) { return startedAt.contains(ticks) ? startedAt[ticks] : 0.0; };
        s.processCwd = [this](pid_t) { return cwd; };
        return s;
    }

    Switch::CodexSystem codex() {
        Switch::CodexSystem c;
        c.probe = [this](pid_t) -> PaneCodexProbe::Outcome {
            if (found) return *found;
            return PaneCodexProbe::None{};
        };
        c.eligibility = [](pid_t, const std::string&) { return std::nullopt; };
        // The default home is reported as an empty CodexHome with no raw text, and any other
        // folder as itself. homePath below turns the empty one back into sourceHome.
        c.home = [this](pid_t pid) -> std::optional<std::pair<CodexHome, std::optional<std::string>>> {
            if (!homeOf.contains(pid)) return std::nullopt;
            const auto& dir = homeOf[pid];
            if (dir == sourceHome) return std::pair(CodexHome{}, std::optional<std::string>());
            return std::pair(CodexHome{dir}, std::optional<std::string>(dir));
        };
        c.homePath = [](const CodexHome& home) { return home.rawDir.value_or(sourceHome); };
        // Plain text comparison is enough, because the homes here are fixed strings with one
        // spelling each.
        c.sameDir = [](const std::string& a, const std::string& b) { return a == b; };
        c.executable = [] { return std::optional<std::string>("/usr/bin/codex"); };
        c.relaySocket = [](const std::string&) { return std::optional<std::string>(relay); };
        c.relayHome = [this](const std::string&) {
            return relayHome == sourceHome ? CodexHome{} : CodexHome{relayHome};
        };
        c.upstream = [this](const std::string&) { return std::optional<std::string>(upstream); };
        c.threadState = [this](const std::string&) { return threadState; };
        c.authority = [this](const std::string&) { return authority; };
        c.requestStatusSeed = [](const std::string&) {};
        c.otherPaneBinds = [this](const std::string&, const std::string&) { return otherPane; };
        c.tuiConnected = [this](const std::string&) { return tuiConnected; };
        c.tuiClosedConfirmed = [this](const std::string&) { return tuiClosed; };
        // Records the request and moves upstream to the work server, so a later upstream read sees
        // the relay already pointing at the new account.
        c.retarget = [this](const std::string&, const CodexHome& home) -> std::optional<std::string> {
            retargetedTo = home.rawDir.value_or(sourceHome);
            upstream = workServer;
            return workServer;
        };
        c.isLoggedIn = [](const std::string&) { return true; };
        c.ensureServer = [](const CodexHome& home) {
            return std::optional<std::string>(home.rawDir ? workServer : sourceServer);
        };
        c.accountRead = [](const std::string&) -> std::variant<std::string, bool> { return true; };
        c.resolveRollout = [this](const std::string&, const std::string&, const std::string&) { return resolution; };
        // Counts its calls, because the tests pin how often this question is put as well as its
        // answer.
        c.targetInUse = [this](const std::string&, const std::string&) {
            ++targetInUseAsked;
            return targetInUse;
        };
        c.lookupRollout = [](const std::string&, const std::string&) { return CodexRollout::Lookup{}; };
        // Dereferences the rollout path, so it may be called only for a conversation that has one.
        c.place = [this](const Switch::CodexPin& pin, const std::string&) {
            placed.push_back(*pin.rolloutPath);
            return placement;
        };
        c.defaultRawDir = [] { return std::nullopt; };
        // Ignores the delay and queues the callback, which lets a test decide when each retry
        // takes place.
        c.later = [this](double, std::function<void()> fn) { later.push_back(std::move(fn)); };
        return c;
    }

    bool logged(const std::string& part) const {
        for (const auto& line : log)
            if (line.find(part) != std::string::npos) return true;
        return false;
    }
};

class PaneAccountSwitchCodexTest : public ::testing::Test {
protected:
    void SetUp() override {
        world.cwd = std::filesystem::temp_directory_path() / "tw-switch-codex-cwd";
        std::filesystem::create_directories(world.cwd);
        // The view is handed over through a callback, and world and view are members declared
        // before sw. They are destroyed after it, so the callbacks stay valid for the life of the
        // Switch.
        sw = std::make_unique<Switch>([this]() -> Switch::View* { return &view; }, [] { return pane; }, world.system(),
                                      world.codex());
    }
    void TearDown() override { sw->shutdown(); }

    static Switch::Target target(const std::optional<std::string>& name, const std::string& dir) {
        return {.storeName = name,
                .displayName = name.value_or("default"),
                .dir = {.raw = dir, .path = dir},
                .kind = AgentKind::codex};
    }
    static Switch::Target work() { return target("work", workHome); }

    void at(double seconds) {
        world.now = seconds;
        sw->tick();
    }
    // Ctrl-C sent, the old codex gone and the shell prompt back.
    void runToFinalizing() {
        // With an idle thread and an empty composer the switch does not stop at pending: this
        // single call already sends Ctrl-C. The assertions here leave only this helper when they
        // fail, and the calling test goes on.
        sw->select(work());
        ASSERT_EQ(sw->state(), State::exiting) << (sw->failure() ? sw->failure()->reason : "");
        // The exit is confirmed in two steps, first the process being gone and then the shell in
        // the foreground, with a tick after each so that both are seen in order.
        world.alive[oldPid] = Liveness::gone;
        at(world.now + 0.5);
        view.shellForeground = true;
        at(world.now + 0.5);
        ASSERT_EQ(sw->state(), State::finalizing);
    }
    // Sets all the facts by which the new process can be recognised: another pid, a start at the
    // current time, the resume arguments and the work home.
    void newCodexAppears() {
        world.found = PaneCodexProbe::Found{newPid, 77, std::nullopt, std::nullopt, {"resume", thread}};
        world.startedAt[77] = world.now;
        world.alive[newPid] = Liveness::alive;
        world.homeOf[newPid] = workHome;
    }

    World world;
    FakeView view;
    std::unique_ptr<Switch> sw;
};

// The whole path in one run, from the first select to done. The middle part checks that the relay
// is not redirected while the old terminal UI may still be attached to it.
TEST_F(PaneAccountSwitchCodexTest, SwitchesThroughTheRelayToDone) {
    runToFinalizing();
    EXPECT_EQ(view.interrupts, 1);
    EXPECT_TRUE(world.logged("pending(codex) pid=200 thread=0199aabb default → h-"));
    EXPECT_TRUE(world.logged("Ctrl-C を送った(codex)"));
    EXPECT_EQ(world.targetInUseAsked, 3) << "at preflight, once while pending, before placing";
    EXPECT_EQ(world.placed, std::vector<std::string>{rollout});
    EXPECT_EQ(sw->state(), State::finalizing) << "the relay still holds the old terminal UI";
    // Nothing happens on this change alone. The check is repeated only when the queued callback
    // runs, which then redirects the relay and types the new command.
    world.tuiClosed = true;
    ASSERT_EQ(world.later.size(), 1u);
    world.later[0]();
    EXPECT_EQ(world.retargetedTo, workHome);
    ASSERT_EQ(sw->state(), State::relaunching);
    ASSERT_EQ(view.typed.size(), 1u);
    // The typed line must resume the same thread, connect to the relay and not to a server
    // directly, and set the new home.
    EXPECT_NE(view.typed[0].find("resume " + thread), std::string::npos) << view.typed[0];
    EXPECT_NE(view.typed[0].find("unix://" + relay), std::string::npos) << view.typed[0];
    EXPECT_NE(view.typed[0].find("CODEX_HOME='" + workHome + "'"), std::string::npos) << view.typed[0];

    // Raised before the new codex appears, so the switch has to stop at firstRun. It reaches done
    // only on the tick after the dialog has gone.
    view.trustDialog = true;
    newCodexAppears();
    at(world.now + 0.5);
    EXPECT_EQ(sw->state(), State::firstRun);
    view.trustDialog = false;
    at(world.now + 0.5);
    EXPECT_EQ(sw->state(), State::done);
    EXPECT_TRUE(world.logged("done(codex) pid=300 → work"));
    // Finishing the switch has to give back its account locks, since one left held would outlast
    // this operation.
    EXPECT_TRUE(ClaudeAccountLocks::held().empty());
}

// Every row is refused during preflight. The count of interrupts at the end shows that the running
// codex was not disturbed.
TEST_F(PaneAccountSwitchCodexTest, StopsBeforeTouchingAnything) {
    struct Case {
        const char* name;
        std::function<void(World&, FakeView&)> arrange;
        State state;
        std::string reason;  // the failure, or the cancel logged
    };
    // The row for the same home changes the relay as well, since otherwise the mismatch between
    // relay and CODEX_HOME would be the answer. It ends idle with a cancel in the log and not as a
    // failure, because nothing went wrong.
    const Case cases[] = {
        {"the same home", [](World& w, FakeView&) { w.homeOf[oldPid] = workHome, w.relayHome = workHome; }, State::idle,
         "取消 (同じアカウント)"},
        {"relay on another home", [](World& w, FakeView&) { w.relayHome = "/elsewhere"; }, State::failed,
         "relay の接続先と CODEX_HOME が一致しない"},
        {"thread unresolved",
         [](World& w, FakeView&) {
             w.threadState = {ThreadState::Kind::unresolved, "x", ""};
         },
         State::failed, "会話を特定できない: x"},
        {"target runs the thread", [](World& w, FakeView&) { w.targetInUse = "切替先で同じ会話が動作中"; },
         State::failed, "切替先で同じ会話が動作中"},
        {"history invalid",
         [](World& w, FakeView&) {
             w.resolution = {Switch::RolloutResolution::Kind::invalid, "同じ id の rollout が複数ある"};
         },
         State::failed, "会話の履歴が不正: 同じ id の rollout が複数ある"},
        {"no codex", [](World& w, FakeView&) { w.found.reset(); }, State::failed, "codex が動いていない"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        World w;
        FakeView v;
        // The new World has no working folder of its own, so it takes the one created by the
        // fixture.
        w.cwd = world.cwd;
        c.arrange(w, v);
        Switch s([&]() -> Switch::View* { return &v; }, [] { return pane; }, w.system(), w.codex());
        s.select(work());
        EXPECT_EQ(s.state(), c.state);
        if (c.state == State::failed) {
            EXPECT_EQ(s.failure() ? s.failure()->reason : "", c.reason);
        } else {
            EXPECT_TRUE(w.logged(c.reason));
        }
        EXPECT_EQ(v.interrupts, 0);
        s.shutdown();
    }
}

// Walks through the things that hold a switch back, one after another on the same operation, and
// ends with one that cancels it.
TEST_F(PaneAccountSwitchCodexTest, PendingWaitsForAnIdleThreadAndAnEmptyComposer) {
    world.authority = Authority::unavailable();
    sw->select(work());
    ASSERT_EQ(sw->state(), State::pending);
    EXPECT_EQ(sw->pendingNote(), "Can't confirm idle state (hooks not wired). Press ✕ to cancel");
    // An active thread is a normal wait, so the note disappears; it is shown only while the idle
    // state cannot be known.
    world.authority = Authority::authoritative(1, 1, thread, Status{Status::Kind::active, "", {}});
    at(1000.5);
    EXPECT_EQ(sw->pendingNote(), std::nullopt);
    world.authority = Authority::authoritative(1, 1, thread, Status{Status::Kind::idle, "", {}});
    view.composerEmpty = false;
    at(1001);
    EXPECT_EQ(sw->state(), State::pending);
    view.composerEmpty = true;
    // Now thread and composer both allow the switch and only the gate refuses. The refusal is
    // logged and the switch stays pending, to be tried again on a later tick.
    view.gate = "userTyping";
    at(1001.5);
    EXPECT_EQ(sw->state(), State::pending);
    EXPECT_TRUE(world.logged("Ctrl-C ゲート NG (userTyping) — 再評価"));
    EXPECT_EQ(world.targetInUseAsked, 2) << "at preflight and once while pending";
    // Another tick while still refused. The count stays at 2, so the question about the target is
    // not repeated on each retry.
    at(1001.7);
    EXPECT_EQ(world.targetInUseAsked, 2) << "asked once per operation";
    // Unlike the waits above, the same conversation open in another pane ends the operation: it
    // goes back to idle and sends no Ctrl-C.
    world.otherPane = true;
    at(1002);
    EXPECT_EQ(sw->state(), State::idle);
    EXPECT_TRUE(world.logged("取消 (同じ会話が別ペインで開いている)"));
    EXPECT_EQ(view.interrupts, 0);
}

TEST_F(PaneAccountSwitchCodexTest, PinViolationsInOrder) {
    // Keeps the switch pending, so its pinned facts exist and can be broken one by one.
    view.gate = "userTyping";
    sw->select(work());
    ASSERT_EQ(sw->state(), State::pending);
    // Each row breaks one more fact; the earlier break keeps being the answer.
    const std::vector<std::pair<std::function<void()>, std::string>> rows = {
        {[&] {
             world.threadState = {ThreadState::Kind::noThread, "", ""};
         },
         "会話が変わった"},
        {[&] { world.homeOf[oldPid] = workHome; }, "元の CODEX_HOME が変わった"},
        {[&] { world.alive[oldPid] = Liveness::undetermined; }, "codex の生存を確認できない"},
        {[&] { world.alive[oldPid] = Liveness::gone; }, "codex が終了した"},
        {[&] { view.pty = 2; }, "ペインが再接続された"},
        {[&] { view.shell.reset(); }, "PTY 消失"},
    };
    // Breaks are never undone, so each row also proves that its reason outranks those of the rows
    // before it. With the pid gone and the home changed, for example, the exit is reported and not
    // the home.
    for (const auto& [breakOne, reason] : rows) {
        breakOne();
        EXPECT_EQ(sw->pinViolationCodex(view), reason);
    }
}

// The first attempt happens inside runToFinalizing and queues a callback. Each of the ten
// callbacks makes one more attempt, and the eleventh ends in failure.
TEST_F(PaneAccountSwitchCodexTest, RetargetGivesUpAfterElevenAttemptsWithLinesStraightToEachServer) {
    runToFinalizing();
    for (int attempt = 1; attempt <= 10; ++attempt) {
        // Exactly one new callback per failed attempt, so the count equals the attempt number and
        // retries never pile up.
        ASSERT_EQ(world.later.size(), static_cast<std::size_t>(attempt));
        ASSERT_EQ(sw->state(), State::finalizing);
        world.later.back()();
    }
    ASSERT_EQ(sw->state(), State::failed);
    EXPECT_EQ(sw->failure()->reason, "relay の TUI 接続の終了を確認できない");
    // By now the old codex is gone, so the user gets a command for each account. They name the
    // servers directly, because the relay could not be confirmed as free.
    const auto& recover = sw->failure()->recover;
    ASSERT_EQ(recover.size(), 2u);
    EXPECT_NE(recover[0].command.find("unix://" + sourceServer), std::string::npos) << recover[0].command;
    EXPECT_NE(recover[1].command.find("unix://" + workServer), std::string::npos) << recover[1].command;
    EXPECT_EQ(recover[0].command.find("CODEX_HOME='"), std::string::npos) << "the default home sets none";
    // The relay was never redirected, since the old connection was not confirmed closed.
    EXPECT_EQ(world.retargetedTo, std::nullopt);
}

// Without a thread there is no history to place and nothing to resume, yet the switch still goes
// through the same exit and relay steps.
TEST_F(PaneAccountSwitchCodexTest, NoConversationRelaunchesWithoutResume) {
    world.threadState = {ThreadState::Kind::noThread, "", ""};
    runToFinalizing();
    EXPECT_TRUE(world.logged(" (会話なし: resume 無しで起動)"));
    EXPECT_TRUE(world.placed.empty());
    world.tuiClosed = true;
    world.later.back()();
    ASSERT_EQ(view.typed.size(), 1u);
    // Searched with a space on both sides, so only the separate word counts and not the same
    // letters inside a path.
    EXPECT_EQ(view.typed[0].find(" resume "), std::string::npos) << view.typed[0];
}

}  // namespace
}  // namespace tarnwick
