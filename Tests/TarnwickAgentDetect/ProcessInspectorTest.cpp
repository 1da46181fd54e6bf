/*
 * Checks how Linux process data is read and walked. Tree walks and parsers run on hand-built
 * tables and strings, so their order, limits and failures are exact. The live readers run against
 * real child processes and the test process itself. Two of the live tests poll first, because a
 * new child needs time to start its own children or to exit.
 */
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "Tarnwick/Core/AgentDetect/ProcessInspector.h"
#include "TestProcesses.h"

namespace tarnwick {
namespace {

using Table = ProcessInspector::Table;

// Takes parent and child pairs and stores one row per child. A pid that appears only as a parent,
// such as 1, gets no row, so walks must cope with a root missing from the table. Start ticks are
// the same everywhere and play no part in the order.
Table tableOf(std::initializer_list<std::pair<pid_t, pid_t>> links) {
    Table table;
    for (auto [parent, child] : links)
        table[child] = ProcessInspector::Entry{.pid = child, .ppid = parent, .startTicks = 1, .start = std::nullopt};
    return table;
}

TEST(ProcessInspectorTest, DescendantsAreBreadthFirst) {
    struct Case {
        const char* name;
        Table table;
        pid_t root;
        // Siblings are sorted, levels are not. From 1 the walk takes 10 and 30, then 50 below 10,
        // then 40 below 30, giving {10, 30, 50, 40}. The root is left out, even when a cycle leads
        // back to it: 5 and 6 as each other's parent give just {6}.
        std::vector<pid_t> expected;
    } cases[] = {
        {"children sorted per parent", tableOf({{1, 10}, {10, 30}, {10, 20}, {20, 40}}), 1, {10, 20, 30, 40}},
        {"below a middle node", tableOf({{1, 10}, {10, 30}, {10, 20}, {20, 40}}), 10, {20, 30, 40}},
        {"leaf", tableOf({{1, 10}, {10, 30}, {10, 20}, {20, 40}}), 40, {}},
        {"not sorted across parents", tableOf({{1, 10}, {1, 30}, {10, 50}, {30, 40}}), 1, {10, 30, 50, 40}},
        {"cycle ends", tableOf({{6, 5}, {5, 6}}), 5, {6}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ProcessInspector::descendants(c.root, c.table), c.expected);
    }
}

TEST(ProcessInspectorTest, AncestryStopsAtTheAncestorOrFails) {
    auto table = tableOf({{1, 10}, {10, 30}, {10, 20}, {20, 40}});
    using Chain = std::optional<std::vector<pid_t>>;
    struct Case {
        const char* name;
        pid_t pid, upTo;
        // The chain holds the starting pid and leaves out the ancestor: 40 has parent 20, whose
        // parent is 10, giving {40, 20}. Asking for the pid itself succeeds with an empty chain,
        // while a failed search gives no chain at all, so callers must tell the two apart.
        Chain expected;
    } cases[] = {
        {"two steps", 40, 10, std::vector<pid_t>{40, 20}},
        {"itself", 10, 10, std::vector<pid_t>{}},
        {"not an ancestor", 40, 99, std::nullopt},
        {"init is never reached", 40, 1, std::nullopt},
        {"unknown pid", 77, 10, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ProcessInspector::ancestry(c.pid, c.upTo, table), c.expected);
    }
    Table deep;
    // Builds one straight line in which each pid's parent is the pid before it. From 199, pid 99
    // is 100 steps away and fails, whereas 140 is 59 steps away and is found.
    for (pid_t pid = 100; pid < 200; ++pid)
        deep[pid] = ProcessInspector::Entry{.pid = pid, .ppid = pid - 1, .startTicks = 1, .start = std::nullopt};
    EXPECT_EQ(ProcessInspector::ancestry(199, 99, deep), std::nullopt);  // longer than 64
    EXPECT_TRUE(ProcessInspector::ancestry(199, 140, deep).has_value());
}

TEST(ProcessInspectorTest, EntriesWithoutStartCompareEqual) {
    ProcessInspector::Entry a{.pid = 5, .ppid = 1, .startTicks = std::nullopt, .start = std::nullopt};
    auto b = a;
    // Two absent start ticks count as equal, so a row whose start couldn't be read still equals
    // its copy. Once one side has a value, the rows differ.
    EXPECT_EQ(a, b);
    b.startTicks = 7;
    EXPECT_NE(a, b);
}

TEST(ProcessInspectorTest, ParsesStatAfterTheLastParenthesis) {
    // Thirteen unread fields, then the start time and two more.
    std::string tail = " 0 0 0 0 0 0 0 0 0 0 0 0 0 329105 0 0";
    // The command name may itself hold spaces and parentheses, so only the last ")" marks its end;
    // stopping at the first would give "a" and shift the fields behind it. Start ticks are field
    // 22 of the line, counting the pid as field 1.
    auto record = ProcessInspector::parseStat("4242 (a) (b c)) S 17 4242 4242 0 -1" + tail);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->comm, "a) (b c)");
    EXPECT_EQ(record->ppid, 17);
    EXPECT_EQ(record->pgrp, 4242);
    EXPECT_EQ(record->startTicks, 329105u);
    EXPECT_FALSE(record->zombie());
    auto zombie = ProcessInspector::parseStat("9 (z) Z 1 9 9 0 -1" + tail);
    ASSERT_TRUE(zombie);
    EXPECT_TRUE(zombie->zombie());
    // Too few fields give no record, not a partly filled one.
    EXPECT_FALSE(ProcessInspector::parseStat("9 (short) S 1 2"));
    EXPECT_FALSE(ProcessInspector::parseStat("garbage"));
}

TEST(ProcessInspectorTest, SplitsArgumentsAndEnvironment) {
    using namespace std::string_literals;
    // The s suffix keeps the embedded NULs; a plain literal would end at the first. Two NULs in a
    // row mean an empty argument in argv but end the environment, so "" is kept after -c while
    // HIDDEN is dropped.
    auto read = ProcessInspector::parseArgsAndEnvironment("sh\0-c\0\0x\0"s, "A=1\0EMPTY=\0\0HIDDEN=2\0"s);
    EXPECT_EQ(read.argv, (std::vector<std::string>{"sh", "-c", "", "x"}));
    EXPECT_EQ(read.environment, (std::vector<std::string>{"A=1", "EMPTY="}));
    using State = ProcessInspector::EnvRead::State;
    // A variable set to nothing is a value, distinct from one that is absent.
    EXPECT_EQ(ProcessInspector::lookup(read.environment, "EMPTY"), (ProcessInspector::EnvRead{State::value, ""}));
    EXPECT_EQ(ProcessInspector::lookup(read.environment, "HIDDEN").state, State::absent);
    EXPECT_EQ(ProcessInspector::lookup(read.environment, "A").value, "1");
    // A process that rewrote its title leaves no NUL at the end.
    EXPECT_EQ(ProcessInspector::parseArgsAndEnvironment("title with spaces"s, ""s).argv,
              (std::vector<std::string>{"title with spaces"}));
    // A byte that isn't valid UTF-8 is replaced by U+FFFD, here as its three bytes, so the text
    // stays valid.
    EXPECT_EQ(ProcessInspector::parseArgsAndEnvironment("bad\xFF\0"s, ""s).argv[0], "bad\xEF\xBF\xBD");
}

TEST(ProcessInspectorTest, ReadsALiveChild) {
    // The ":" gives the shell something to do after sleep, so it can't replace itself with sleep
    // and the pid keeps the arguments checked below.
    testing::ChildProcess child({.name = "inspected", .script = "sleep 30; :", .extraArgs = {"zero"},
                                 .environment = {"TARNWICK_PANE_TOKEN=tok", "EMPTY="}, .cwd = {},
                                 .newSession = false});
    EXPECT_EQ(ProcessInspector::name(child.pid()), "inspected");
    auto read = ProcessInspector::argsAndEnvironment(child.pid());
    ASSERT_TRUE(read);
    ASSERT_EQ(read->argv.size(), 4u);
    EXPECT_EQ(read->argv[2], "sleep 30; :");
    using State = ProcessInspector::EnvRead::State;
    EXPECT_EQ(ProcessInspector::environmentValue(child.pid(), "EMPTY"), (ProcessInspector::EnvRead{State::value, ""}));
    EXPECT_EQ(ProcessInspector::environmentValue(child.pid(), "HOME").state, State::absent);
    // Without a process the answer is unreadable, not absent, so a failed read isn't taken for a
    // missing variable.
    EXPECT_EQ(ProcessInspector::environmentValue(999'999'99, "HOME").state, State::unreadable);

    auto table = ProcessInspector::processTable();
    // Has to come first: operator[] below would insert an empty row for a missing pid and blur the
    // failure.
    ASSERT_TRUE(table.contains(child.pid()));
    EXPECT_EQ(table[child.pid()].ppid, ::getpid());
    EXPECT_EQ(table[child.pid()].startTicks, child.startTicks());
    ASSERT_TRUE(table[child.pid()].start);
    // The wall start is today's, give or take the boot time's whole seconds.
    EXPECT_LT(std::abs(secondsBetween(*table[child.pid()].start, std::chrono::system_clock::now())), 30.0);

    auto kids = ProcessInspector::children(::getpid());
    EXPECT_NE(std::find(kids.begin(), kids.end(), child.pid()), kids.end());
    // The shell may not have started its sleep yet, so zero children is also valid.
    EXPECT_TRUE(ProcessInspector::children(child.pid()).size() <= 1);  // its sleep
    EXPECT_TRUE(ProcessInspector::children(999'999'99).empty());
}

// subtreeTable(child) and processTable filtered to the child's tree hold
// identical rows.
TEST(ProcessInspectorTest, SubtreeTableMatchesTheProcessTableBelowTheRoot) {
    testing::ChildProcess child({.name = "subtree", .script = "sleep 30 & sleep 30 & wait; :"});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The shell starts its two sleeps some time after the test gets its pid. The deadline keeps a
    // failed start from hanging the test, and the assertion after the loop reports it.
    while (ProcessInspector::children(child.pid()).size() < 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(ProcessInspector::children(child.pid()).size(), 2u);

    // The two tables are read one after the other, so they can match only while the tree stands
    // still. Both sleeps last 30 seconds and the shell waits for them.
    const Table whole = ProcessInspector::processTable();
    const Table subtree = ProcessInspector::subtreeTable(child.pid());
    Table expected;
    // Added by hand because descendants leaves the root out while subtreeTable includes it. With
    // the two sleeps that makes three rows.
    expected[child.pid()] = whole.at(child.pid());
    for (pid_t pid : ProcessInspector::descendants(child.pid(), whole)) expected[pid] = whole.at(pid);
    EXPECT_EQ(subtree, expected);
    EXPECT_EQ(subtree.size(), 3u);
    EXPECT_FALSE(subtree.contains(::getpid()));

    EXPECT_TRUE(ProcessInspector::subtreeTable(::getpid()).contains(child.pid()));
    EXPECT_TRUE(ProcessInspector::subtreeTable(999'999'99).empty());
    EXPECT_TRUE(ProcessInspector::subtreeTable(0).empty());
}

TEST(ProcessInspectorTest, LivenessComparesStartTicks) {
    testing::ChildProcess child({});
    const auto ticks = child.startTicks();
    const auto second = ProcessInspector::ticksPerSecond();
    using L = ProcessInspector::Liveness;
    struct Case {
        const char* name;
        pid_t pid;
        // Guards against a reused pid: the start may differ by up to one second, inclusive. At 100
        // ticks a second, 50 or 100 ticks off is alive and 150 is gone. Without a value, a running
        // process is enough.
        std::optional<std::uint64_t> expected;
        L result;
    } cases[] = {
        {"pid 0", 0, std::nullopt, L::gone},
        {"pid -1", -1, std::nullopt, L::gone},
        {"no expected start", child.pid(), std::nullopt, L::alive},
        {"half a second off", child.pid(), ticks + second / 2, L::alive},
        {"exactly one second off", child.pid(), ticks + second, L::alive},
        {"one and a half seconds off", child.pid(), ticks + second * 3 / 2, L::gone},
        {"no such process", 999'999'99, std::nullopt, L::gone},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ProcessInspector::liveness(c.pid, c.expected), c.result);
    }
}

TEST(ProcessInspectorTest, ZombieIsGone) {
    pid_t pid = ::fork();
    // The child leaves through _exit so that it doesn't run the exit handlers or flush the output
    // buffers copied from the test process.
    if (pid == 0)
        ::_exit(0);
    // Waits up to about a second for the child to exit. It remains a zombie, and its pid stays
    // taken, until waitpid collects it.
    for (int i = 0; i < 200; ++i) {
        auto record = ProcessInspector::statRecord(pid);
        if (record && record->zombie())
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Must run before waitpid: the pid still has a stat record here, so the result comes from the
    // zombie state and not from a missing process.
    EXPECT_EQ(ProcessInspector::liveness(pid, std::nullopt), ProcessInspector::Liveness::gone);
    ::waitpid(pid, nullptr, 0);
}

TEST(ProcessInspectorTest, OpenFilePathsListFilesOnly) {
    test::TempFolder dir;
    auto path = dir.write("held.txt", "x");
    // Stays open to the end of the test, so the file is among this process's descriptors when they
    // are listed.
    std::ifstream held(path);
    auto paths = ProcessInspector::openFilePaths(::getpid());
    EXPECT_NE(std::find(paths.begin(), paths.end(), path), paths.end());
    // Descriptors for pipes and sockets have link targets such as "pipe:[123]" with no leading
    // slash, so this shows they were filtered out.
    for (const auto& p : paths)
        EXPECT_EQ(p.front(), '/');
    EXPECT_TRUE(ProcessInspector::openFilePaths(999'999'99).empty());
}

}  // namespace
}  // namespace tarnwick
