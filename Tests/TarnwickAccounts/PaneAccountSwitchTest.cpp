/*
 * Drives an account switch through its states with no real terminal, process or clock behind it.
 * FakeView answers for the pane and records what gets typed; World answers for the system below
 * through a table of callbacks. The switch reads both live from the fixture, so a test changes a
 * plain field and then calls at() or poke() to make the state machine look again. The exit
 * sequence ends when a test calls exitDone(), and background jobs run inline unless a test defers
 * them. Conversation locks are shared across the process, so one switch must be shut down before
 * another can take the same conversation.
 */
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Support/TempFolder.h"
#include "Tarnwick/Core/Accounts/ClaudeAccountLocks.h"
#include "Tarnwick/Core/Accounts/PaneAccountSwitch.h"

namespace tarnwick {
namespace {

using Switch = PaneAccountSwitch;
using State = Switch::State;
using Liveness = ProcessInspector::Liveness;

// Made-up pids: the fakes use them as map keys and for comparisons, and look up no real process.
constexpr pid_t paneShell = 100;
constexpr pid_t oldPid = 200;
constexpr pid_t newPid = 300;
// Used by the hook turn, the agent's session and the transcript name alike. They must agree: a
// different id in the hook turn keeps a switch pending, and a different one in the session breaks
// the pin.
const std::string sid = "0e4f2c1a-5b6d-4e7f-8a9b-0c1d2e3f4a5b";

// The pane's terminal view: every field a plain value the test sets.
struct FakeView : Switch::View {
    std::optional<pid_t> shell = paneShell;
    // The switch pins the value it started with, so changing it to 2 later reads as a reconnected
    // pane.
    int pty = 1;
    // A counter whose starting value is arbitrary; a test increments it to stand for the user
    // typing into the shell.
    int input = 5;
    bool lent = false;
    bool broadcast = false;
    AgentTurnState::HookTurnState turn;
    bool asking = false;
    bool shellForeground = false;
    bool promptEmpty = true;
    // nullopt stands for a screen that shows no prompt box, as during the folder trust prompt.
    std::optional<std::string> promptBox = "";
    Switch::Injection injection = Switch::Injection::sent;
    std::vector<std::string> typed;
    std::function<bool()> stillValid;
    std::function<void(const Switch::ExitReport&)> exitReport;
    // Counts started exit sequences, so a test can tell a retry (2) from a switch that has not
    // begun to exit (0).
    int exits = 0;

    std::optional<pid_t> shellPid() const override { return shell; }
    int ptyGeneration() const override { return pty; }
    int userInputGeneration() const override { return input; }
    bool remoteLentOut() const override { return lent; }
    bool broadcastParticipating() const override { return broadcast; }
    AgentTurnState::HookTurnState hookTurn() const override { return turn; }
    bool approvalOrAskPending() const override { return asking; }
    bool isShellForeground() const override { return shellForeground; }
    bool shellPromptLooksEmpty() const override { return promptEmpty; }
    std::optional<std::string> claudePromptBoxContent() const override { return promptBox; }
    // Keeps the callbacks and returns without reporting, which leaves the exit in flight until the
    // test calls exitDone(). The state in between, where a cancel is refused, can therefore be
    // tested.
    void exitAgent(pid_t, std::function<bool()> valid, std::function<void(const Switch::ExitReport&)> done) override {
        ++exits;
        stillValid = std::move(valid);
        exitReport = std::move(done);
    }
    // The running sequence ends: both keys sent, or stopped (after its
    // first key when `typed`).
    void exitDone(std::optional<std::string> rejected, bool typed = false) {
        // The second field says whether a key reached the agent. A full run implies it:
        // exitDone(nullopt) reports {nullopt, true}, exitDone("noExitHint", true) reports a
        // refusal after the first key, and exitDone("promptBoxNotEmpty") a refusal with nothing
        // sent.
        exitReport({rejected, typed || !rejected});
    }
    Switch::Injection runCommand(const std::string& line) override {
        // A refused line is not recorded, so `typed` holds just what reached the shell.
        if (injection == Switch::Injection::sent) typed.push_back(line);
        return injection;
    }
};

// The system below the pane: a clock, processes by pid, account folders.
struct World {
    // Seconds, moved by hand. The old agent's start at 900 lies before this, which is what later
    // marks it as older than the relaunch.
    double now = 1000;
    std::vector<std::string> log;
    // Each job has two halves: calling it does the background work and returns a closure that
    // delivers the result. `jobs.front()()()` therefore runs the work and then the delivery.
    std::vector<std::function<std::function<void()>()>> jobs;
    bool deferJobs = false;
    std::map<pid_t, Liveness> alive{{oldPid, Liveness::alive}};
    // Three answers in one value: no entry means the environment can't be read, an entry with an
    // empty inner optional means the variable is not set (the default folder), and an inner string
    // is the folder it names. The old agent starts with the middle one.
    std::map<pid_t, std::optional<std::optional<std::string>>> configDir{{oldPid, std::optional<std::string>()}};
    std::map<pid_t, std::string> sessions{{oldPid, sid}};
    std::optional<PaneClaudeProbe::Found> found = PaneClaudeProbe::Found{oldPid, 50, {"claude"}};
    std::optional<std::string> ambiguous;  // the probe's answer instead of `found`
    std::map<pid_t, double> startedAt{{oldPid, 900}};
    std::optional<std::string> transcript = "/src/projects/key/" + sid + ".jsonl";
    // Overrides the process's cwd but not the one in its session record, so setting it makes the
    // two disagree.
    std::optional<std::string> cwdOf;
    bool loggedIn = true;
    std::optional<std::string> uuid = "uuid-work";
    std::optional<std::string> status = "idle";
    Switch::Usage usage = Switch::Usage::free;
    std::optional<Switch::Ineligible> eligibility;
    std::optional<std::string> executable = "/usr/bin/claude";
    bool fresh = false;
    // Holds either an optional file stamp or an Ineligible. The empty stamp here lets the
    // preflight pass; an Ineligible fails it with its text.
    Switch::ConversationCheck conversation = std::optional<ClaudeAccountSetup::FileStamp>();
    std::optional<ClaudeAccountSetup::Placement> placement = ClaudeAccountSetup::Placement{};
    std::string cwd;

