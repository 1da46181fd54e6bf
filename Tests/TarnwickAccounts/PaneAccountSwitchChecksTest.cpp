/*
 * Exercises the checks that decide whether a pane's agent can be moved to another account, and the
 * helpers that label and mark the accounts in the bar. Process facts come from FakeProcesses,
 * whose reads() hands the checks a set of callbacks, so a test sets up processes and then calls a
 * check with them. Where links, folders or session files matter, AccountsHome supplies real paths
 * on disk to resolve. The session status test instead measures against the start time of the
 * running test process. Many tests are tables of rows run in a loop, with SCOPED_TRACE naming the
 * row that failed.
 */
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <map>

#include <gtest/gtest.h>

#include "AccountsHome.h"
#include "Tarnwick/Core/Accounts/PaneAccountSwitchChecks.h"
#include "Tarnwick/Core/Accounts/PaneAccountTargets.h"

namespace tarnwick {
namespace {

using Checks = PaneAccountSwitchChecks;
using Kind = Checks::Ineligible::Kind;
using test::AccountsHome;

// The shell is added to the table by reads() itself, while an agent appears only once a test puts
// it in processes with this pid as its ppid.
constexpr pid_t shellPid = 100;
constexpr pid_t agentPid = 200;

// A pane's process tree: a shell and what runs below it.
struct FakeProcesses {
    struct Process {
        pid_t ppid;
        std::string name;
        std::vector<std::string> argv;
        std::optional<std::vector<std::string>> env;  // none: unreadable
    };
    // Holds what runs below the shell. The shell has no entry here; the callbacks answer for it
    // separately.
    std::map<pid_t, Process> processes;
    // Feeds both name reads for the shell pid, so setting it to none makes the shell's name
    // unreadable everywhere at once.
    std::optional<std::string> shellName = "zsh";

