// The sign-in tabs' flows over a fake tab, fake timers and fake services:
// typing once at an empty prompt, the login watch, Claude's first-run setup,
// the folder lock, cancelling, and the credential watch.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <set>

#include "AccountsHome.h"
#include "Tarnwick/Core/Accounts/AccountFiles.h"
#include "Tarnwick/Core/Accounts/AccountLoginCommands.h"
#include "Tarnwick/Core/Accounts/AccountLoginFlows.h"
#include "Tarnwick/Core/Accounts/ClaudeAccountLocks.h"

namespace tarnwick {
namespace {

using namespace std::chrono_literals;
using accounts::ClaudeLoginFlow;
using accounts::CodexLoginFlow;
using accounts::LoginClock;
using accounts::LoginTab;
using accounts::LoginTimers;
using cliproto::CLIErrorToken;
using Liveness = ProcessInspector::Liveness;

// Timers on a clock that moves only when told.
class FakeTimers final : public LoginTimers {
public:
    LoginClock::time_point now() const override { return now_; }
    // The first firing comes one full interval after the call, not at once. Ids start at 1, since
    // next_ is incremented before use.
    Id repeat(std::chrono::milliseconds interval, std::function<void()> step) override {
        const Id id = ++next_;
        events_[id] = {now_ + interval, interval, std::move(step)};
        return id;
    }
    void once(std::chrono::milliseconds delay, std::function<void()> step) override {
        // An interval of 0 marks a one-shot event. Its id is not handed out, so a caller cannot
        // cancel it.
        events_[++next_] = {now_ + delay, 0ms, std::move(step)};
    }
    // Erasing by key makes cancelling an unknown or already fired id a no-op.
    void cancel(Id id) override { events_.erase(id); }

    // Fires everything due up to now + d, in time order.
    void advance(std::chrono::milliseconds d) {
        // The end is fixed before any step runs, so timers that steps add also fire in this call
        // if they fall due by then.
        const auto end = now_ + d;
        while (true) {
            // min_element returns the first of equal times and the map is ordered by id, so events
            // due together fire in the order they were registered.
            auto due = std::min_element(events_.begin(), events_.end(),
                                        [](const auto& a, const auto& b) { return a.second.at < b.second.at; });
            // An event due exactly at `end` still fires: a 200 ms repeat runs five times in
            // advance(1s), at 200, 400, 600, 800 and 1000 ms.
            if (due == events_.end() || due->second.at > end) break;
            // The clock stops at each event's own time, so a step that calls now() sees when it
            // was due and not the end of the whole advance.
            now_ = due->second.at;
            // The function is copied out because the event may be erased before the call, or by
            // the step itself when it cancels its own timer.
            auto step = due->second.step;
            if (due->second.interval == 0ms)
                events_.erase(due);
            else
                due->second.at += due->second.interval;
            // The step runs last, after its event was erased or moved on. It may add or cancel
            // timers freely, because `due` is not used again and the next round searches anew.
            step();
        }
        now_ = end;
    }
    // Counts one-shots and repeats alike. Tests expect 0 to show that a finished flow has left no
    // timer running.
    std::size_t pending() const { return events_.size(); }

private:
    struct Event {
        LoginClock::time_point at;
        std::chrono::milliseconds interval;
        std::function<void()> step;
    };
    // Starting an hour after the clock's epoch puts FakeTab's default keyAt, the epoch itself,
    // well before every now().
    LoginClock::time_point now_{std::chrono::hours(1)};
    Id next_ = 0;
    std::map<Id, Event> events_;
};

// The defaults describe a tab ready for typing: pane open, shell in front, prompt empty, nothing
// replaying. Each test changes just the fields its case is about.
struct FakeTab final : LoginTab {
    bool pane = true;
    // shellPid 100 equals the default `foreground` of World and CodexWorld, which means that the
    // shell itself is in front.
    std::optional<Process> proc = Process{.childfd = 7, .shellPid = 100, .generation = 1};
    bool replay = false;
    // Independent of World::foreground: this answers isShellForeground, while the other answers
    // foregroundGroup. A test that needs both to change must set both.
    bool shellFront = true;
    bool promptEmpty = true;
    LoginClock::time_point keyAt{};
    // While set, every runCommand returns it and records nothing, so `typed` holds accepted lines
    // only.
    std::optional<CLIErrorToken> refusal;
    // nullopt means no prompt box on screen; an empty string means a box with nothing in it.
    std::optional<std::string> box;
    std::optional<std::string> lastOutput;
    std::vector<std::string> typed;