    // The callbacks capture `this`, so the World must outlive the switch and stay at its address.
    // Assigning `world = World{}` keeps the address, which is why tests can reset the values
    // between cases.
    Switch::System system() {
        Switch::System s;
        s.now = [this] { return now; };
        s.background = [this](std::function<std::function<void()>()> job) {
            // Inline, both halves finish before background() returns, so one select() can go from
            // preflight to pending, or to failed, within the call.
            if (deferJobs)
                jobs.push_back(std::move(job));
            else
                job()();
        };
        s.log = [this](const std::string& line) { log.push_back(line); };
        s.probe = [this](pid_t) -> PaneClaudeProbe::Outcome {
            if (ambiguous) return PaneClaudeProbe::Ambiguous{*ambiguous};
            if (found) return *found;
            return PaneClaudeProbe::None{};
        };
        s.liveness = [this](pid_t pid, std::optional<std::uint64_t>) {
            // A pid without an entry counts as gone, so a new agent has to be listed in `alive` as
            // well. The start ticks passed in are ignored.
            return alive.contains(pid) ? alive[pid] : Liveness::gone;
        };
        s.startTicks = [](pid_t) { return std::nullopt; };
        // Ticks are looked up, not converted: they match only the agent currently in `found`. With
        // the defaults 50 gives 900; after newAgentAppears() 77 gives the new agent's start time,
        // and 50 gives 0.
        s.ticksToSeconds = [this](std::uint64_t ticks) {
            for (const auto& [pid, at] : startedAt)
                if (found && found->pid == pid && found->startTicks == ticks) return at;
            return 0.0;
        };
        s.configDirValue = [this](pid_t pid) -> std::optional<std::optional<std::string>> {
            if (!configDir.contains(pid)) return std::nullopt;
            return configDir[pid];
        };
        s.argv = [](pid_t) { return std::vector<std::string>{"claude", "--model", "opus"}; };
        s.processCwd = [this](pid_t) { return cwdOf.value_or(cwd); };
        s.session = [this](pid_t pid, const AgentInfo::ClaudeConfigDir&) -> std::optional<AgentInfo::ClaudeSession> {
            if (!sessions.contains(pid)) return std::nullopt;
            return AgentInfo::ClaudeSession{.id = sessions[pid], .cwd = cwd};
        };
        s.transcript = [this](const AgentInfo::ClaudeSession&, const AgentInfo::ClaudeConfigDir&) {
            return transcript;
        };
        s.claudeExecutable = [this] { return executable; };
        s.isLoggedIn = [this](const std::string&) { return loggedIn; };
        s.accountUUID = [this](const std::string&) { return uuid; };
        s.eligibility = [this](pid_t) { return eligibility; };
        s.looksFresh = [this](const AgentTurnState::HookTurnState&, const std::string&) { return fresh; };
        s.sessionStatus = [this](pid_t, const std::string&) { return status; };
        s.sessionUsage = [this](const std::string&, const std::string&) { return usage; };
        s.checkConversation = [this](const std::string&, const std::string&, const std::string&, const std::string&) {
            return conversation;
        };
        s.place = [this](const Switch::Pin&) { return placement; };
        s.syncMCP = [](const std::string&, const std::string&, const std::string&) { return std::nullopt; };
        return s;
    }

