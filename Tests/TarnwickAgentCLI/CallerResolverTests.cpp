/*
 * Checks how a calling process is traced to a pane or to a managed app-server, with a hand-filled
 * process table so that parent walks need no real processes. The cases cover recognising a server
 * by its argv, climbing the ppid chain up to a fixed depth, and turning a terminal number into a
 * pane index. The last test leaves the written table and compares parsed stat lines, a fresh pty
 * and the test's own process with what the system reports.
 */
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <map>

#include "Tarnwick/Core/AgentCLI/CallerResolver.h"
#include "TarnwickBase/UniqueFd.h"

namespace tarnwick {
namespace {

// A process table written by hand: pid -> (ppid, tty), argv and environment.
struct FakeTable : ProcessTable {
    std::map<pid_t, Record> records;
    std::map<pid_t, std::vector<std::string>> args;
    std::map<pid_t, std::vector<std::string>> envs;
    // Counts calls of record() only, so a test can measure the length of a walk; argv() and
    // environment() leave it alone.
    int reads = 0;
    // A tty of -1 means no controlling terminal, the same value parseStat gives. An empty argv is
    // not stored, so argv(pid) then answers nullopt and not an empty list.
    void add(pid_t pid, pid_t ppid, std::int64_t tty = -1, std::vector<std::string> argv = {}) {
        records[pid] = {.pid = pid, .ppid = ppid, .tty = tty};
        if (!argv.empty()) args[pid] = std::move(argv);
    }
    std::optional<Record> record(pid_t pid) override {
        ++reads;
        auto it = records.find(pid);
        return it == records.end() ? std::nullopt : std::optional<Record>(it->second);
    }
    std::optional<std::vector<std::string>> argv(pid_t pid) override {
        auto it = args.find(pid);
        return it == args.end() ? std::nullopt : std::optional(it->second);
    }
    std::optional<std::vector<std::string>> environment(pid_t pid) override {
        auto it = envs.find(pid);
        return it == envs.end() ? std::nullopt : std::optional(it->second);
    }
};

// The socket must be named a.sock and lie one or two folders below the root: root/main/a.sock and
// root/key/main/a.sock pass, root/a.sock and root/x/y/z/a.sock do not. Empty, "." and ".." pieces
// are refused as text, so a path cannot climb out of the root while still starting with it.
TEST(CallerResolver, ManagedAppServerListenPaths) {
    const std::string root = "/home/ada/.cache/tarnwick/codex";
    struct Case {
        std::string_view name;
        std::vector<std::string> argv;
        bool managed;
    };
    const Case cases[] = {
        {"lane socket", {"codex", "app-server", "--listen", "unix://" + root + "/main/a.sock"}, true},
        {"home key and lane", {"node", "codex", "app-server", "--listen", "unix://" + root + "/key/main/a.sock"}, true},
        {"socket right under the root", {"codex", "app-server", "--listen", "unix://" + root + "/a.sock"}, false},
        {"too deep", {"codex", "app-server", "--listen", "unix://" + root + "/x/y/z/a.sock"}, false},
        {"dot piece", {"codex", "app-server", "--listen", "unix://" + root + "/./a.sock"}, false},
        {"dot-dot piece", {"codex", "app-server", "--listen", "unix://" + root + "/../main/a.sock"}, false},
        {"empty piece", {"codex", "app-server", "--listen", "unix://" + root + "//a.sock"}, false},
        {"another root", {"codex", "app-server", "--listen", "unix:///tmp/codex/main/a.sock"}, false},
        {"another socket name", {"codex", "app-server", "--listen", "unix://" + root + "/main/b.sock"}, false},
        {"tcp listener", {"codex", "app-server", "--listen", "ws://127.0.0.1:1"}, false},
        {"no listen flag", {"codex", "app-server", "--port", "unix://" + root + "/main/a.sock"}, false},
        {"missing argument", {"codex", "app-server", "--listen"}, false},
        {"not an app-server", {"codex", "--listen", "unix://" + root + "/main/a.sock"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name));
        EXPECT_EQ(CallerResolver::isManagedAppServer(c.argv, root), c.managed);
    }
}

TEST(CallerResolver, UnderAppServerLooksOnlyAtAncestorsWithinSixteen) {
    const std::string root = "/r";
    // With the root "/r" this is the one-folder form, so a process with this argv counts as
    // managed.
    const std::vector<std::string> server = {"codex", "app-server", "--listen", "unix:///r/main/a.sock"};
    FakeTable table;
    table.add(50, 1, -1, server);
    table.add(51, 50);
    table.add(52, 51);
    // The walk goes 52, 51, 50, so the server is the second ancestor.
    EXPECT_TRUE(CallerResolver::isUnderCodexAppServer(52, table, root));
    // The peer itself is never tested.
    EXPECT_FALSE(CallerResolver::isUnderCodexAppServer(50, table, root));
    // Without a root no listen path can be matched, even though the same chain succeeded above.
    EXPECT_FALSE(CallerResolver::isUnderCodexAppServer(52, table, std::nullopt));
    EXPECT_FALSE(CallerResolver::isUnderCodexAppServer(1, table, root));

    // Seventeen generations down the server is out of reach.
    FakeTable deep;
    // Pid 100 is the server and each later pid is the child of the one before. From 116 it is the
    // sixteenth parent and still found; from 117 it is the seventeenth.
    deep.add(100, 1, -1, server);
    for (pid_t pid = 101; pid <= 117; ++pid) deep.add(pid, pid - 1);
    EXPECT_TRUE(CallerResolver::isUnderCodexAppServer(116, deep, root));
    EXPECT_FALSE(CallerResolver::isUnderCodexAppServer(117, deep, root));

    // A record naming another pid, or a loop, ends the walk.
    FakeTable odd;
    // The parent named here is a managed server, so a false answer shows that the walk stopped at
    // the mismatched record and did not merely run out of ancestors.
    odd.records[60] = {.pid = 61, .ppid = 50, .tty = -1};
    odd.add(50, 1, -1, server);
    EXPECT_FALSE(CallerResolver::isUnderCodexAppServer(60, odd, root));
    FakeTable loop;
    // A process that is its own parent must not keep the walk going for ever.
    loop.add(70, 70);
    EXPECT_FALSE(CallerResolver::isUnderCodexAppServer(70, loop, root));
}

// The answer is an index into the terminals list. Unlike the app-server check, the peer's own
// record is looked at first; peer 12 then climbs through 11, both with tty -1, to 10 on 0x8801,
// which is index 0.
TEST(CallerResolver, AncestryFindsTheNearestTerminalOfAPane) {
    FakeTable table;
    table.add(10, 1, 0x8801);  // the shell of pane 0's terminal
    table.add(11, 10, -1);     // a daemonised helper without a terminal
    table.add(12, 11, -1);     // the tool it ran
    table.add(20, 1, 0x8802);  // pane 1's shell
    table.add(30, 1, 0x9999);  // a terminal no pane owns
    // The empty entry is a pane whose terminal is unknown. It must not match a tty of -1, or peer
    // 12 would get index 2.
    const std::vector<std::optional<std::uint64_t>> terminals = {0x8801, 0x8802, std::nullopt};
    struct Case {
        std::string_view name;
        pid_t peer;
        std::optional<std::size_t> pane;
    };
    const Case cases[] = {
        {"the shell itself", 10, 0},
        {"no terminal, grandparent on a pane", 12, 0},
        {"the other pane", 20, 1},
        {"a foreign terminal", 30, std::nullopt},
        {"unknown process", 99, std::nullopt},
        {"pid 0", 0, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name));
        EXPECT_EQ(CallerResolver::byAncestry(c.peer, terminals, table), c.pane);
    }
    // A later pane with the same terminal wins; no terminals, no pane.
    EXPECT_EQ(CallerResolver::byAncestry(10, {0x8801, 0x8801}, table), std::optional<std::size_t>(1));
    EXPECT_EQ(CallerResolver::byAncestry(10, {std::nullopt}, table), std::nullopt);