    bool hasPane() const override { return pane; }
    // A closed pane also hides the process, so tests need to clear only `pane`.
    std::optional<Process> process() const override { return pane ? proc : std::nullopt; }
    bool keeperReplayActive() const override { return replay; }
    bool isShellForeground() const override { return shellFront; }
    bool agentPromptLooksEmpty() override { return promptEmpty; }
    LoginClock::time_point lastUserKeyAt() const override { return keyAt; }
    std::optional<CLIErrorToken> runCommand(const std::string& line) override {
        if (refusal) return refusal;
        typed.push_back(line);
        return std::nullopt;
    }
    std::optional<std::string> claudePromptBox() override { return box; }
    std::optional<std::string> lastCommandOutput() override { return lastOutput; }
};

// The registry, the quota service and the processes of one tab.
struct World {
    test::AccountsHome home;
    // Holds account names, whereas loggedIn holds folder paths as dirOf makes them. Mixing the two
    // up makes isLoggedIn answer false.
    std::set<std::string> names;
    std::set<std::string> loggedIn;
    std::vector<std::string> log;
    // One shared list, so that tests can compare the order of different service calls as well as
    // their number.
    std::vector<std::string> calls;  // hooks, duplicates, refreshes, notes, removals
    int announced = 0;
    // One modification date answers for every folder; nullopt means there is none.
    std::optional<double> credentials;
    pid_t foreground = 100;
    std::vector<pid_t> interrupted;
    // A pid without an entry counts as gone, so a test has to list a process as alive for as long
    // as the flow should see it running.
    std::map<pid_t, Liveness> live;
    PaneClaudeProbe::Outcome probe = PaneClaudeProbe::None{};

    accounts::LoginProcesses processes() {
        // Start ticks are ten times the pid, so pid 300 has 3000. The liveness answer ignores the
        // ticks and goes by pid alone.
        return {.foregroundGroup = [this](int) { return foreground; },
                .interruptGroup = [this](pid_t g) { interrupted.push_back(g); },
                .startTicks = [](pid_t pid) { return std::optional<std::uint64_t>(pid * 10); },
                .liveness =
                    [this](pid_t pid, std::optional<std::uint64_t>) {
                        return live.contains(pid) ? live[pid] : Liveness::gone;
                    },
                .claudeProbe = [this](pid_t) { return probe; }};
    }
    std::optional<AgentAccount> account(const std::string& name) {
        // Erasing a name from `names` is how a test removes an account while a flow is watching
        // it.
        if (!names.contains(name)) return std::nullopt;
        return AgentAccount{name, dirOf(name)};
    }
    std::string dirOf(const std::string& name) const { return home.home() + "/.claude-" + name; }
    bool logged(const std::string& line) const { return std::find(log.begin(), log.end(), line) != log.end(); }

