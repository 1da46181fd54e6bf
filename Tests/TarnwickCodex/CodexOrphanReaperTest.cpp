/*
 * Drives CodexOrphanReaper against an in-memory process table and directory list, so no real
 * process is signalled and no real folder removed. The first tests cover the steps alone: reading
 * an instance name, finding the socket in a command line, and climbing the parents of a candidate
 * to decide whether it is orphaned. The reap tests then run the whole sequence and compare the
 * recorded signals and log lines. Expected paths are built from the shared root, which the fake
 * system also relies on to cut folder names out of paths.
 */
#include "Tarnwick/Core/Codex/Client/CodexOrphanReaper.h"

#include <gtest/gtest.h>

#include <csignal>
#include <map>

namespace tarnwick {
namespace {

using Proc = CodexOrphanReaper::Proc;
const std::string root = "/c/tarnwick/codex";

// Builds a command line that listenSocketPath accepts when the instance is eight lower-case hex
// digits. Tests change the executable or the parent around it to make a process ineligible for
// other reasons.
std::vector<std::string> server(const std::string& instance) {
    return {"/usr/lib/node_modules/@openai/codex/bin/codex", "app-server", "--listen",
            "unix://" + root + "/" + instance + "/a.sock"};
}

// A process table with scripted behaviour: which processes die on TERM, and
// every signal, sleep and log line recorded.
class FakeSystem : public CodexOrphanReaper::System {
public:
    // The defaults describe an orphan that goes quietly: its parent is pid 1, it runs codex and it
    // dies on TERM. Each test sets just the fields that differ.
    struct Process {
        pid_t ppid = 1;
        std::string exe = "/usr/bin/codex";
        std::vector<std::string> argv{};
        bool diesOnTerm = true;
        bool alive = true;
    };
    // Killed processes stay in the map with alive set to false, so a test can still look at them
    // afterwards.
    std::map<pid_t, Process> processes;
    std::set<pid_t> foreign;  // other users' processes: not in the table
    std::vector<std::string> trace;
    std::map<std::string, std::optional<std::int64_t>> dirs;  // name -> mtime (nothing: not a directory)
    // Directory times are measured against this value in seconds: a folder with mtime 0 is 100000
    // seconds old, and one with 99500 is 500 seconds old.
    std::int64_t now = 100000;