    // Searches every line logged since this World was last reset, so a match does not show when
    // the line was written.
    bool logged(const std::string& part) const {
        for (const auto& line : log)
            if (line.find(part) != std::string::npos) return true;
        return false;
    }
};

class PaneAccountSwitchTest : public ::testing::Test {
protected:
    tarnwick::test::TempFolder cwdFolder;
    // Tests that reset in mid-run call this again, after assigning new values to `view` and
    // `world`: it fills world.cwd and view.turn, and a later reset would wipe them.
    void SetUp() override {
        // A folder of this test's own: tests run in parallel processes, and
        // one of them removes it.
        world.cwd = cwdFolder.mkdir("cwd");
        // The stop at 20 follows the prompt at 10, so the turn has ended and select() starts the
        // exit at once. Tests that need a waiting switch clear lastStopAt or the whole turn.
        view.turn = {.sessionId = sid,
                     .sawSessionStart = true,
                     .lastPromptSubmitAt = WallTime(std::chrono::seconds(10)),
                     .lastStopAt = WallTime(std::chrono::seconds(20))};
    }

    void TearDown() override {
        // Shutting down a pending switch releases its locks. Every test uses the same conversation
        // id, so a lock left behind would refuse a later switch in this process.
        if (sw) sw->shutdown();
    }

    // Ends the previous switch before building the next, because both work on the same
    // conversation. The view is fetched through a lambda that reads `viewGone` on each call, so a
    // test can take the pane away from a running switch.
    Switch& make() {
        if (sw) sw->shutdown();
        sw = std::make_unique<Switch>([this]() -> Switch::View* { return viewGone ? nullptr : &view; },
                                      [] { return std::string("ABCDEF-1234"); }, world.system());
        return *sw;
    }

    // The uuid must equal World's default, since the pin check compares the two and reports a
    // changed account when they differ.
    static Switch::Target work() {
        return {.storeName = "work",
                .displayName = "work",
                .dir = {.raw = "/home/u/.claude-work", .path = "/home/u/.claude-work"},
                .uuid = "uuid-work"};
    }

    // Sets an absolute time and ticks once. Time stands still between calls, so limits can be
    // tested exactly. Needs a switch from make().
    void at(double seconds) {
        world.now = seconds;
        sw->tick();
    }

    // Pending → exiting → finalizing → relaunching with the command typed.
    void runToRelaunching() {
        // With inline jobs this returns with the conversation checked and, as the turn has ended,
        // the exit already requested; hence the pending state together with a stored exitReport. A
        // failed ASSERT in this helper leaves the helper only, and the calling test goes on.
        sw->select(work());
        ASSERT_EQ(sw->state(), State::pending);
        ASSERT_TRUE(view.exitReport);
        view.exitDone(std::nullopt);
        ASSERT_EQ(sw->state(), State::exiting);
        // The agent disappears one tick before the shell takes the foreground. Placing the
        // conversation waits for that foreground, so the second tick is the one that places it and
        // types the command. Starting at 1000, the helper ends at 1001.
        world.alive[oldPid] = Liveness::gone;
        at(world.now + 0.5);
        view.shellForeground = true;
        at(world.now + 0.5);
        ASSERT_EQ(sw->state(), State::relaunching);
    }

    // Sets every fact the switch compares: a pid and start ticks of its own, a start no earlier
    // than the typed command, the target's config folder and the same session. Tests for a wrong
    // agent call this and then spoil one of them.
    void newAgentAppears() {
        world.found = PaneClaudeProbe::Found{newPid, 77, {"claude"}};
        world.startedAt[newPid] = world.now;
        world.alive[newPid] = Liveness::alive;
        world.configDir[newPid] = std::optional<std::string>("/home/u/.claude-work");
        world.sessions[newPid] = sid;
    }