    ClaudeLoginFlow::Services claude() {
        // The callbacks capture `this` and read the fields when called, so a test can change the
        // world after building the flow. The World must outlive the flow, hence it is declared
        // first in each test.
        return {.account = [this](const std::string& n) { return account(n); },
                .isLoggedIn = [this](const std::string& d) { return loggedIn.contains(d); },
                .remove = [this](const std::string& n) { names.erase(n), calls.push_back("remove " + n); },
                .home = [this] { return home.home(); },
                .log = [this](const std::string& l) { log.push_back(l); },
                .installHooksIfConsented = [this](const std::string& d) { calls.push_back("hooks " + d); },
                .reportDuplicate = [this](const AgentAccount& a) { calls.push_back("duplicate? " + a.name); },
                .announce = [this] { ++announced; },
                .forceQuotaRefresh = [this] { calls.push_back("refresh"); },
                .postRefreshRequest = [this] { calls.push_back("companion"); },
                .credentialsModifiedAt = [this](const std::string&) { return credentials; },
                .noteCredentialsRefreshed = [this](const std::string& n) { calls.push_back("refreshed " + n); },
                .guidance = [] { return std::string("G"); },
                .processes = processes()};
    }
};

bool lockedByLogin(const std::string& name) {
    // The held locks are reached through a static call and outlive any single flow. A test that
    // leaves one behind would affect later tests, which is why many end with cancel or release.
    for (const auto& [_, owner] : ClaudeAccountLocks::held())
        if (owner == "login:" + name) return true;
    return false;
}

TEST(AccountLoginCommands, FoldersAreShellQuoted) {
    // A quote in the home folder must not end the quoting: the rest of the
    // path would run as shell code.
    EXPECT_EQ(accounts::claudeLoginCommand("/home/o'neil/.claude-3"),
              "CLAUDE_CONFIG_DIR='/home/o'\\''neil/.claude-3' claude auth login");
    // A path without special characters is quoted too; the quoting does not depend on what the
    // path contains.
    EXPECT_EQ(accounts::claudeRunCommand("/h/.claude-3"), "CLAUDE_CONFIG_DIR='/h/.claude-3' claude");
    // The single quotes around the -c argument keep the inner double quotes, so codex receives
    // them as part of the value.
    EXPECT_EQ(accounts::codexLoginCommand("/home/o'neil/.codex-2"),
              "CODEX_HOME='/home/o'\\''neil/.codex-2' codex -c 'cli_auth_credentials_store=\"file\"' login");
}

TEST(ClaudeLoginFlow, TypesTheLoginOnceTheShellSitsAtAnEmptyPrompt) {
    World w;
    FakeTimers timers;
    ClaudeLoginFlow flow(timers, w.claude());
    w.names = {"3"};
    auto tab = std::make_shared<FakeTab>();
    tab->shellFront = false;  // the shell's start-up files still run
    // Starting only registers the work: steps run inside advance(), so the test decides how long
    // the shell stays busy.
    flow.startLoginPane(*w.account("3"), tab);
    timers.advance(1500ms);
    EXPECT_TRUE(tab->typed.empty());
    tab->shellFront = true;
    timers.advance(200ms);
    // Another 3 s pass after the typing, so the comparison with a one-element list also shows that
    // the command is not typed a second time.
    timers.advance(3s);
    EXPECT_EQ(tab->typed, std::vector<std::string>{accounts::claudeLoginCommand(w.dirOf("3"))});
    EXPECT_TRUE(w.logged("claudeAccounts: login 注入 3"));
    EXPECT_TRUE(flow.pendingLogin("3"));
    EXPECT_TRUE(lockedByLogin("3"));

    // Signing in again from the panel keeps the lock (its own, not refused).
    flow.startLoginPane(*w.account("3"), std::make_shared<FakeTab>());
    // Both starts use the same owner, login:3, so the second finds its own lock and one cancel is
    // enough to free the folder.
    EXPECT_TRUE(lockedByLogin("3"));
    flow.cancel(*w.account("3"));
    EXPECT_FALSE(lockedByLogin("3"));
}

TEST(ClaudeLoginFlow, TypingGivesUpOrIsRefused) {
    struct Case {
        const char* name;
        std::function<void(FakeTab&)> setup;
        // The log must still be empty 100 ms before this time: 7.9 s for a timeout, 300 ms for a
        // refusal.
        std::chrono::milliseconds verdictAfter;
        std::string logLine;
    };
    const Case cases[] = {
        {"text left on the prompt", [](FakeTab& t) { t.promptEmpty = false; }, 8s,
         "claudeAccounts: login 注入待ちタイムアウト — 手動実行: "},
        {"a kept session still replaying", [](FakeTab& t) { t.replay = true; }, 8s,
         "claudeAccounts: login 注入待ちタイムアウト — 手動実行: "},
        {"the injector refuses, once", [](FakeTab& t) { t.refusal = CLIErrorToken::secretInput; }, 400ms,
         "claudeAccounts: login 注入拒否 secret-input — 手動実行: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World w;
        FakeTimers timers;
        ClaudeLoginFlow flow(timers, w.claude());
        w.names = {"4"};
        auto tab = std::make_shared<FakeTab>();
        c.setup(*tab);
        flow.startLoginPane(*w.account("4"), tab);
        timers.advance(c.verdictAfter - 100ms);
        EXPECT_TRUE(w.log.empty());
        // Going 20 s further shows that the verdict is logged once and not repeated by later
        // steps, since the whole log is compared with a single line.
        timers.advance(20s);
        EXPECT_EQ(w.log, std::vector<std::string>{c.logLine + accounts::claudeLoginCommand(w.dirOf("4"))});
        EXPECT_TRUE(tab->typed.empty());
        // Ends the login watch, which outlasts the failed typing, and frees the folder's lock
        // before the next case.
        flow.cancel(*w.account("4"));
    }
}

// The login program ends (a wrong code) and the folder holds no login: the
// watch ends with its last line as the failure, until the next login.
TEST(ClaudeLoginFlow, ALoginProgramEndingWithoutALoginIsAFailure) {
    World w;
    FakeTimers timers;
    ClaudeLoginFlow flow(timers, w.claude());
    w.names = {"5"};
    auto tab = std::make_shared<FakeTab>();
    tab->lastOutput = "an earlier command's output";  // not the login's: it was not typed yet
    tab->promptEmpty = false;
    flow.startLoginPane(*w.account("5"), tab);
    // Still inside the 8 s that the typing waits for an empty prompt, so clearing the prompt next
    // lets the login go through.
    timers.advance(4s);
    EXPECT_TRUE(flow.pendingLogin("5")) << "nothing typed, nothing failed";
    tab->promptEmpty = true;
    timers.advance(5s);
    ASSERT_EQ(tab->typed.size(), 1u);
    // With the shell no longer in front, the login program counts as running and the watch goes
    // on.
    tab->shellFront = false;  // the login program in front
    timers.advance(10s);
    EXPECT_TRUE(flow.pendingLogin("5"));
    tab->shellFront = true;
    // The expected failure is the last line with visible text; the blank line after it is skipped.
    tab->lastOutput = "Paste code here if prompted > \nOAuth error: Invalid code\n  \n";
    // Keeps the count so far, so that the checks below measure only the announcements made from
    // here on.
    const int announced = w.announced;
    timers.advance(2s);
    EXPECT_FALSE(flow.pendingLogin("5"));
    EXPECT_EQ(flow.loginFailure("5"), "OAuth error: Invalid code");
    EXPECT_TRUE(w.logged("claudeAccounts: ログイン失敗 5 — OAuth error: Invalid code"));
    EXPECT_EQ(w.announced, announced + 1);
    EXPECT_FALSE(lockedByLogin("5"));
    // A failure ends the watch as well as releasing the lock, so no timer may remain.
    EXPECT_EQ(timers.pending(), 0u);

    // Signing in again forgets it; a login found in the folder wins over an
    // ended program. A long last line is cut on a character boundary.
    auto again = std::make_shared<FakeTab>();
    flow.startLoginPane(*w.account("5"), again);
    EXPECT_EQ(flow.loginFailure("5"), std::nullopt);
    EXPECT_EQ(w.announced, announced + 2) << "the failure is taken back at once";
    timers.advance(1s);
    // The shell is in front again by FakeTab's default, so the program looks ended with output,
    // just as in the failure above. Only the login added next makes the difference.
    again->lastOutput = "done";
    w.loggedIn.insert(w.dirOf("5"));
    timers.advance(2s);
    EXPECT_TRUE(w.logged("claudeAccounts: ログイン完了 5"));
    EXPECT_EQ(flow.loginFailure("5"), std::nullopt);
    flow.cancel(*w.account("5"));

    w.names = {"6"};
    auto third = std::make_shared<FakeTab>();
    flow.startLoginPane(*w.account("6"), third);
    timers.advance(1s);
    std::string wide;
    for (int i = 0; i < 100; ++i) wide += "\u3042";  // 3 bytes each
    // 100 characters of 3 bytes make 300 bytes in one line, too long to be kept whole.
    third->lastOutput = wide;
    timers.advance(2s);
    ASSERT_TRUE(flow.loginFailure("6"));
    // 198 bytes are 66 whole characters. A cut at 199 or 200 bytes would split the 67th and leave
    // invalid UTF-8.
    EXPECT_EQ(flow.loginFailure("6")->size(), 198u);
    flow.cancel(*w.account("6"));
}

// The login completes, `claude` is typed after the login left, runs, shows
// its empty box and exits.
TEST(ClaudeLoginFlow, FirstRunSetupAfterTheLogin) {
    World w;
    FakeTimers timers;
    ClaudeLoginFlow flow(timers, w.claude());
    w.names = {"3"};
    const std::string dir = w.dirOf("3");
    auto tab = std::make_shared<FakeTab>();
    flow.startLoginPane(*w.account("3"), tab);
    timers.advance(1s);
    ASSERT_EQ(tab->typed.size(), 1u);

    // A group other than the shell's 100 means that a program is in front. The flow has to wait
    // for this process to go before it types `claude`.
    w.foreground = 200;  // `claude auth login` in front
    w.live[200] = Liveness::alive;
    tab->promptEmpty = false;
    // The login shows up in the folder while its program is still running, so completion is
    // noticed before the program exits.
    w.loggedIn.insert(dir);
    timers.advance(2s);
    EXPECT_TRUE(w.logged("claudeAccounts: ログイン完了 3"));
    // The order is part of the check: hooks first, then the duplicate report, then the two refresh
    // requests.
    EXPECT_EQ(w.calls, (std::vector<std::string>{"hooks " + dir, "duplicate? 3", "refresh", "companion"}));
    EXPECT_FALSE(flow.pendingLogin("3"));
    EXPECT_EQ(flow.setupPhase("3"), ClaudeLoginFlow::SetupPhase::loginExiting);
    // setupInProgress takes the folder, while setupPhase and pendingLogin take the account name.
    EXPECT_TRUE(flow.setupInProgress(dir));

    timers.advance(1s);  // the login is still running
    EXPECT_EQ(tab->typed.size(), 1u);
    // Only the liveness changes and `foreground` stays 200: the flow follows the process it saw,
    // and the prompt must be empty as well.
    w.live[200] = Liveness::gone;
    tab->promptEmpty = true;
    timers.advance(300ms);
    EXPECT_EQ(tab->typed.back(), accounts::claudeRunCommand(dir));
    EXPECT_EQ(flow.setupPhase("3"), ClaudeLoginFlow::SetupPhase::running);
    EXPECT_TRUE(w.logged("claudeAccounts: setup 3 — claude を起動。案内: G"));

    // The ticks match what startTicks gives for this pid, 300 * 10 = 3000.
    w.probe = PaneClaudeProbe::Found{.pid = 300, .startTicks = 3000, .argv = {"claude"}};
    w.live[300] = Liveness::alive;
    // An empty box, unlike none at all, shows that claude reached its normal input. Without it,
    // the exit below would count as unfinished setup.
    tab->box = "";
    timers.advance(900ms);
    // The folder stays locked for as long as claude runs, and is freed only after its exit.
    EXPECT_TRUE(lockedByLogin("3"));
    w.live[300] = Liveness::gone;
    timers.advance(300ms);
    EXPECT_TRUE(w.logged("claudeAccounts: setup 3 終了 (完了)"));
    EXPECT_FALSE(flow.setupInProgress(dir));
    EXPECT_FALSE(lockedByLogin("3"));
    EXPECT_EQ(tab->typed.size(), 2u);
    EXPECT_EQ(timers.pending(), 0u);
}

TEST(ClaudeLoginFlow, SetupEnds) {
    struct Case {
        const char* name;
        // Runs once the setup has begun: with the login still exiting when `typed` is 1, or after
        // it has left when `typed` is 2. The lasting refusal ends the login itself, so its count
        // stays 1.
        std::function<void(World&, FakeTab&, FakeTimers&)> act;
        std::string reason;
        std::size_t typed;  // lines typed in all, the login included
    };
    const Case cases[] = {
        {"a key while the login exits",
         [](World&, FakeTab& t, FakeTimers& c) {
             // The key time is the current fake time, later than the start of the setup, so it
             // counts as the user typing in the tab.
             t.keyAt = c.now();
             c.advance(300ms);
         },
         "ユーザー入力", 1},
        {"the tab closed", [](World&, FakeTab& t, FakeTimers& c) { t.pane = false, c.advance(300ms); }, "ペイン消失",
         1},
        {"the shell replaced",
         [](World&, FakeTab& t, FakeTimers& c) {
             // The descriptor and the shell's pid stay the same; the generation alone tells that
             // another shell now sits in the tab.
             t.proc->generation = 2;
             c.advance(300ms);
         },
         "PTY 世代変化", 1},
        {"the prompt never empties", [](World&, FakeTab& t, FakeTimers& c) { t.promptEmpty = false, c.advance(121s); },
         "タイムアウト", 1},
        {"a lasting refusal",
         [](World& w, FakeTab& t, FakeTimers& c) {
             // The login has to be gone first, or the flow would not yet try to type and the
             // refusal would not come up.
             w.live[200] = Liveness::gone;
             t.refusal = CLIErrorToken::secretInput;
             c.advance(300ms);
         },
         "注入拒否 secret-input", 1},
        {"claude never starts", [](World&, FakeTab&, FakeTimers& c) { c.advance(121s); }, "claude が起動しなかった", 2},
        {"two claude count as none",
         [](World& w, FakeTab&, FakeTimers& c) {
             // An ambiguous probe ends with the same reason as finding no claude at all, after the
             // same wait.
             w.probe = PaneClaudeProbe::Ambiguous{"対話 claude が 2 つ(ネスト等)"};
             c.advance(121s);
         },
         "claude が起動しなかった", 2},
        {"claude quits before its box",
         [](World& w, FakeTab&, FakeTimers& c) {
             // Pid 300 is not in `live` and therefore counts as gone, and `box` is still nullopt:
             // claude was found but ended before showing its input.
             w.probe = PaneClaudeProbe::Found{.pid = 300};
             c.advance(600ms);
         },
         "未完了(通常入力画面に達しないまま終了)", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World w;
        FakeTimers timers;
        ClaudeLoginFlow flow(timers, w.claude());
        w.names = {"5"};
        auto tab = std::make_shared<FakeTab>();
        flow.startLoginPane(*w.account("5"), tab);
        // Set before the first advance, so that when the login is noticed the flow finds process
        // 200 alive and stays in loginExiting.
        w.foreground = 200;
        w.live[200] = Liveness::alive;
        w.loggedIn.insert(w.dirOf("5"));
        timers.advance(2s);
        ASSERT_EQ(flow.setupPhase("5"), ClaudeLoginFlow::SetupPhase::loginExiting);
        // These cases are about claude itself, so the login must leave and the second line be
        // typed before `act` runs.
        if (c.typed == 2) {  // let the login leave first
            w.live[200] = Liveness::gone;
            timers.advance(300ms);
        }
        c.act(w, *tab, timers);
        EXPECT_TRUE(w.logged("claudeAccounts: setup 5 終了 (" + c.reason + ")"));
        EXPECT_EQ(tab->typed.size(), c.typed);
        // Whatever the reason, the end of a setup frees the folder.
        EXPECT_FALSE(lockedByLogin("5"));
        EXPECT_FALSE(flow.setupInProgress(w.dirOf("5")));
    }
}

// A login that ends without a first-run setup gives its folder back, so a
// later switch into the account is not refused for good.
TEST(ClaudeLoginFlow, LockIsReleasedWhenTheWatchStopsWithoutSetup) {
    struct Case {
        const char* name;
        std::function<void(World&, FakeTab&, FakeTimers&)> act;
        std::string logLine;
    };
    const Case cases[] = {
        {"login completed, tab closed",
         [](World& w, FakeTab& t, FakeTimers& c) {
             // The pane goes before the login appears. Completion is still noticed, since it is
             // read from the folder, but there is no tab left to type the setup into.
             t.pane = false;
             w.loggedIn.insert(w.dirOf("6"));
             c.advance(2s);
         },
         "claudeAccounts: setup 6 — ログインペインが無いので案内だけ"},
        {"the watch gives up", [](World&, FakeTab&, FakeTimers& c) { c.advance(1202s); },
         "claudeAccounts: ログイン待ちを打ち切り 6"},
        {"the account removed from the list",
         [](World& w, FakeTab&, FakeTimers& c) {
             // The account service now returns nullopt for the name, which ends the watch. The
             // empty logLine means that no particular message is checked.
             w.names.erase("6");
             c.advance(2s);
         },
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World w;
        FakeTimers timers;
        ClaudeLoginFlow flow(timers, w.claude());
        w.names = {"6"};
        auto tab = std::make_shared<FakeTab>();
        flow.startLoginPane(*w.account("6"), tab);
        // Checked before `act`, so the later expectation shows a release and not a lock that was
        // never taken.
        ASSERT_TRUE(lockedByLogin("6"));
        c.act(w, *tab, timers);
        if (!c.logLine.empty()) EXPECT_TRUE(w.logged(c.logLine));
        EXPECT_FALSE(flow.pendingLogin("6"));
        EXPECT_FALSE(lockedByLogin("6"));
        EXPECT_EQ(timers.pending(), 0u);
    }
}

TEST(ClaudeLoginFlow, AFolderHeldElsewhereGetsNoSetupAndKeepsItsHolder) {
    World w;
    FakeTimers timers;
    ClaudeLoginFlow flow(timers, w.claude());
    w.names = {"7"};
    const std::string dir = w.dirOf("7");
    // Takes the folder under another owner, using the same key that the login flow locks by.
    ASSERT_TRUE(ClaudeAccountLocks::tryAcquire({{accounts::lockKeyDir(dir), std::nullopt}}, "switch:p1"));
    auto tab = std::make_shared<FakeTab>();
    flow.startLoginPane(*w.account("7"), tab);
    timers.advance(1s);
    EXPECT_EQ(tab->typed.size(), 1u);  // the login itself still goes
    w.loggedIn.insert(dir);
    timers.advance(2s);
    EXPECT_TRUE(w.logged("claudeAccounts: setup 7 — ディレクトリが使用中(ロック)。案内だけ"));
    EXPECT_FALSE(flow.setupInProgress(dir));
    // The one lock left is the one taken above: the flow neither added its own nor released the
    // other owner's.
    EXPECT_EQ(ClaudeAccountLocks::held().size(), 1u);
    // The flow does not free another owner's lock, so the test must do so itself.
    ClaudeAccountLocks::release("switch:p1");
}

TEST(ClaudeLoginFlow, CancelInterruptsTheLoginAndDeletesOnlyAFreshAutomaticFolder) {
    struct Case {
        const char* name;
        std::string account;
        bool loggedIn;
        // Expected only for a numbered name without a login: "work" keeps its folder for its name,
        // and "8" for its login.
        bool deleted;
    };
    const Case cases[] = {
        {"automatic, never signed in", "3", false, true},
        {"a chosen name", "work", false, false},
        {"signed in", "8", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World w;
        FakeTimers timers;
        ClaudeLoginFlow flow(timers, w.claude());
        w.names = {c.account};
        const std::string dir = w.dirOf(c.account);
        // The folder has to exist on disk, because the check below looks at the file system and
        // not at the fake lists.
        ASSERT_EQ(accounts::makeFolders(dir, 0700), 0);
        // A file inside means that the deletion has to remove a folder that is not empty.
        w.home.write(".claude-" + c.account + "/settings.json", "{}");
        auto tab = std::make_shared<FakeTab>();
        flow.startLoginPane(*w.account(c.account), tab);
        timers.advance(1s);
        w.foreground = 200;  // the login runs
        if (c.loggedIn) w.loggedIn.insert(dir);
        // The account leaves the list in all three cases; the deletion of its folder is decided
        // separately.
        flow.cancel(*w.account(c.account));
        EXPECT_EQ(w.interrupted, std::vector<pid_t>{200});
        EXPECT_FALSE(w.names.contains(c.account));
        EXPECT_EQ(std::filesystem::exists(dir), !c.deleted);
        EXPECT_TRUE(w.logged(c.deleted ? "claudeAccounts: キャンセル " + c.account + " — 未ログインのディレクトリを削除"
                                       : "claudeAccounts: キャンセル " + c.account));
        EXPECT_FALSE(lockedByLogin(c.account));
        EXPECT_FALSE(flow.pendingLogin(c.account));
    }

    // At the shell prompt nothing is signalled.
    World w;
    FakeTimers timers;
    ClaudeLoginFlow flow(timers, w.claude());
    w.names = {"9"};
    flow.startLoginPane(*w.account("9"), std::make_shared<FakeTab>());
    // `foreground` is still 100, the shell's own pid, so there is no login program to interrupt.
    flow.cancel(*w.account("9"));
    EXPECT_TRUE(w.interrupted.empty());
}

TEST(ClaudeLoginFlow, CredentialWatchOfRefreshTabs) {
    World w;
    FakeTimers timers;
    ClaudeLoginFlow flow(timers, w.claude());
    w.names = {"r"};
    const AgentAccount acct = *w.account("r");
    auto tab = std::make_shared<FakeTab>();
    // The date when the tab starts is the baseline; only a different date later counts as
    // refreshed credentials.
    w.credentials = 100;
    flow.startRefreshPane(acct, tab);
    timers.advance(1s);
    EXPECT_EQ(tab->typed, std::vector<std::string>{accounts::claudeRunCommand(acct.dir)});
    // No time passes between this change and the second start, so the first watch has no step in
    // which to see 200.
    w.credentials = 200;
    // A second refresh tab takes the new date as its baseline.
    flow.startRefreshPane(acct, std::make_shared<FakeTab>());
    timers.advance(10s);
    EXPECT_TRUE(w.calls.empty());
    w.credentials = 300;
    timers.advance(10s);
    // One entry for two tabs: they share a single watch under the account's name.
    EXPECT_EQ(w.calls, std::vector<std::string>{"refreshed r"});
    EXPECT_TRUE(w.logged("claudeAccounts: r のトークンが更新された — 取り直し"));
    EXPECT_FALSE(flow.refreshWatched("r"));

    // Unchanged: the re-login watch ends after 1200 s, the refresh one after 180 s.
    flow.startReloginPane(acct, std::make_shared<FakeTab>());
    // 1190 s is still within the limit, and the 20 s after it make 1210 s, past it.
    timers.advance(1190s);
    EXPECT_TRUE(flow.refreshWatched("r"));
    timers.advance(20s);
    EXPECT_FALSE(flow.refreshWatched("r"));
    EXPECT_TRUE(w.logged("claudeAccounts: r のトークン更新待ちを打ち切り"));
    flow.startRefreshPane(acct, std::make_shared<FakeTab>());
    timers.advance(182s);
    EXPECT_FALSE(flow.refreshWatched("r"));
    // Still the one entry from before: giving up is logged but not reported as a refresh.
    EXPECT_EQ(w.calls.size(), 1u);
    EXPECT_FALSE(lockedByLogin("r"));  // refresh tabs take no lock
}

struct CodexWorld {
    test::AccountsHome home;
    std::set<std::string> names;
    std::set<std::string> loggedIn;
    std::vector<std::string> log;
    // Announcements go into this list too, while World counts them separately, so here their order
    // relative to the quota refresh can be checked.
    std::vector<std::string> calls;
    pid_t foreground = 100;
    std::vector<pid_t> interrupted;

    std::string dirOf(const std::string& name) const { return home.home() + "/.codex-" + name; }
    std::optional<AgentAccount> account(const std::string& name) {
        if (!names.contains(name)) return std::nullopt;
        return AgentAccount{name, dirOf(name)};
    }
    CodexLoginFlow::Services services() {
        // Only the two process callbacks that this flow's tests rely on are given; the other
        // members of `processes` keep their defaults.
        return {.account = [this](const std::string& n) { return account(n); },
                .isLoggedIn = [this](const std::string& d) { return loggedIn.contains(d); },
                .remove = [this](const std::string& n) { names.erase(n); },
                .home = [this] { return home.home(); },
                .log = [this](const std::string& l) { log.push_back(l); },
                .announce = [this] { calls.push_back("announce"); },
                .forceQuotaRefresh = [this] { calls.push_back("refresh"); },
                .processes = {.foregroundGroup = [this](int) { return foreground; },
                              .interruptGroup = [this](pid_t g) { interrupted.push_back(g); }}};
    }
};

TEST(CodexLoginFlow, TypesWatchesAndCompletes) {
    CodexWorld w;
    FakeTimers timers;
    CodexLoginFlow flow(timers, w.services());
    w.names = {"2"};
    auto tab = std::make_shared<FakeTab>();
    flow.startLoginPane(*w.account("2"), tab);
    EXPECT_TRUE(flow.pendingLogin("2"));  // the watch does not wait for the typing
    timers.advance(1s);
    EXPECT_EQ(tab->typed, std::vector<std::string>{"CODEX_HOME='" + w.dirOf("2") +
                                                   "' codex -c 'cli_auth_credentials_store=\"file\"' login"});
    // The count serves as a truth value, so one or more matching lines pass.
    EXPECT_TRUE(std::count(w.log.begin(), w.log.end(), "codexAccounts: login injected 2"));
    w.loggedIn.insert(w.dirOf("2"));
    timers.advance(2s);
    EXPECT_EQ(w.calls, (std::vector<std::string>{"announce", "refresh"}));
    EXPECT_TRUE(std::count(w.log.begin(), w.log.end(), "codexAccounts: login completed 2"));
    EXPECT_FALSE(flow.pendingLogin("2"));
    EXPECT_EQ(timers.pending(), 0u);
}

TEST(CodexLoginFlow, NeverEmptyPromptTimesOutAfterFiveSeconds) {
    CodexWorld w;
    FakeTimers timers;
    CodexLoginFlow flow(timers, w.services());
    w.names = {"3"};
    auto tab = std::make_shared<FakeTab>();
    tab->promptEmpty = false;
    flow.startLoginPane(*w.account("3"), tab);
    // Nothing may be logged at 4.9 s; the 300 ms that follow reach 5.2 s, just past the limit.
    timers.advance(4900ms);
    EXPECT_TRUE(w.log.empty());
    timers.advance(300ms);
    EXPECT_EQ(w.log, std::vector<std::string>{"codexAccounts: login injection timeout: " +
                                              accounts::codexLoginCommand(w.dirOf("3"))});
    EXPECT_TRUE(tab->typed.empty());
    // The watch goes on after the typing has given up, since the user may run the logged command
    // by hand, and ends by its own longer limit.
    timers.advance(1200s);
    EXPECT_TRUE(std::count(w.log.begin(), w.log.end(), "codexAccounts: login watch timed out 3"));
}

TEST(CodexLoginFlow, CancelDeletesOnlyAFreshAutomaticHome) {
    // As for Claude, a numbered name marks an automatic folder, which may be deleted, and any
    // other name a chosen one, which is kept.
    const std::pair<std::string, bool> cases[] = {{"4", true}, {"mine", false}};
    for (const auto& [name, deleted] : cases) {
        SCOPED_TRACE(name);
        CodexWorld w;
        FakeTimers timers;
        CodexLoginFlow flow(timers, w.services());
        w.names = {name};
        ASSERT_EQ(accounts::makeFolders(w.dirOf(name), 0700), 0);
        flow.startLoginPane(*w.account(name), std::make_shared<FakeTab>());
        // Differs from the shell's 100, so cancel sees a program in front and interrupts that
        // group.
        w.foreground = 300;
        flow.cancel(*w.account(name));
        EXPECT_EQ(w.interrupted, std::vector<pid_t>{300});
        EXPECT_FALSE(w.names.contains(name));
        EXPECT_EQ(std::filesystem::exists(w.dirOf(name)), !deleted);
        EXPECT_FALSE(flow.pendingLogin(name));
    }
}

}  // namespace
}  // namespace tarnwick