    CodexOrphanReaper::Table processTable() override {
        CodexOrphanReaper::Table table;
        // Dead processes are left out, so a table taken after a signal shows who survived. The
        // start ticks equal the pid, which gives each process an identity that sameProcess can
        // check.
        for (const auto& [pid, p] : processes)
            if (p.alive)
                table[pid] = Proc{.ppid = p.ppid, .startSec = pid * 10, .startTicks = static_cast<std::uint64_t>(pid)};
        return table;
    }
    // An empty list stands for a command line that cannot be read, as does an unknown pid; exePath
    // treats an empty string the same way.
    std::optional<std::vector<std::string>> argv(pid_t pid) override {
        auto it = processes.find(pid);
        if (it == processes.end() || it->second.argv.empty())
            return std::nullopt;
        return it->second.argv;
    }
    std::optional<std::string> exePath(pid_t pid) override {
        auto it = processes.find(pid);
        if (it == processes.end() || it->second.exe.empty())
            return std::nullopt;
        return it->second.exe;
    }
    // The pid alone is not enough: the process must be alive and its start ticks must match the
    // table entry, as a pid may be reused by another process.
    bool sameProcess(pid_t pid, const Proc& proc) override {
        auto it = processes.find(pid);
        return it != processes.end() && it->second.alive && proc.startTicks == static_cast<std::uint64_t>(pid);
    }
    bool signal(pid_t pid, const Proc& proc, int signo) override {
        // A process that is gone or has changed identity gets no signal and leaves no trace line,
        // so the trace holds delivered signals only.
        if (!sameProcess(pid, proc))
            return false;
        trace.push_back((signo == SIGTERM ? "TERM " : "KILL ") + std::to_string(pid));
        // KILL ends any process, while TERM ends just those that do not trap it. The index cannot
        // create an entry here, because sameProcess has already found the pid.
        if (signo == SIGKILL || processes[pid].diesOnTerm)
            processes[pid].alive = false;
        return true;
    }
    // Unlike processTable, this also reports foreign pids. That lets a parent missing from the
    // table be told apart as gone or as belonging to another user.
    bool exists(pid_t pid) override { return foreign.contains(pid) || processes.contains(pid); }
    void sleepFor(std::chrono::milliseconds) override {}
    void log(std::string_view message) override { trace.emplace_back(message); }
    std::vector<std::string> listDirectory(const std::string&) override {
        std::vector<std::string> names;
        for (const auto& [name, mtime] : dirs)
            names.push_back(name);
        return names;
    }
    std::optional<std::int64_t> directoryModified(const std::string& path) override {
        // The offset skips the root and its slash, so the path has to lie below root. An empty
        // optional means that the entry is not a directory.
        return dirs[path.substr(root.size() + 1)];
    }
    std::int64_t nowSeconds() override { return now; }
    std::optional<std::string> removeTree(const std::string& path) override {
        std::string name = path.substr(root.size() + 1);
        // This one name fails to be removed, so that the failure message can be tested; its entry
        // stays in the list.
        if (name == "deadbeef")
            return std::string("busy");
        dirs.erase(name);
        return std::nullopt;
    }
};

TEST(CodexOrphanReaper, Names) {
    EXPECT_TRUE(CodexOrphanReaper::isInstanceName("0a1b2c3d"));
    // The names break one rule or more: upper case, seven or nine characters, a lane name, a
    // letter beyond f, or a leading dot.
    for (auto name : {"0A1B2C3D", "0a1b2c3", "0a1b2c3d4", "main", "e2e", "0a1b2c3g", ".0a1b2c3"})
        EXPECT_FALSE(CodexOrphanReaper::isInstanceName(name)) << name;
    EXPECT_EQ(CodexOrphanReaper::instanceName(root + "/0a1b2c3d/a.sock", root), "0a1b2c3d");
    EXPECT_EQ(CodexOrphanReaper::instanceName(root + "/0a1b2c3d", root), "0a1b2c3d");
    // root + "x" begins with the same text as root but is a different folder, so a plain prefix
    // comparison would wrongly accept it.
    EXPECT_EQ(CodexOrphanReaper::instanceName(root + "x/0a1b2c3d/a.sock", root), std::nullopt);
    EXPECT_EQ(CodexOrphanReaper::instanceName(root + "/main/a.sock", root), std::nullopt);
}

TEST(CodexOrphanReaper, ListenSocketPath) {
    struct Case {
        const char* name;
        std::vector<std::string> argv;
        std::optional<std::string> expected;
    };
    const std::string good = "unix://" + root + "/0a1b2c3d/a.sock";
    // The socket has to be exactly root/instance/a.sock and has to follow app-server and --listen.
    // Arguments before app-server do not matter, which covers a start through node.
    const Case cases[] = {
        {"instance folder", {"codex", "app-server", "--listen", good}, root + "/0a1b2c3d/a.sock"},
        {"after other arguments", {"node", "codex.js", "-c", "x", "app-server", "--listen", good},
         root + "/0a1b2c3d/a.sock"},
        {"main lane", {"codex", "app-server", "--listen", "unix://" + root + "/main/a.sock"}, std::nullopt},
        {"upper-case instance", {"codex", "app-server", "--listen", "unix://" + root + "/0A1B2C3D/a.sock"},
         std::nullopt},
        {"other socket name", {"codex", "app-server", "--listen", "unix://" + root + "/0a1b2c3d/b.sock"},
         std::nullopt},
        {"deeper", {"codex", "app-server", "--listen", "unix://" + root + "/0a1b2c3d/x/a.sock"}, std::nullopt},
        {"no --listen", {"codex", "app-server", "--port", good}, std::nullopt},
        {"not unix", {"codex", "app-server", "--listen", "ws://127.0.0.1:1"}, std::nullopt},
        {"too short", {"codex", "app-server", "--listen"}, std::nullopt},
        {"no app-server", {"codex", "--listen", good}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CodexOrphanReaper::listenSocketPath(c.argv, root), c.expected);
    }
}

TEST(CodexOrphanReaper, Orphans) {
    struct Case {
        const char* name;
        std::map<pid_t, FakeSystem::Process> extra;  // the candidate is pid 100
        pid_t parent;
        std::set<pid_t> foreign;
        bool orphan;
    };
    using P = FakeSystem::Process;
    // The climb passes through node and codex launchers until something decides. Pid 1, pid 0, a
    // user service manager or a vanished parent make an orphan; an application, a shell or an
    // unreadable executable do not. With 100 under 50 (node) under 40 (codex) under 1, the result
    // is an orphan, but with zsh as 40 it is not. Doubt, including a launcher loop, leaves the
    // process alone.
    const Case cases[] = {
        {"parent pid 1", {}, 1, {}, true},
        {"parent pid 0", {}, 0, {}, true},
        {"through node and codex launchers",
         {{50, P{.ppid = 40, .exe = "/usr/bin/node"}}, {40, P{.ppid = 1, .exe = "/opt/bin/codex"}}}, 50, {}, true},
        {"through an npm installation", {{50, P{.ppid = 1, .exe = "/x/node_modules/@openai/codex/vendor/bin/y"}}}, 50,
         {}, true},
        {"user service manager",
         {{50, P{.ppid = 1, .exe = "/usr/lib/systemd/systemd", .argv = {"/lib/systemd/systemd", "--user"}}}}, 50, {},
         true},
        {"system manager that is not pid 1",
         {{50, P{.ppid = 1, .exe = "/usr/lib/systemd/systemd", .argv = {"/lib/systemd/systemd"}}}}, 50, {}, false},
        {"application parent", {{50, P{.ppid = 1, .exe = "/usr/bin/tarnwick"}}}, 50, {}, false},
        {"shell above a launcher", {{50, P{.ppid = 40, .exe = "/usr/bin/node"}}, {40, P{.ppid = 1, .exe = "/bin/zsh"}}},
         50, {}, false},
        {"parent gone", {}, 77, {}, true},
        {"parent of another user still running", {}, 77, {77}, false},
        {"parent's executable unreadable", {{50, P{.ppid = 1, .exe = ""}}}, 50, {}, false},
        {"launcher loop never decides", {{50, P{.ppid = 51, .exe = "/bin/node"}}, {51, P{.ppid = 50, .exe = "/bin/node"}}},
         50, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSystem system;
        system.processes = c.extra;
        // Added after the extra processes are copied in, since that assignment replaces the whole
        // map.
        system.processes[100] = P{.ppid = c.parent, .argv = server("0a1b2c3d")};
        system.foreign = c.foreign;
        auto orphans = CodexOrphanReaper::orphans(system.processTable(), {100}, system);
        EXPECT_EQ(orphans.contains(100), c.orphan);
    }
}

TEST(CodexOrphanReaper, CandidateParentsAreClimbed) {
    // A server below another candidate (a launcher that is itself listed).
    FakeSystem system;
    system.processes[100] = {.ppid = 1, .argv = server("0a1b2c3d")};
    // Pid 101 reaches pid 1 only by way of 100, so both have to be reported, not just the upper
    // one.
    system.processes[101] = {.ppid = 100, .argv = server("0a1b2c3d")};
    EXPECT_EQ(CodexOrphanReaper::orphans(system.processTable(), {100, 101}, system), (std::set<pid_t>{100, 101}));
}

// One run over a mixed table: 100 and 101 qualify, and each other process is spared for one
// reason, such as a live shell above it, the kept instance, a foreign executable or the main lane.
TEST(CodexOrphanReaper, ReapStopsOrphansOfOtherInstancesOnly) {
    FakeSystem system;
    using P = FakeSystem::Process;
    system.processes[1] = P{.ppid = 0, .exe = "/sbin/init", .argv = {"/sbin/init"}};
    system.processes[10] = P{.ppid = 1, .exe = "/bin/bash", .argv = {"bash"}};
    system.processes[100] = P{.ppid = 1, .argv = server("0a1b2c3d")};                      // orphan
    system.processes[101] = P{.ppid = 1, .argv = server("1a1b2c3d"), .diesOnTerm = false};  // traps TERM
    system.processes[102] = P{.ppid = 10, .argv = server("2a1b2c3d")};                     // live shell above
    system.processes[103] = P{.ppid = 1, .argv = server("feedf00d")};                      // kept instance
    system.processes[104] = P{.ppid = 1, .exe = "/usr/bin/python3", .argv = server("3a1b2c3d")};  // not Codex
    system.processes[105] = P{.ppid = 1, .argv = {"codex", "app-server", "--listen", "unix://" + root + "/main/a.sock"}};
    // Only 0a1b2c3d, 5a1b2c3d and deadbeef are old, unused and validly named directories. 2a1b2c3d
    // is just as old but stays because pid 102 still listens there.
    system.dirs = {{"0a1b2c3d", 0},      {"2a1b2c3d", 0},        {"feedf00d", 0},
                   {"4a1b2c3d", 99500},  {"5a1b2c3d", 0},        {"main", 0},
                   {"e2e", 0},           {"ABCDEF01", 0},        {"6a1b2c3d", std::nullopt},
                   {"deadbeef", 0},      {".0a1b2c3", 0}};
    auto outcome = CodexOrphanReaper::reap("feedf00d", root, system);
    EXPECT_EQ(outcome.orphans, (std::set<pid_t>{100, 101}));
    // Both orphans get TERM first, and only 101, which survives it, gets KILL. The summary
    // therefore counts two TERM, one KILL and none remaining.
    std::vector<std::string> expected = {
        "TERM 100",
        "TERM 101",
        "KILL 101",
        "codex reaper: 孤児 app-server 2 個を回収(TERM 2 / KILL 1 / 残存 0)",
        "codex reaper: stale dir 掃除 0a1b2c3d",
        "codex reaper: stale dir 掃除 5a1b2c3d",
        "codex reaper: stale dir 掃除失敗 deadbeef: busy",
    };
    std::sort(expected.begin() + 4, expected.end());
    // Signals and the summary are compared in order, but the folder lines are sorted because their
    // order is not part of the contract. The minimum keeps the start iterator within a trace
    // shorter than four lines, so that case fails in the comparison below.
    std::sort(system.trace.begin() + std::min<std::size_t>(4, system.trace.size()), system.trace.end());
    EXPECT_EQ(system.trace, expected);
    // Young, referenced, kept, foreign-named and non-directory entries stay.
    for (auto name : {"2a1b2c3d", "feedf00d", "4a1b2c3d", "main", "e2e", "ABCDEF01", "6a1b2c3d", ".0a1b2c3"})
        EXPECT_TRUE(system.dirs.contains(name)) << name;
    EXPECT_TRUE(system.processes[102].alive);
    EXPECT_TRUE(system.processes[103].alive);
    EXPECT_TRUE(system.processes[104].alive);
}

TEST(CodexOrphanReaper, NothingWithoutRootOrTable) {
    FakeSystem system;
    system.processes[100] = {.ppid = 1, .argv = server("0a1b2c3d")};
    system.dirs = {{"0a1b2c3d", 0}};
    CodexOrphanReaper::reap("feedf00d", std::nullopt, system);
    EXPECT_TRUE(system.trace.empty());
    // With an empty table nothing shows which folders are in use, so even a folder old enough to
    // be stale must stay.
    system.processes.clear();
    CodexOrphanReaper::reap("feedf00d", root, system);
    EXPECT_TRUE(system.trace.empty());
    EXPECT_TRUE(system.dirs.contains("0a1b2c3d"));
}

}  // namespace
}  // namespace tarnwick