    FakeTable deep;
    // The peer counts as the first of the records read here, so 115 reaches 100 with its sixteenth
    // record and 116 would need a seventeenth. That is one generation less than in the app-server
    // walk.
    deep.add(100, 1, 0x8801);
    for (pid_t pid = 101; pid <= 116; ++pid) deep.add(pid, pid - 1);
    EXPECT_EQ(CallerResolver::byAncestry(115, {0x8801}, deep), std::optional<std::size_t>(0));
    // Reset so that only the failing walk is counted; it must read one record per step and stop at
    // the limit.
    deep.reads = 0;
    EXPECT_EQ(CallerResolver::byAncestry(116, {0x8801}, deep), std::nullopt);
    EXPECT_EQ(deep.reads, CallerResolver::maxWalk);
}

TEST(CallerResolver, StatLinesAndTheRealTerminalNumberAgree) {
    // comm may hold blanks and parentheses.
    const auto record = ProcessTable::parseStat("4242 (my (odd) name) S 17 4242 4242 34817 4242 4194304 0");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->pid, 4242);
    EXPECT_EQ(record->ppid, 17);
    EXPECT_EQ(record->tty, static_cast<std::int64_t>(makedev(136, 1)));
    // A terminal field of 0 means that the process has none, and it is turned into -1.
    EXPECT_EQ(ProcessTable::parseStat("4242 (sh) S 1 4242 4242 0 -1")->tty, -1);
    EXPECT_FALSE(ProcessTable::parseStat("garbage"));
    EXPECT_FALSE(ProcessTable::parseStat("12 (sh) S x"));

    // Our own process on a fresh pty: its slave's number is what /proc reports
    // for a process whose controlling terminal it is. Compare with ourselves.
    int master = -1, slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    base::UniqueFd m(master), s(slave);
    struct stat st {};
    ASSERT_EQ(::fstat(slave, &st), 0);
    // The function is given the master end but must answer with the slave's device number, as that
    // is the one a process record carries.
    EXPECT_EQ(CallerResolver::terminalDevice(master), std::optional<std::uint64_t>(st.st_rdev));
    EXPECT_EQ(CallerResolver::terminalDevice(-1), std::nullopt);
    // The tty is not compared, because it depends on how the test itself was started.
    const auto self = ProcessTable::system().record(::getpid());
    ASSERT_TRUE(self);
    EXPECT_EQ(self->pid, ::getpid());
    EXPECT_EQ(self->ppid, ::getppid());
}

}  // namespace
}  // namespace tarnwick