    World world;
    FakeView view;
    bool viewGone = false;
    std::unique_ptr<Switch> sw;
};

TEST_F(PaneAccountSwitchTest, ASwitchRunsThroughEveryStepToDoneAndIdleAfterSixSeconds) {
    make();
    std::vector<State> seen;
    sw->onChange = [&] {
        // Repeated notices for one state are collapsed, so the list compared below holds
        // transitions only.
        if (seen.empty() || seen.back() != sw->state()) seen.push_back(sw->state());
    };
    runToRelaunching();
    ASSERT_EQ(view.typed.size(), 1u);
    EXPECT_NE(view.typed[0].find("--resume " + sid), std::string::npos) << view.typed[0];
    EXPECT_NE(view.typed[0].find("/home/u/.claude-work"), std::string::npos) << view.typed[0];
    EXPECT_TRUE(world.logged("accountSwitch[ABCDEF]: 再起動コマンドを注入"));

    newAgentAppears();
    at(world.now + 0.5);
    ASSERT_EQ(sw->state(), State::done);
    EXPECT_EQ(sw->messageTextRaw(), "Switched to work");
    // The conversation check runs at once here, so the first change shown is pending.
    EXPECT_EQ(seen,
              (std::vector<State>{State::pending, State::exiting, State::finalizing, State::relaunching, State::done}));
    EXPECT_TRUE(ClaudeAccountLocks::held().empty()) << "done releases the conversation's locks";

    const double doneAt = world.now;
    at(doneAt + 6.0);
    EXPECT_EQ(sw->state(), State::done) << "6.0 s is not yet past the limit";
    at(doneAt + 6.1);
    EXPECT_EQ(sw->state(), State::idle);
    EXPECT_FALSE(sw->target());
}

TEST_F(PaneAccountSwitchTest, TransitionEdges) {
    // A preflight whose conversation check has not come back fails after 30 s.
    world.deferJobs = true;
    make().select(work());
    const double start = world.now;
    at(start + 30.0);
    EXPECT_EQ(sw->state(), State::preflight);
    at(start + 30.1);
    ASSERT_EQ(sw->state(), State::failed);
    EXPECT_EQ(sw->failure()->reason, "確認がタイムアウト");
    EXPECT_TRUE(sw->failure()->recover.empty()) << "nothing touched, nothing to recover";
    // Its result arriving late changes nothing.
    world.jobs.front()()();
    EXPECT_EQ(sw->state(), State::failed);
    world.jobs.clear();

    // Another account while pending restarts; the abandoned check is dropped.
    // (No hook events: pending waits without starting the exit.)
    world.deferJobs = false;
    // Clearing the turn is needed because an exit in flight would refuse the cancel that
    // reselecting performs.
    view.turn = {};
    sw->select(work());
    ASSERT_EQ(sw->state(), State::pending);
    const int first = sw->generation();
    world.deferJobs = true;
    Switch::Target other = work();
    other.displayName = "other";
    other.dir = {.raw = "/home/u/.claude-other", .path = "/home/u/.claude-other"};
    sw->select(other);
    EXPECT_TRUE(world.logged("取消 (再選択)"));
    EXPECT_EQ(sw->state(), State::preflight);
    EXPECT_GT(sw->generation(), first);

    // The account the agent runs under, chosen while pending, cancels.
    world.jobs.back()()();
    ASSERT_EQ(sw->state(), State::pending);
    // The old agent runs with no config folder set, so the default folder is the account it
    // already uses. Choosing it leaves nothing to switch.
    sw->select({.displayName = "Ann", .dir = AgentInfo::ClaudeConfigDir::defaultDir()});
    EXPECT_EQ(sw->state(), State::idle);
    EXPECT_TRUE(world.logged("accountSwitch[ABCDEF]: 取消 (元アカウントを再選択)"));
}

TEST_F(PaneAccountSwitchTest, CancelIsRefusedWhileCtrlDIsBeingSent) {
    make().select(work());
    ASSERT_TRUE(sw->exitInFlight());
    sw->cancel("ユーザー");
    EXPECT_EQ(sw->state(), State::pending);
    EXPECT_TRUE(world.logged("Ctrl-D 送信中は取消不可"));
    // A refused sequence other than a lost terminal stays pending and retries.
    view.exitDone("promptBoxNotEmpty");
    EXPECT_EQ(sw->state(), State::pending);
    EXPECT_TRUE(world.logged("Ctrl-D ゲート NG (promptBoxNotEmpty) — 再評価"));
    // The refusal came before any key was sent, so the next tick starts a second sequence and
    // `exits` goes to 2.
    at(world.now + 0.5);
    EXPECT_EQ(view.exits, 2);
    view.exitDone("ptyGone");
    EXPECT_EQ(sw->state(), State::idle);
    EXPECT_TRUE(world.logged("取消 (ptyGone)"));
}

TEST_F(PaneAccountSwitchTest, ATurnEndingStepsAPendingSwitchAtOnce) {
    // No timer runs here: only the pane's signal moves the switch.
    view.turn.lastStopAt.reset();
    make().select(work());
    ASSERT_EQ(sw->state(), State::pending);
    EXPECT_EQ(view.exits, 0) << "the turn still runs";
    view.turn.lastStopAt = WallTime(std::chrono::seconds(30));
    sw->poke();
    EXPECT_EQ(view.exits, 1) << "the exit starts on the turn's end, with no time passed";
    view.exitDone(std::nullopt);
    EXPECT_EQ(sw->state(), State::exiting);

    sw->toIdle();
    // With the agent gone, a poke that was not ignored would have something to act on.
    world.alive[oldPid] = Liveness::gone;
    sw->poke();
    EXPECT_EQ(sw->state(), State::idle) << "an idle switch ignores the pane's signals";
}

// An agent that leaves during pending may have been closed by the user, so the switch goes on only
// if one of its own keys reached the agent recently enough. The window includes its end: exactly
// askedExitWindow after the key proceeds, 0.1 s more cancels.
TEST_F(PaneAccountSwitchTest, AnAgentGonePendingProceedsOnlyWhenOurCtrlDEndedIt) {
    struct Case {
        const char* name;
        // What the switch did before the agent was seen gone.
        std::function<void(FakeView&, World&)> before;
        bool proceeds;
        bool turnRuns = false;
    };
    const std::vector<Case> cases = {
        // Its hint came late, so the next try's first key ended it.
        {"a try stopped after its first key", [](FakeView& v, World&) { v.exitDone("foregroundChanged", true); }, true},
        {"the first key five seconds before",
         [](FakeView& v, World& w) {
             v.exitDone("noExitHint", true);
             w.now += Switch::askedExitWindow;
         },
         true},
        {"the first key longer before",
         [](FakeView& v, World& w) {
             v.exitDone("noExitHint", true);
             w.now += Switch::askedExitWindow + 0.1;
         },
         false},
        {"a try refused before any key", [](FakeView& v, World&) { v.exitDone("exitHintAlready"); }, false},
        {"no try: the turn still ran", [](FakeView&, World&) {}, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        view = FakeView{};
        world = World{};
        SetUp();
        // Has to follow SetUp(), which sets a finished turn. Without a stop no exit begins, so no
        // key can have been sent.
        if (c.turnRuns) view.turn.lastStopAt.reset();
        make().select(work());
        ASSERT_EQ(sw->state(), State::pending);
        ASSERT_EQ(view.exits, c.turnRuns ? 0 : 1);
        c.before(view, world);
        ASSERT_EQ(sw->state(), State::pending);
        // The agent leaves and the shell takes the foreground: the pane's signal.
        world.alive[oldPid] = Liveness::gone;
        // Both facts change before a single poke. With inline jobs that one call carries the
        // switch past exiting and finalizing to the typed command.
        view.shellForeground = true;
        sw->poke();
        if (c.proceeds) {
            EXPECT_EQ(sw->state(), State::relaunching);
            EXPECT_TRUE(world.logged("消滅 (送った Ctrl-D で終了)"));
            EXPECT_EQ(view.typed.size(), 1u) << "the conversation placed and the relaunch typed";
        } else {
            EXPECT_EQ(sw->state(), State::idle);
            EXPECT_TRUE(world.logged("取消 (claude が終了した)"));
            EXPECT_TRUE(view.typed.empty());
        }
    }
}

// Each case spoils one sign of an idle agent. A stop alone is not enough: a stop failure at 30
// after the stop at 20 keeps the switch waiting. The note is set where the user has to act or know
// why; nullopt means none is shown.
TEST_F(PaneAccountSwitchTest, PendingWaitsForTheTurnToEnd) {
    struct Case {
        const char* name;
        std::function<void(FakeView&, World&)> change;
        std::optional<std::string> note;
    };
    const std::string hooks = "Can't confirm idle state (hooks not wired). Press ✕ to cancel";
    const std::vector<Case> cases = {
        {"prompt without a stop", [](FakeView& v, World&) { v.turn.lastStopAt.reset(); }, std::nullopt},
        {"stop failure after the stop",
         [](FakeView& v, World&) { v.turn.lastStopFailureAt = WallTime(std::chrono::seconds(30)); }, std::nullopt},
        {"session file busy", [](FakeView&, World& w) { w.status = "busy"; }, std::nullopt},
        {"approval asked", [](FakeView& v, World&) { v.asking = true; }, std::nullopt},
        {"no hook events", [](FakeView& v, World&) { v.turn = {}; }, hooks},
        {"hooks of another session", [](FakeView& v, World&) { v.turn.sessionId = "other"; }, hooks},
        {"lent to the phone", [](FakeView& v, World&) { v.lent = true; },
         "Paused while lent to iPhone. Continues after it returns"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        view = FakeView{};
        SetUp();
        world = World{};
        // The reset just above wiped the folder that SetUp() had stored, so it is set again;
        // without an existing cwd the pin would be broken.
        world.cwd = cwdFolder / "cwd";
        c.change(view, world);
        make().select(work());
        at(world.now + 0.5);
        EXPECT_EQ(sw->state(), State::pending);
        EXPECT_EQ(view.exits, 0);
        EXPECT_EQ(sw->pendingNote(), c.note);
        // Accepted because no exit is in flight, and it ends the switch before the next case
        // selects the same account.
        sw->cancel("ユーザー");
        EXPECT_EQ(sw->state(), State::idle);
    }
}

TEST_F(PaneAccountSwitchTest, PinViolationsInOrder) {
    make().select(work());
    ASSERT_TRUE(sw->pin());
    // Applied from the last to the first: each row must win over the ones after it.
    struct Row {
        const char* text;
        std::function<void()> apply;
    };
    const std::vector<Row> rows = {
        {"pin なし", [] {}},
        {"PTY 消失", [&] { view.shell.reset(); }},
        {"ペインが再接続された", [&] { view.pty = 2; }},
        {"claude が終了した", [&] { world.alive[oldPid] = Liveness::gone; }},
        {"claude の生存を確認できない", [&] { world.alive[oldPid] = Liveness::undetermined; }},
        {"元の設定ディレクトリが変わった", [&] { world.configDir[oldPid] = std::optional<std::string>("/elsewhere"); }},
        {"元のセッションが変わった", [&] { world.sessions[oldPid] = "another"; }},
        {"切替先がログアウトした", [&] { world.loggedIn = false; }},
        {"切替先のアカウントが変わった", [&] { world.uuid = "uuid-someone"; }},
        {"cwd が消えた", [&] { std::filesystem::remove_all(world.cwd); }},
        {"ブロードキャスト入力が始まった", [&] { view.broadcast = true; }},
    };
    EXPECT_EQ(sw->pinViolation(view), std::nullopt);
    // Walks upwards and leaves out the first row, which has no change to apply. Violations pile
    // up: once the cwd is removed, broadcast is still on, yet the cwd text must be reported. By
    // the end all are in force and the missing shell wins.
    for (auto row = rows.rbegin(); row + 1 != rows.rend(); ++row) {
        row->apply();
        EXPECT_EQ(sw->pinViolation(view), std::optional<std::string>(row->text));
    }
    std::filesystem::create_directories(world.cwd);
    // A violation cancels the pending switch, the agent untouched.
    view.exitDone(std::string("invalidated"));
    at(world.now + 0.5);
    EXPECT_EQ(sw->state(), State::idle);
    EXPECT_TRUE(world.logged("取消 (PTY 消失)"));
}

// Each case changes one thing in a world that would otherwise pass. Jobs run inline, so the
// failure is there when select() returns. The agent has not been touched by then, so no recovery
// command is offered and no lock may remain.
TEST_F(PaneAccountSwitchTest, PreflightStepsFailWithTheirTexts) {
    struct Case {
        const char* text;
        std::function<void(FakeView&, World&)> change;
    };
    const std::vector<Case> cases = {
        {"シェルが無い", [](FakeView& v, World&) { v.shell.reset(); }},
        {"ANTHROPIC_API_KEY による起動",
         [](FakeView&, World& w) {
             // For this kind the detail is only the variable's name and the switch builds the
             // sentence around it, whereas the diverged case further down shows its detail
             // unchanged.
             w.eligibility = Switch::Ineligible{Switch::Ineligible::Kind::apiKeyEnv, "ANTHROPIC_API_KEY"};
         }},
        {"claude が動いていない", [](FakeView&, World& w) { w.found.reset(); }},
        {"ブロードキャスト入力中", [](FakeView& v, World&) { v.broadcast = true; }},
        {"プロセスの環境を確定できない", [](FakeView&, World& w) { w.configDir.erase(oldPid); }},
        {"claude の実行ファイルが見つからない", [](FakeView&, World& w) { w.executable.reset(); }},
        {"session id を確認できない", [](FakeView&, World& w) { w.sessions.clear(); }},
        {"claude の cwd が session と一致しない", [](FakeView&, World& w) { w.cwdOf = "/"; }},
        {"会話の履歴が見つからない", [](FakeView&, World& w) { w.transcript.reset(); }},
        {"切替先がログインしていない", [](FakeView&, World& w) { w.loggedIn = false; }},
        {"切替先で同じ会話が先へ進んでいる",
         [](FakeView&, World& w) {
             w.conversation =
                 Switch::Ineligible{Switch::Ineligible::Kind::targetDiverged, "切替先で同じ会話が先へ進んでいる"};
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        view = FakeView{};
        world = World{};
        SetUp();
        c.change(view, world);
        make().select(work());
        ASSERT_EQ(sw->state(), State::failed);
        EXPECT_EQ(sw->failure()->reason, c.text);
        EXPECT_TRUE(sw->failure()->recover.empty());
        EXPECT_TRUE(ClaudeAccountLocks::held().empty());
    }
}

TEST_F(PaneAccountSwitchTest, ASecondSwitchOfTheSameConversationIsRefused) {
    make().select(work());
    ASSERT_EQ(sw->state(), State::pending);
    FakeView otherView;
    // Built on the same World, so it finds the same agent and conversation while the first switch
    // still holds the locks. Being refused must leave it holding none, as the empty list after the
    // first one's shutdown shows.
    Switch second([&]() -> Switch::View* { return &otherView; }, [] { return std::string("OTHER0"); }, world.system());
    second.select(work());
    ASSERT_EQ(second.state(), State::failed);
    EXPECT_EQ(second.failure()->reason, "同じ会話が別の切替で使用中");
    sw->shutdown();
    EXPECT_EQ(sw->state(), State::idle);
    EXPECT_TRUE(ClaudeAccountLocks::held().empty());
}

TEST_F(PaneAccountSwitchTest, AFreshSessionRelaunchesWithoutResume) {
    // A missing transcript fails the preflight unless the session looks fresh, so both values are
    // needed.
    world.transcript.reset();
    world.fresh = true;
    // A session start with no prompt yet counts as idle. An entirely empty turn would not: it
    // means no hook events arrived, and the switch would wait.
    view.turn = {.sessionId = sid, .sawSessionStart = true};
    make();
    runToRelaunching();
    EXPECT_TRUE(world.logged(" (会話なし: --resume 無しで起動)"));
    ASSERT_EQ(view.typed.size(), 1u);
    EXPECT_EQ(view.typed[0].find("--resume"), std::string::npos) << view.typed[0];
}

TEST_F(PaneAccountSwitchTest, RelaunchLimitsAndRecovery) {
    // The command refused for 30 s: still waiting at 30.0, failed after.
    view.injection = Switch::Injection::refused;
    make();
    runToRelaunching();
    double start = world.now;
    at(start + 30.0);
    EXPECT_EQ(sw->state(), State::relaunching);
    at(start + 30.1);
    ASSERT_EQ(sw->state(), State::failed);
    EXPECT_EQ(sw->failure()->reason, "Couldn't run the resume command automatically");
    ASSERT_EQ(sw->failure()->recover.size(), 2u);
    EXPECT_EQ(sw->failure()->recover[0].label, "Resume with the original account");
    EXPECT_NE(sw->failure()->recover[0].command.find("--resume " + sid), std::string::npos);
    // The original agent ran without the variable, so the command that brings it back must not set
    // it.
    EXPECT_EQ(sw->failure()->recover[0].command.find("CLAUDE_CONFIG_DIR="), std::string::npos)
        << sw->failure()->recover[0].command;
    EXPECT_EQ(sw->failure()->recover[1].command, sw->pin()->built.command);

    // Typed, but no claude for 20 s; the old agent still listed is not it.
    view = FakeView{};
    world = World{};
    SetUp();
    make();
    runToRelaunching();
    start = world.now;
    // The probe still finds the old agent, but its start at 900 is before the command typed at
    // 1001, so it is not taken for the relaunched one.
    world.alive[oldPid] = Liveness::alive;
    at(start + 10);
    EXPECT_EQ(sw->state(), State::relaunching) << "the old agent started before the typing";
    world.found.reset();
    at(start + 20.0);
    EXPECT_EQ(sw->state(), State::relaunching);
    at(start + 20.1);
    ASSERT_EQ(sw->state(), State::failed);
    EXPECT_EQ(sw->failure()->reason, "claude didn't start");

    // A key typed into the shell before the command.
    view = FakeView{};
    world = World{};
    SetUp();
    view.injection = Switch::Injection::userTyping;
    make();
    runToRelaunching();
    // The counter no longer matches the value from before, so the next tick gives up instead of
    // adding a command to what the user typed.
    ++view.input;
    at(world.now + 0.5);
    ASSERT_EQ(sw->state(), State::failed);
    EXPECT_EQ(sw->failure()->reason, "Didn't auto-resume because the shell received input");
    EXPECT_EQ(sw->failure()->recover.size(), 2u);
}

TEST_F(PaneAccountSwitchTest, AnAmbiguousProbeFailsTheRelaunchOnlyOnceItHolds) {
    make();
    runToRelaunching();
    const std::string nested = "対話 claude が 2 つ(ネスト等)";
    // The new launcher forked and has not yet become the agent.
    const double start = world.now;
    // The wait counts from the first tick that sees the ambiguity, start + 0.1, and 0.05 s short
    // of the limit the switch still holds on.
    world.ambiguous = nested;
    at(start + 0.1);
    at(start + 0.1 + Switch::ambiguousSettle - 0.05);
    EXPECT_EQ(sw->state(), State::relaunching);
    // Settled into one agent: the wait starts over.
    world.ambiguous.reset();
    world.found.reset();
    at(start + 1.2);
    world.ambiguous = nested;
    at(start + 1.3);
    // Counted from the first sighting this would be 1.15 s past the limit, so staying in
    // relaunching proves that the clear answer at 1.2 restarted the wait at 1.3.
    at(start + 1.3 + Switch::ambiguousSettle - 0.05);
    EXPECT_EQ(sw->state(), State::relaunching);
    at(start + 1.3 + Switch::ambiguousSettle);
    ASSERT_EQ(sw->state(), State::failed);
    EXPECT_EQ(sw->failure()->reason, nested);
    EXPECT_EQ(sw->failure()->recover.size(), 2u);
}

TEST_F(PaneAccountSwitchTest, TrustPromptWaitsInFirstRunAndAQuitEndsTheSwitch) {
    make();
    runToRelaunching();
    newAgentAppears();
    // No prompt box and a status other than idle keep the matching new agent from counting as
    // done.
    view.promptBox.reset();
    world.status = "starting";
    at(world.now + 0.5);
    ASSERT_EQ(sw->state(), State::firstRun);
    EXPECT_EQ(sw->messageTextRaw(),
              "First run shows the folder trust prompt. Review it and choose (Enter alone exits)");
    world.alive[newPid] = Liveness::gone;
    at(world.now + 0.5);
    EXPECT_EQ(sw->state(), State::idle);
    EXPECT_TRUE(world.logged("再開した claude が終了 (firstRun) — 切替を閉じる"));

    // Another account's claude comes back instead.
    view = FakeView{};
    world = World{};
    SetUp();
    make();
    runToRelaunching();
    newAgentAppears();
    // The entry exists but names no folder, so the agent runs under the default account and not
    // under the target.
    world.configDir[newPid] = std::optional<std::string>();
    at(world.now + 0.5);
    ASSERT_EQ(sw->state(), State::failed);
    EXPECT_EQ(sw->failure()->reason, "Started with a different session or account");
}

TEST_F(PaneAccountSwitchTest, APlacementFinishingAfterTheSwitchEndedReleasesTheLocks) {
    make();
    // Steps by hand instead of using runToRelaunching(), because jobs may be deferred only after
    // the conversation check has run; the deferred job is then the placement.
    sw->select(work());
    view.exitDone(std::nullopt);
    world.alive[oldPid] = Liveness::gone;
    at(world.now + 0.5);
    world.deferJobs = true;
    view.shellForeground = true;
    at(world.now + 0.5);
    ASSERT_EQ(sw->state(), State::finalizing);
    sw->shutdown();
    EXPECT_TRUE(world.logged("ペイン終了で中断 (finalizing) 復旧: "));
    EXPECT_FALSE(ClaudeAccountLocks::held().empty()) << "the placement still runs";
    // Finishing the job releases the locks, though its switch has already ended. Until then they
    // keep another switch off files the placement may still be writing.
    world.jobs.front()()();
    EXPECT_TRUE(ClaudeAccountLocks::held().empty());
    EXPECT_EQ(sw->state(), State::idle);

    // The view gone while a switch runs fails with both recovery lines.
    world = World{};
    SetUp();
    make();
    sw->select(work());
    view.exitDone(std::nullopt);
    // From here the view lambda returns null. The agent has already been asked to exit, so this is
    // a failure with recovery commands and not a plain cancel.
    viewGone = true;
    at(world.now + 0.5);
    ASSERT_EQ(sw->state(), State::failed);
    EXPECT_EQ(sw->failure()->reason, "ペイン消失");
    EXPECT_EQ(sw->failure()->recover.size(), 2u);
}

}  // namespace
}  // namespace tarnwick