    // The callbacks capture this object by pointer, so it must outlive the returned Reads and stay
    // where it is. In return, processes added after the call are still seen, since nothing is
    // copied here.
    Checks::Reads reads() const {
        Checks::Reads r;
        // Rebuilds the table on every call from the current map. Start ticks differ by pid: the
        // shell gets 10 and pid 200 gets 1200, so a child is younger than its shell.
        r.table = [this] {
            ProcessInspector::Table table;
            table[shellPid] = {.pid = shellPid, .ppid = 1, .startTicks = 10};
            for (const auto& [pid, p] : processes)
                table[pid] = {.pid = pid, .ppid = p.ppid, .startTicks = 1000 + static_cast<std::uint64_t>(pid)};
            return table;
        };
        r.probe.argv = [this](pid_t pid) -> std::optional<std::vector<std::string>> {
            // The argument list stays "-zsh" whatever shellName says. A row that changes the shell
            // therefore changes only the name reads.
            if (pid == shellPid) return std::vector<std::string>{"-zsh"};
            auto it = processes.find(pid);
            if (it == processes.end()) return std::nullopt;
            return it->second.argv;
        };
        r.probe.name = [this](pid_t pid) -> std::optional<std::string> {
            if (pid == shellPid) return shellName;
            auto it = processes.find(pid);
            if (it == processes.end()) return std::nullopt;
            return it->second.name;
        };
        // Answers for the shell pid alone; for an agent's pid it gives none, unlike probe.name
        // above.
        r.shellName = [this](pid_t pid) -> std::optional<std::string> {
            if (pid == shellPid) return shellName;
            return std::nullopt;
        };
        // None has two causes here: a pid that is not in the map, or an entry whose environment is
        // marked unreadable. A readable but empty environment is a value, not none.
        r.argsAndEnvironment = [this](pid_t pid) -> std::optional<ProcessInspector::ArgsAndEnvironment> {
            auto it = processes.find(pid);
            if (it == processes.end() || !it->second.env) return std::nullopt;
            return ProcessInspector::ArgsAndEnvironment{.argv = it->second.argv, .environment = *it->second.env};
        };
        return r;
    }
};

// Flattens the optional reason to optional text, so a row can state its whole expectation in one
// field and an eligible pane compares equal to none.
std::optional<std::string> describe(const std::optional<Checks::Ineligible>& reason) {
    if (!reason) return std::nullopt;
    return reason->description();
}

// Rows that break one rule pin that rule's text; the row with both an API key and an unlisted flag
// breaks two and pins which is reported. Keep that row when reordering checks, since single faults
// cannot show the order.
TEST(PaneAccountSwitchChecks, ClaudeEligibilityGivesTheFirstFailingReason) {
    struct Case {
        const char* name;
        std::vector<std::string> argv;
        // Rows spell an empty environment as std::vector<std::string>{}. A bare {} would leave the
        // optional itself empty, which stands for an unreadable environment and gives a different
        // answer.
        std::optional<std::vector<std::string>> env;
        std::optional<std::string> shellName;
        std::optional<std::string> expected;  // none: eligible
    };
    const std::vector<std::string> plain = {"/usr/local/bin/claude"};
    // A variable counts only when the name matches in full and a value follows the equals sign:
    // ANTHROPIC_API_KEY_OLD=k and ANTHROPIC_AUTH_TOKEN= both pass. With CLAUDE_CODE_USE_VERTEX=1
    // placed before ANTHROPIC_API_KEY=k the key is still the one reported, so the order comes from
    // the check's own list. A relative CLAUDE_CONFIG_DIR such as work gets the same text as an
    // unreadable environment, while ~/.claude-work is accepted. The shell name may carry a login
    // dash, as in -bash.
    const Case cases[] = {
        {"plain launch", plain, std::vector<std::string>{"PATH=/bin"}, "zsh", std::nullopt},
        {"token set", plain, std::vector<std::string>{"ANTHROPIC_AUTH_TOKEN=x"}, "zsh",
         "ANTHROPIC_AUTH_TOKEN による起動"},
        {"empty token does not count", plain, std::vector<std::string>{"ANTHROPIC_AUTH_TOKEN="}, "zsh", std::nullopt},
        {"list order wins over environment order", plain,
         std::vector<std::string>{"CLAUDE_CODE_USE_VERTEX=1", "ANTHROPIC_API_KEY=k"}, "zsh",
         "ANTHROPIC_API_KEY による起動"},
        {"a longer name is another variable", plain, std::vector<std::string>{"ANTHROPIC_API_KEY_OLD=k"}, "zsh",
         std::nullopt},
        {"bedrock", plain, std::vector<std::string>{"CLAUDE_CODE_USE_BEDROCK=1"}, "bash",
         "CLAUDE_CODE_USE_BEDROCK による起動"},
        {"unreadable environment", plain, std::nullopt, "zsh", "プロセスの環境を確定できない"},
        {"relative config dir", plain, std::vector<std::string>{"CLAUDE_CONFIG_DIR=work"}, "zsh",
         "プロセスの環境を確定できない"},
        {"tilde config dir", plain, std::vector<std::string>{"CLAUDE_CONFIG_DIR=~/.claude-work"}, "zsh", std::nullopt},
        {"empty config dir is the default", plain, std::vector<std::string>{"CLAUDE_CONFIG_DIR="}, "zsh", std::nullopt},
        {"unlisted flag", {"claude", "--foo"}, std::vector<std::string>{}, "zsh", "対応していない引数: --foo"},
        {"api key before the flag",
         {"claude", "--foo"},
         std::vector<std::string>{"ANTHROPIC_API_KEY=k"},
         "zsh",
         "ANTHROPIC_API_KEY による起動"},
        {"fish", plain, std::vector<std::string>{}, "fish", "対応していないシェル: fish"},
        {"login bash", plain, std::vector<std::string>{}, "-bash", std::nullopt},
        {"unreadable shell name passes", plain, std::vector<std::string>{}, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeProcesses fake;
        // Set before reads() is used for this row. A none here must pass, because only a shell
        // that is known and unsupported blocks the switch.
        fake.shellName = c.shellName;
        // A fresh fake per row with a single child of the shell, so nothing found for one row can
        // leak into the next.
        fake.processes[agentPid] = {.ppid = shellPid, .name = "claude", .argv = c.argv, .env = c.env};
        EXPECT_EQ(describe(Checks::eligibility(shellPid, fake.reads())), c.expected);
    }
}

TEST(PaneAccountSwitchChecks, ClaudeEligibilityWithoutShellOrAgent) {
    FakeProcesses fake;
    // A missing shell pid and pid 0 give the same answer, and neither needs any process in the
    // table.
    EXPECT_EQ(describe(Checks::eligibility(std::nullopt, fake.reads())), "シェルが無い");
    EXPECT_EQ(describe(Checks::eligibility(0, fake.reads())), "シェルが無い");
    fake.processes[agentPid] = {.ppid = shellPid, .name = "vim", .argv = {"vim"}, .env = std::vector<std::string>{}};
    // Compares the whole value, so the detail stored beside the kind is pinned too, and not just
    // the text made from it.
    EXPECT_EQ(Checks::eligibility(shellPid, fake.reads()), (Checks::Ineligible{Kind::noClaude, ""}));
    EXPECT_EQ(describe(Checks::eligibility(shellPid, fake.reads())), "claude が動いていない");
    // Two agents: the probe will not guess which one to move.
    fake.processes[agentPid] = {.ppid = shellPid, .name = "claude", .argv = {"claude"}, .env = {}};
    // Here .env = {} makes the optional empty, so both agents have unreadable environments. The
    // answer is still the ambiguity, which shows that picking the agent comes before reading its
    // environment.
    fake.processes[agentPid + 1] = {.ppid = shellPid, .name = "claude", .argv = {"claude"}, .env = {}};
    const auto reason = Checks::eligibility(shellPid, fake.reads());
    // Stops the test when no reason came back, since the next lines dereference it.
    ASSERT_TRUE(reason);
    EXPECT_EQ(reason->kind, Kind::ambiguous);
    // Only asks for some text, leaving the wording of this reason free to change.
    EXPECT_FALSE(reason->description().empty());
}

// What a Codex environment selects among the registered homes.
struct FakeCodexDirs : CodexAccountDirs {
    // Must be set before defaultDir() is called, as the default folder is built from it.
    std::string home;
    // Returned as spelled, tilde included; turning an entry into a path is left to the code under
    // test.
    std::vector<std::string> registered;
    std::string defaultDir() const override { return home + "/.codex"; }
    std::vector<std::string> extras() const override { return registered; }
};

// The result pairs the matched home with the raw CODEX_HOME text. The home carries the registered
// spelling, while the second part keeps what the environment said, or none when the variable is
// unset or empty.
TEST(PaneAccountSwitchChecks, CodexHomeMatchesThroughTildesAndLinks) {
    AccountsHome fx;
    std::filesystem::create_directories(fx / ".codex");
    std::filesystem::create_directories(fx / ".codex-work");
    std::filesystem::create_directories(fx / "elsewhere");
    // These are real links on disk, because the link rows differ from the registered folder as
    // text and can match only once the link is resolved.
    std::filesystem::create_directory_symlink(fx / ".codex", fx / "codex-link");
    std::filesystem::create_directory_symlink(fx / ".codex-work", fx / "work-link");
    FakeCodexDirs dirs;
    dirs.home = fx.home();
    // The default folder is not listed here; it reaches the check through defaultDir() and comes
    // back as an empty CodexHome.
    dirs.registered = {"~/.codex-work"};
    using Home = std::pair<CodexHome, std::optional<std::string>>;
    struct Case {
        const char* name;
        std::vector<std::string> env;
        // None means the folder is neither the default nor registered. That differs from an unset
        // variable, which yields the default home.
        std::optional<Home> expected;
    };
    // Traced for one row: the value ending in work-link/ resolves to the .codex-work folder, which
    // is registered as ~/.codex-work. The home then has that rawDir, and the second part is still
    // the link's path with its trailing slash. When CODEX_HOME appears twice, the first entry is
    // used and /nowhere is ignored.
    const Case cases[] = {
        {"unset", {"PATH=/bin"}, Home{CodexHome{}, std::nullopt}},
        {"empty", {"CODEX_HOME="}, Home{CodexHome{}, std::nullopt}},
        {"default with a tilde", {"CODEX_HOME=~/.codex"}, Home{CodexHome{}, "~/.codex"}},
        {"default through a link", {"CODEX_HOME=" + (fx / "codex-link")}, Home{CodexHome{}, fx / "codex-link"}},
        {"registered through a link",
         {"CODEX_HOME=" + (fx / "work-link/")},
         Home{CodexHome{.rawDir = "~/.codex-work"}, fx / "work-link/"}},
        {"first entry counts",
         {"CODEX_HOME=" + (fx / ".codex-work"), "CODEX_HOME=/nowhere"},
         Home{CodexHome{.rawDir = "~/.codex-work"}, fx / ".codex-work"}},
        {"unregistered", {"CODEX_HOME=" + (fx / "elsewhere")}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Checks::codexHome(c.env, dirs), c.expected);
    }
}

// Covers the refusals of the Codex check one at a time. No extra folder is registered, so any
// CODEX_HOME other than the default counts as foreign.
TEST(PaneAccountSwitchChecks, CodexEligibility) {
    AccountsHome fx;
    std::filesystem::create_directories(fx / ".codex");
    FakeCodexDirs dirs;
    dirs.home = fx.home();
    struct Case {
        const char* name;
        std::vector<std::string> argv;
        std::vector<std::string> env;
        // Text the thread callback will return. None means the conversation was identified, and
        // anything else ends up after the colon of the reason.
        std::optional<std::string> threadProblem;
        std::optional<std::string> expected;
    };
    // In the key row CODEX_API_KEY comes first in the environment, yet OPENAI_API_KEY is reported.
    // As with Claude, the order of the environment does not choose the reason.
    const Case cases[] = {
        {"plain", {"codex"}, {}, std::nullopt, std::nullopt},
        {"openai key", {"codex"}, {"CODEX_API_KEY=1", "OPENAI_API_KEY=2"}, std::nullopt, "OPENAI_API_KEY による起動"},
        {"unregistered home",
         {"codex"},
         {"CODEX_HOME=" + (fx / "other")},
         std::nullopt,
         "CODEX_HOME が登録外のディレクトリ"},
        {"profile flag", {"codex", "--profile", "x"}, {}, std::nullopt, "対象外の起動フラグ: --profile"},
        {"thread unknown", {"codex"}, {}, "two threads", "会話を特定できない: two threads"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeProcesses fake;
        fake.processes[agentPid] = {.ppid = shellPid, .name = "codex", .argv = c.argv, .env = c.env};
        // The callback below captures this local by value, so it holds its own copy of the row's
        // text.
        const auto problem = c.threadProblem;
        EXPECT_EQ(describe(Checks::eligibilityCodex(
                      shellPid, [problem] { return problem; }, dirs, fake.reads())),
                  c.expected);
    }
    FakeProcesses none;
    // No thread callback is supplied in these two calls: a missing codex and a missing shell are
    // both reported without one.
    EXPECT_EQ(describe(Checks::eligibilityCodex(shellPid, {}, dirs, none.reads())), "codex が動いていない");
    EXPECT_EQ(describe(Checks::eligibilityCodex(std::nullopt, {}, dirs, none.reads())), "シェルが無い");
}

TEST(PaneAccountSwitchChecks, LooksFreshOnlyBeforeTheFirstPrompt) {
    // Three facts must hold together: the session start was seen, the session id matches, and no
    // prompt has been submitted. Each later line breaks one of them.
    AgentTurnState::HookTurnState turn{.sessionId = "s1", .sawSessionStart = true};
    EXPECT_TRUE(Checks::looksFresh(turn, "s1"));
    EXPECT_FALSE(Checks::looksFresh(turn, "s2"));
    // A default time is enough, because what matters is that a prompt time exists and not which
    // one it is.
    turn.lastPromptSubmitAt = WallTime{};
    EXPECT_FALSE(Checks::looksFresh(turn, "s1"));
    EXPECT_FALSE(Checks::looksFresh({.sessionId = "s1", .sawSessionStart = false}, "s1"));
}

// Session files of this very test process, whose start the kernel knows.
TEST(PaneAccountSwitchChecks, SessionStatusOnlyForTheSameProcess) {
    AccountsHome fx;
    const pid_t self = getpid();
    // Reads the kernel's record for this pid. Every row is built relative to its start ticks, so
    // the expectations hold whenever the test is run.
    const auto record = ProcessInspector::statRecord(self);
    ASSERT_TRUE(record);
    const std::uint64_t ticks = record->startTicks;
    // Offsets are written in ticks through this rate and not as fixed counts. At 100 ticks per
    // second, for example, the 1.5 second row would add 150 ticks.
    const std::uint64_t perSecond = ProcessInspector::ticksPerSecond();
    const double startSeconds = secondsSince1970(*ProcessInspector::wallTime(ticks));
    // Gives milliseconds since 1970 as bare digits, to be pasted into JSON as a number. A start at
    // 1000.25 s with offset 4 becomes 1004250.
    auto ms = [&](double offset) { return std::to_string(static_cast<long long>((startSeconds + offset) * 1000)); };
    struct Case {
        const char* name;
        std::string body;
        std::optional<std::string> expected;
    };
    // The two start fields have different tolerances. procStart in ticks is accepted 1.5 seconds
    // off and refused 3 seconds off; startedAt is accepted 4 seconds off and refused 7 seconds
    // off. A readable procStart decides alone, so a stale one is refused even beside an exact
    // startedAt; only text that cannot be parsed lets startedAt answer. Without any start the
    // status is withheld, since the file might belong to an earlier process with the same pid.
    const Case cases[] = {
        {"ticks equal", R"({"procStart":")" + std::to_string(ticks) + R"(","status":"idle"})", "idle"},
        {"ticks 1.5 s off", R"({"procStart":")" + std::to_string(ticks + perSecond * 3 / 2) + R"(","status":"busy"})",
         "busy"},
        {"ticks of an earlier process",
         R"({"procStart":")" + std::to_string(ticks - perSecond * 3) + R"(","status":"idle"})", std::nullopt},
        {"startedAt 4 s off", R"({"startedAt":)" + ms(4) + R"(,"status":"idle"})", "idle"},
        {"startedAt 7 s off", R"({"startedAt":)" + ms(7) + R"(,"status":"idle"})", std::nullopt},
        {"procStart decides before startedAt",
         R"({"procStart":")" + std::to_string(ticks - perSecond * 3) + R"(","startedAt":)" + ms(0) +
             R"(,"status":"idle"})",
         std::nullopt},
        {"unparseable procStart falls back", R"({"procStart":"soon","startedAt":)" + ms(1) + R"(,"status":"idle"})",
         "idle"},
        {"no start at all", R"({"status":"idle"})", std::nullopt},
        {"status not a string", R"({"procStart":")" + std::to_string(ticks) + R"(","status":3})", std::nullopt},
        {"not an object", "[1]", std::nullopt},
        {"not json", "{", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every row overwrites the same file, named after this pid, since the check is asked about
        // one process and finds its file by that name.
        fx.write("cfg/sessions/" + std::to_string(self) + ".json", c.body);
        EXPECT_EQ(Checks::sessionStatus(self, fx / "cfg"), c.expected);
    }
    // A folder without any session file gives none, the same answer as a file that cannot be used.
    EXPECT_EQ(Checks::sessionStatus(self, fx / "missing"), std::nullopt);
    // The date form, to the second, in UTC: this process's own start
    // matches, a start ten seconds earlier does not.
    auto dateForm = [](double seconds) {
        // Drops the fraction of a second, so the written date can lie up to a second before the
        // real start and must still match.
        const std::time_t t = static_cast<std::time_t>(seconds);
        std::tm utc{};
        // Broken down as UTC. Local time would move the text by the zone's offset and the
        // comparison would fail outside UTC.
        gmtime_r(&t, &utc);
        char text[64];
        // The day is padded with a space: second 0 gives "Thu Jan  1 00:00:00 1970", with two
        // spaces before the 1.
        std::strftime(text, sizeof text, "%a %b %e %H:%M:%S %Y", &utc);
        return std::string(text);
    };
    fx.write("cfg/sessions/" + std::to_string(self) + ".json",
             R"({"procStart":")" + dateForm(startSeconds) + R"(","status":"idle"})");
    EXPECT_EQ(Checks::sessionStatus(self, fx / "cfg"), "idle");
    fx.write("cfg/sessions/" + std::to_string(self) + ".json",
             R"({"procStart":")" + dateForm(startSeconds - 10) + R"(","status":"idle"})");
    EXPECT_EQ(Checks::sessionStatus(self, fx / "cfg"), std::nullopt);
}

// The steps build on each other: files and live pids added early stay in place, so a later
// expectation depends on everything above it. Inserting a step in the middle can change the
// answers that follow.
TEST(PaneAccountSwitchChecks, SessionUsageOverLiveGoneAndUnreadableFiles) {
    AccountsHome fx;
    using Usage = Checks::Usage;
    using Liveness = ProcessInspector::Liveness;
    std::map<pid_t, Liveness> live;
    Checks::Reads reads;
    // Captures the map by reference, so edits to live take effect on the next call. A pid that is
    // not listed counts as gone.
    reads.liveness = [&](pid_t pid) {
        auto it = live.find(pid);
        return it == live.end() ? Liveness::gone : it->second;
    };
    const std::string cfg = fx / "cfg";
    EXPECT_EQ(Checks::sessionUsage("s", cfg, std::nullopt, reads), Usage::free) << "no sessions folder";
    fx.write("cfg/sessions", "a file");
    EXPECT_EQ(Checks::sessionUsage("s", cfg, std::nullopt, reads), Usage::unknown) << "not a folder";
    // The plain file has to go first, because create_directories cannot make a folder where a file
    // of that name exists.
    std::filesystem::remove(fx / "cfg/sessions");
    std::filesystem::create_directories(fx / "cfg/sessions");
    EXPECT_EQ(Checks::sessionUsage("s", cfg, std::nullopt, reads), Usage::free) << "empty folder";

    // Pid 11 is not in live, so this record names the wanted session but its process is gone.
    fx.write("cfg/sessions/11.json", R"({"sessionId":"s"})");  // exited
    fx.write("cfg/sessions/12.json", R"({"sessionId":"other"})");
    fx.write("cfg/sessions/13.json", "{");
    // This name and the next hold no pid, so their matching session id must not count.
    fx.write("cfg/sessions/x.json", R"({"sessionId":"s"})");
    fx.write("cfg/sessions/.json", R"({"sessionId":"s"})");
    fx.write("cfg/sessions/14.txt", R"({"sessionId":"s"})");
    live[12] = Liveness::alive;
    // Pid 14 is alive and its file names the session, but the file ends in .txt. If the ending
    // were ignored, the next answer would be inUse.
    live[14] = Liveness::alive;
    EXPECT_EQ(Checks::sessionUsage("s", cfg, std::nullopt, reads), Usage::free) << "its process exited";
    // The same file now belongs to a process whose state cannot be told. Claiming the session is
    // free would be a guess, so the answer turns to unknown.
    live[11] = Liveness::undetermined;
    EXPECT_EQ(Checks::sessionUsage("s", cfg, std::nullopt, reads), Usage::unknown);
    fx.write("cfg/sessions/15.json", R"({"sessionId":"s","status":"busy"})");
    live[15] = Liveness::alive;
    EXPECT_EQ(Checks::sessionUsage("s", cfg, std::nullopt, reads), Usage::inUse) << "alive beats unknown";
    // Leaving out pid 15 removes the only live holder. Pid 11 is still undetermined, so the result
    // falls back to unknown and not to free.
    EXPECT_EQ(Checks::sessionUsage("s", cfg, 15, reads), Usage::unknown) << "the excluded pid";
}

TEST(PaneAccountTargets, QuotaNoteIsTheHighestUseTruncated) {
    auto quota = [](std::string agent, std::optional<std::string> account, std::vector<double> used) {
        AgentQuota q{.agent = std::move(agent), .account = std::move(account)};
        // The limits share one kind because only the used share matters to the note.
        for (double u : used) q.limits.push_back({.kind = "w", .used = u});
        return q;
    };
    // The account work has two claude entries. The first one is used: its highest share, 0.913,
    // becomes 91%, and the 0.99 in the second entry has no effect.
    const std::vector<AgentQuota> quotas = {quota("claude", std::nullopt, {0.1}),
                                            quota("claude", "work", {0.42, 0.913}), quota("claude", "work", {0.99}),
                                            quota("codex", "work", {}), quota("claude", "full", {1.0, 0.2})};
    using PT = PaneAccountTargets;
    EXPECT_EQ(PT::quotaNote(quotas, "claude", "work"), "91%");
    // Asking with no account picks the entry that has none, so 0.1 gives 10% and the work entries
    // are not considered.
    EXPECT_EQ(PT::quotaNote(quotas, "claude", std::nullopt), "10%");
    EXPECT_EQ(PT::quotaNote(quotas, "claude", "full"), "100%");
    EXPECT_EQ(PT::quotaNote(quotas, "codex", "work"), std::nullopt) << "no limits";
    // The only codex entry belongs to work, and a request without an account does not settle for
    // it.
    EXPECT_EQ(PT::quotaNote(quotas, "codex", std::nullopt), std::nullopt) << "none matches only none";
}

// An account can be recognised by its folder, through a link to that folder, or by the uuid found
// in a folder nobody registered.
TEST(PaneAccountTargets, CurrentClaudeAccountByFolderLinkOrUuid) {
    AccountsHome fx;
    std::filesystem::create_directories(fx / ".claude-work");
    std::filesystem::create_directories(fx / "unregistered");
    std::filesystem::create_directory_symlink(fx / ".claude-work", fx / "work-link");
    using Item = PaneAccountBarItem;
    // Builds a new list for every row, because marking writes isCurrent into the items it is
    // given.
    auto items = [&] {
        return std::vector<Item>{
            {.target = {.storeName = std::nullopt, .displayName = "Ann · Max 5x", .dir = {}, .uuid = "u-default"}},
            {.target = {.storeName = "work",
                        .displayName = "work",
                        .dir = {.raw = fx / ".claude-work", .path = fx / ".claude-work"},
                        .uuid = "u-work"}}};
    };
    // Plays the lookup of an account's uuid by folder. Only the unregistered folder has one, and
    // it equals the uuid of work.
    auto uuidOf = [&](const std::string& dir) -> std::optional<std::string> {
        if (dir == fx / "unregistered") return "u-work";
        return std::nullopt;
    };
    auto current = [](const std::vector<Item>& list) {
        std::vector<bool> flags;
        for (const auto& item : list) flags.push_back(item.isCurrent);
        return flags;
    };
    struct Case {
        const char* name;
        // None stands for an environment that could not be read. No item is marked then, not even
        // the default one.
        std::optional<AgentInfo::ClaudeConfigDir> dir;
        std::vector<bool> expected;
    };
    // A raw value of none selects the item without a store name, whose own dir is left empty. The
    // folder /x matches no item and has no uuid either, so both flags stay false: an unknown
    // account is never shown as the default.
    const Case cases[] = {
        {"default folder", AgentInfo::ClaudeConfigDir{.raw = std::nullopt, .path = fx / ".claude"}, {true, false}},
        {"the work folder",
         AgentInfo::ClaudeConfigDir{.raw = "~/.claude-work", .path = fx / ".claude-work"},
         {false, true}},
        {"through a link",
         AgentInfo::ClaudeConfigDir{.raw = fx / "work-link", .path = fx / "work-link"},
         {false, true}},
        {"by uuid", AgentInfo::ClaudeConfigDir{.raw = fx / "unregistered", .path = fx / "unregistered"}, {false, true}},
        {"unknown folder, unknown uuid", AgentInfo::ClaudeConfigDir{.raw = "/x", .path = "/x"}, {false, false}},
        {"environment unreadable", std::nullopt, {false, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto list = items();
        PaneAccountTargets::markCurrentClaude(list, c.dir, uuidOf);
        EXPECT_EQ(current(list), c.expected);
    }
}

// The bar's title falls back from the current account to the agent's
// folder, then to where a running switch goes, then to the agent.
TEST(PaneAccountTargets, TitleFallsBackInOrder) {
    // Here none means that no item is current; the list still holds one account, whose name must
    // not be used as the title by itself.
    const std::vector<PaneAccountBarItem> none = {{.target = {.displayName = "Ann"}}};
    std::vector<PaneAccountBarItem> current = none;
    current[0].isCurrent = true;
    struct Case {
        const char* name;
        // A reference to one of the two lists above, which therefore have to outlive the rows.
        const std::vector<PaneAccountBarItem>& items;
        std::optional<std::string> folder, target;
        std::string expected;
    };
    // Each kind of source is removed in turn to show which comes next. A folder is shortened to
    // its last part even with a trailing slash, so /h/.claude-work/ gives .claude-work.
    const Case cases[] = {
        {"the current account", current, "/h/.claude-work", "work", "Ann"},
        {"the agent's folder", none, "/h/.claude-work/", "work", ".claude-work"},
        {"the switch's target", none, std::nullopt, "work", "work"},
        {"an empty folder counts as unknown", none, "", "work", "work"},
        {"the agent", none, std::nullopt, std::nullopt, "Codex"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PaneAccountTargets::title(c.items, c.folder, c.target, "Codex"), c.expected);
    }
}

// A Codex pane's status line names codex, but an account's own name stays.
TEST(PaneAccountTargets, SwitchMessageNamesTheAgentOfThePane) {
    struct Case {
        const char* name;
        std::string raw;
        AgentKind kind;
        std::string target, expected;
    };
    // Replaces each claude in the text except where it is part of the target's name. With target
    // claude-2, "claude: Resuming as claude-2…" becomes "codex: Resuming as claude-2…"; replacing
    // blindly would show codex-2, an account that was not chosen.
    const Case cases[] = {
        {"Claude unchanged", "Exiting claude…", AgentKind::claude, "work", "Exiting claude…"},
        {"Codex", "Exiting claude…", AgentKind::codex, "work", "Exiting codex…"},
        {"every one", "claude を終了中… (claude)", AgentKind::codex, "", "codex を終了中… (codex)"},
        {"the account's name kept", "Switched to claude-fan@example.com", AgentKind::codex, "claude-fan@example.com",
         "Switched to claude-fan@example.com"},
        {"around the name", "claude: Resuming as claude-2…", AgentKind::codex, "claude-2",
         "codex: Resuming as claude-2…"},
        {"empty", "", AgentKind::codex, "work", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PaneAccountTargets::switchMessage(c.raw, c.kind, c.target), c.expected);
    }
}

TEST(PaneAccountTargets, CurrentCodexHome) {
    AccountsHome fx;
    std::filesystem::create_directories(fx / ".codex");
    std::filesystem::create_directories(fx / ".codex-work");
    std::filesystem::create_directory_symlink(fx / ".codex-work", fx / "link");
    // The default item carries a path that matches nothing on purpose. It is recognised through
    // the default folder passed as the last argument, not through its own path.
    std::vector<PaneAccountBarItem> items = {{.target = {.storeName = std::nullopt,
                                                         .displayName = "Default",
                                                         .dir = {.raw = std::nullopt, .path = "/ignored"},
                                                         .kind = AgentKind::codex}},
                                             {.target = {.storeName = "work",
                                                         .displayName = "work",
                                                         .dir = {.raw = "~/.codex-work", .path = fx / ".codex-work"},
                                                         .kind = AgentKind::codex}}};
    // The link leads to .codex-work, so the second item is marked although the paths differ as
    // text.
    PaneAccountTargets::markCurrentCodex(items, fx / "link", fx / ".codex");
    EXPECT_FALSE(items[0].isCurrent);
    EXPECT_TRUE(items[1].isCurrent);
    // Runs on the same list without a reset, so the call must also clear the mark left on work.
    PaneAccountTargets::markCurrentCodex(items, "~/.codex", fx / ".codex");
    EXPECT_TRUE(items[0].isCurrent);
    EXPECT_FALSE(items[1].isCurrent);
    // With the agent's home unknown, the earlier mark is removed and nothing takes its place.
    PaneAccountTargets::markCurrentCodex(items, std::nullopt, fx / ".codex");
    EXPECT_FALSE(items[0].isCurrent || items[1].isCurrent);
}

}  // namespace
}  // namespace tarnwick
