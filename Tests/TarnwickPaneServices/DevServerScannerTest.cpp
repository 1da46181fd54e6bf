// The dev-server scanner: the walk's budgets and filters over a made-up
// process tree, miss smoothing and reports, and one real listener.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/Core/DevServer/DevServerScanner.h"

using namespace tarnwick;
using Server = DevServerScanner::Server;

namespace {

// pid -> children and ports.
struct FakeTree {
    // A pid absent from this map is a leaf, and one absent from ports listens on nothing. The
    // lookups test count() before indexing, so asking about an unknown pid adds no entry.
    std::map<pid_t, std::vector<pid_t>> kids;
    std::map<pid_t, std::vector<std::uint16_t>> ports;
    // Pids in the order their ports were asked for. This shows how far a walk went even where it
    // found nothing.
    std::vector<pid_t> examined;
    DevServerScanner::ProcessSource source() {
        // Both lambdas hold a pointer to this tree, so it must outlive the scanner that uses them.
        // The tests declare the tree before the scanner, which destroys it after the scanner.
        return {[this](pid_t p) { return kids.count(p) ? kids[p] : std::vector<pid_t>{}; },
                [this](pid_t p) {
                    examined.push_back(p);
                    return ports.count(p) ? ports[p] : std::vector<std::uint16_t>{};
                }};
    }
};

// Runs the Qt event loop until the pass has ended, so that results delivered through events arrive
// here. After ten seconds it returns without a complaint, and the expectations that follow have to
// notice that nothing came.
void waitForPass(DevServerScanner& scanner) {
    QElapsedTimer clock;
    clock.start();
    while (scanner.scanning() && clock.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

using Updates = std::vector<std::pair<std::string, std::vector<std::uint16_t>>>;

}  // namespace

TEST(DevServerScanner, WalkFiltersPortsAndStopsThreeLevelsDown) {
    FakeTree tree;
    // A single chain: 1 is the shell, 2, 3 and 4 are one to three levels below it, and 5 is a
    // fourth level the walk must not reach.
    tree.kids = {{1, {2}}, {2, {3}}, {3, {4}}, {4, {5}}};
    // For pid 2, ports 80 and 5432 are filtered out and the repeated 3000 collapses in the set.
    // Pid 5 has a port that would pass the filter, so going one level too deep would show up in
    // the result.
    tree.ports = {{2, {3000, 80, 5432, 3000}}, {3, {8080}}, {4, {9000}}, {5, {9999}}};
    int budget = DevServerScanner::passBudget;
    auto found = DevServerScanner::scan(1, budget, tree.source());
    EXPECT_EQ(found, (std::set<Server>{{2, 3000}, {3, 8080}, {4, 9000}}));
    EXPECT_EQ(tree.examined, (std::vector<pid_t>{2, 3, 4}));  // not the shell, not depth 4
}

TEST(DevServerScanner, MissSmoothing) {
    const Server a{10, 3000}, b{11, 4000};
    // previous, misses and now are what merge() is given; kept and counts are what it must return.
    struct Case {
        std::string_view name;
        std::set<Server> previous;
        DevServerScanner::Misses misses;
        std::set<Server> now, kept;
        DevServerScanner::Misses counts;
    } cases[] = {
        {"first miss kept", {a, b}, {}, {b}, {a, b}, {{a, 1}}},
        {"second miss dropped", {a, b}, {{a, 1}}, {b}, {b}, {}},
        {"back again resets", {a}, {{a, 1}}, {a}, {a}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Server a is absent from now in the first two rows. With no earlier miss it is kept and
        // counted as {a, 1}; with that count already present it is dropped and its entry goes too.
        // In the third row a is found again, so its count is cleared and a later miss starts from
        // one.
        auto [kept, counts] = DevServerScanner::merge(c.previous, c.misses, c.now);
        EXPECT_EQ(kept, c.kept);
        EXPECT_EQ(counts, c.counts);
    }
}

TEST(DevServerScanner, ReportsChangesOnlyAndWithdrawsLeftPanes) {
    FakeTree tree;
    // Two processes below one shell both listen on 3000. The report is made per pane without the
    // pid, so the port must appear once.
    tree.kids = {{100, {101, 102}}};
    tree.ports = {{101, {3000}}, {102, {3000, 5173}}};  // one port on IPv4 and IPv6 counts once
    DevServerScanner scanner;
    scanner.source = tree.source();
    std::vector<DevServerScanner::Target> targets{{"pane", 100}, {"idle", 200}};
    // The providers capture the locals by reference, so assigning to targets or on later changes
    // what the next tick() sees.
    scanner.targetsProvider = [&] { return targets; };
    Updates updates;
    scanner.onUpdate = [&](const std::string& p, const std::vector<std::uint16_t>& ports) { updates.push_back({p, ports}); };
    bool on = true;
    scanner.enabled = [&] { return on; };

    scanner.tick();
    waitForPass(scanner);
    EXPECT_EQ(updates, (Updates{{"pane", {3000, 5173}}}));  // the idle pane found nothing: no report

    // Port 5173 disappears while 3000 stays. The first pass without it changes nothing in the
    // report; the second drops it and the pane is reported again with 3000 alone.
    tree.ports[102] = {3000};
    scanner.tick();
    waitForPass(scanner);
    EXPECT_EQ(updates.size(), 1u);  // one miss is tolerated
    scanner.tick();
    waitForPass(scanner);
    EXPECT_EQ(updates.back(), (Updates::value_type{"pane", {3000}}));

    targets = {};  // the foreground job ended
    // There is no waitForPass() here: the withdrawal, an empty port list, must have been reported
    // by the time tick() returns.
    scanner.tick();
    EXPECT_EQ(updates.back(), (Updates::value_type{"pane", {}}));

    // The pane has to be reporting ports again, or switching the scanner off below would have
    // nothing to clear.
    targets = {{"pane", 100}};
    scanner.tick();
    waitForPass(scanner);
    const auto before = updates.size();
    on = false;
    scanner.tick();
    scanner.tick();
    EXPECT_EQ(updates.size(), before + 1);  // cleared once
    EXPECT_EQ(updates.back(), (Updates::value_type{"pane", {}}));
}

TEST(DevServerScanner, PassBudgetLeavesTheLastPaneForLater) {
    FakeTree tree;
    std::vector<DevServerScanner::Target> targets;
    // Five shells with 40 children each make 200 pids against a budget of 128. Three shells use
    // 120, the fourth gets the remaining 8, and the fifth gets none.
    for (pid_t shell = 1000; shell < 1005; ++shell) {
        targets.push_back({"p" + std::to_string(shell), shell});
        for (int i = 1; i <= 40; ++i) tree.kids[shell].push_back(shell * 100 + i);
    }
    std::vector<std::string> log;
    // The capture writes into a local vector, so it has to be taken off again before the test
    // ends.
    TWDebugLog::setCaptureForTesting([&](std::string_view line) { log.emplace_back(line); });
    DevServerScanner scanner;
    scanner.source = tree.source();
    scanner.targetsProvider = [&] { return targets; };
    scanner.tick();
    waitForPass(scanner);
    TWDebugLog::setCaptureForTesting(nullptr);
    EXPECT_EQ(tree.examined.size(), 128u);
    EXPECT_EQ(std::count(log.begin(), log.end(), "devscan: global pid budget exhausted"), 1);
    // Child pids are the shell's pid times 100 plus 1 to 40, so dividing by 100 gives the shell
    // back: 100308 belongs to 1003. Nothing below shell 1004 may have been looked at.
    for (pid_t p : tree.examined) EXPECT_LT(p / 100, 1004);
}

TEST(DevServerScanner, StopDiscardsAPassInFlight) {
    FakeTree tree;
    tree.kids = {{1, {2}}};
    tree.ports = {{2, {3000}}};
    DevServerScanner scanner;
    scanner.source = tree.source();
    scanner.targetsProvider = [] { return std::vector<DevServerScanner::Target>{{"pane", 1}}; };
    int updates = 0;
    scanner.onUpdate = [&](const std::string&, const std::vector<std::uint16_t>&) { ++updates; };
    scanner.tick();
    // No events are processed between tick() and stop(), so no result can have come through the
    // event loop yet. The wait afterwards gives a late result the chance to arrive, which would
    // raise the counter.
    scanner.stop();
    waitForPass(scanner);
    EXPECT_EQ(updates, 0);
}

TEST(DevServerScanner, FindsARealListenerBelowAShell) {
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t shell = ::fork();
    if (shell == 0) {
        ::dup2(pipeFds[1], 1);
        ::execl("/bin/sh", "sh", "-c",
                "python3 -c 'import socket,time\n"
                "s=socket.socket(); s.bind((\"127.0.0.1\",0)); s.listen()\n"
                "print(s.getsockname()[1], flush=True); time.sleep(30)' & wait",
                nullptr);
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    char buf[16] = {};
    // Blocks until the script has printed its port, which it does after listen(), so the socket is
    // open before the scan starts. Reading one byte less than the buffer holds keeps the
    // terminating zero that atoi() needs.
    ASSERT_GT(::read(pipeFds[0], buf, sizeof buf - 1), 0);
    ::close(pipeFds[0]);
    const auto port = static_cast<std::uint16_t>(std::atoi(buf));
    int budget = DevServerScanner::passBudget;
    const auto found = DevServerScanner::scan(shell, budget, DevServerScanner::procSource());
    ::kill(-shell, SIGTERM);
    // The children are listed while the shell has not yet been waited for. Once a parent is gone
    // its children are given another one and could no longer be found through its pid.
    for (pid_t child : DevServerScanner::children(shell)) ::kill(child, SIGTERM);
    ::kill(shell, SIGTERM);
    ::waitpid(shell, nullptr, 0);
    // Must be an ASSERT, since the next line dereferences begin().
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found.begin()->port, port);
}
