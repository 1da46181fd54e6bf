/*
 * Runs ProcessCardScan over fakes for the process reader, the detached process table and the tool
 * shell source, with time passed in as seconds after a fixed point. A fixture test sets up the
 * fakes, calls pass() with a time and checks the cards in procs; state such as ended cards,
 * dismissals and matched tool calls carries over from pass to pass, so the order and spacing of
 * the passes matter. Passes in quick succession only rebuild the cards, which is why tests that
 * expect a new scan move on by about 3 s. The tree, subordinate pane and detached selection
 * functions are also called directly on hand-made values.
 */
#include <chrono>
#include <map>

#include <gtest/gtest.h>

#include "Tarnwick/Core/AgentDetect/AgentInfo.h"
#include "Tarnwick/Core/AgentDetect/ProcessCardScan.h"
#include "Tarnwick/Core/Basics/TWDebugLog.h"

namespace tarnwick {
namespace {

using namespace std::chrono_literals;
using Args = std::vector<std::string>;
using Table = DetachedProcessScanner::Table;

const WallTime t0 = wallTimeFromSeconds(1'800'000'000.0);
// The cast is needed because a duration in floating seconds does not convert to the clock's
// integer ticks by itself; fractions such as 0.5 are kept.
WallTime at(double seconds) { return t0 + std::chrono::duration_cast<WallTime::duration>(std::chrono::duration<double>(seconds)); }

class FakeReader : public ProcessReader {
public:
    std::map<pid_t, std::vector<pid_t>> kids;
    std::map<pid_t, Args> args;
    std::map<pid_t, double> starts;  // seconds after t0
    // Counts calls of children and argv, so a test can show that a pass read nothing. Start time
    // lookups are not counted.
    int calls = 0;

    void add(pid_t parent, pid_t pid, Args argv, double start = 0) {
        kids[parent].push_back(pid);
        args[pid] = std::move(argv);
        starts[pid] = start;
    }
    // Takes the process out of its parent's list and drops its arguments. Its start time remains,
    // and so does any list of children of its own.
    void remove(pid_t pid) {
        for (auto& [parent, list] : kids)
            std::erase(list, pid);
        args.erase(pid);
    }
    std::vector<pid_t> children(pid_t pid) override {
        // The contains check avoids adding an empty list for a pid that was only asked about.
        ++calls;
        return kids.contains(pid) ? kids[pid] : std::vector<pid_t>{};
    }
    std::optional<Args> argv(pid_t pid) override {
        ++calls;
        if (!args.contains(pid))
            return std::nullopt;
        return args[pid];
    }
    Start start(pid_t pid) override {
        if (!starts.contains(pid))
            return {};
        // The ticks depend on the pid alone, so a process stays the same one from pass to pass.
        return Start{.ticks = static_cast<std::uint64_t>(1000 + pid), .wall = at(starts[pid])};
    }
};

class FakeTable : public DetachedTableSource {
public:
    Table table;
    int requests = 0;
    // Returns the test's own table by reference, so edits made between passes are seen at the next
    // request.
    const Table& requestTable() override {
        ++requests;
        return table;
    }
};

class FakeToolShells : public ToolShellSource {
public:
    std::vector<ToolShell> pending;
    // Hands over each pending call once, as a source that reads only what is new. A known id is
    // replaced in the map but keeps its place in the order.
    void readNewToolShells(std::map<std::string, ToolShell>& shells, std::vector<std::string>& order) override {
        for (auto& shell : pending) {
            if (!shells.contains(shell.toolId))
                order.push_back(shell.toolId);
            shells[shell.toolId] = shell;
        }
        pending.clear();
    }
};

constexpr pid_t agentPid = 100;

class ProcessCardScanTest : public ::testing::Test {
protected:
    // Built anew for each pass from the fixture's fields, so changing links_ or subagents_ takes
    // effect with the next pass. The pane's shell is 90 and the agent 100.
    ProcessScanInputs inputs(double now) {
        return ProcessScanInputs{.agentPid = agentPid, .agentKind = kind_, .paneAlive = true,
                                 .paneToken = "pane", .paneShellPid = 90, .links = links_,
                                 .subagentIds = subagents_, .autoCloseDone = autoClose_, .now = at(now)};
    }
    void pass(double now) { scan_.scanProcs(inputs(now)); }
    // Points into scan_.procs, so fetch it again after a pass, which rebuilds that list.
    const ChildProc* card(const std::string& id) {
        for (const auto& c : scan_.procs)
            if (c.id == id)
                return &c;
        return nullptr;
    }
    std::vector<std::string> ids() {
        std::vector<std::string> out;
        for (const auto& c : scan_.procs)
            out.push_back(c.id);
        return out;
    }

    FakeReader reader_;
    FakeTable detached_;
    FakeToolShells shells_;
    // Declared after the three fakes it is given, so they are there before it and go away after
    // it.
    ProcessCardScan scan_{reader_, detached_, &shells_};
    AgentKind kind_ = AgentKind::claude;
    std::vector<PaneLink> links_;
    std::set<std::string> subagents_;
    bool autoClose_ = false;
};

// One child per kind of card, plus some that must not get one. A claude gets a card even deep
// below a shell: 22 is reached through the shell 2 and npm 21, and as 21 has no card, its parent
// is pid-2.
TEST_F(ProcessCardScanTest, CardsForTheAgentsChildren) {
    reader_.add(agentPid, 1, {"claude", "-p", "fix", "--model", "opus"});
    // The title is the text inside eval's quotes; the snapshot sourcing and the redirection around
    // it are stripped.
    reader_.add(agentPid, 2, {"/bin/bash", "-c", "source /h/shell-snapshots/s.sh && eval 'npm test' < /dev/null"});
    reader_.add(2, 21, {"npm", "test"});
    reader_.add(21, 22, {"claude", "-p", "review"});
    reader_.add(agentPid, 3, {"node", "mcp-lsp-bridge.js"});
    reader_.add(agentPid, 4, {"/usr/bin/sourcekit-lsp", "--log"});
    // Skipped only when the program is written as the bare word; with a full path, as in the next
    // one, it gets a card.
    reader_.add(agentPid, 5, {"caffeinate", "-i"});
    reader_.add(agentPid, 6, {"/usr/bin/caffeinate", "-i"});
    // The last path component holds an escape character, a bell and a right-to-left override.
    // These are removed from the title and the printable rest stays, giving "ev]0;pwnil".
    reader_.add(agentPid, 7, {"/tmp/ev\x1b]0;pwn\x07il\xE2\x80\xAE"});
    reader_.add(agentPid, 8, {});
    pass(0);
    struct Expect {
        const char* id;
        ProcKind kind;
        const char* title;
        std::optional<std::string> parent;
        bool agent;
    } expected[] = {
        {"pid-1", ProcKind::other, "claude -p fix --model opus", std::nullopt, true},
        {"pid-2", ProcKind::shell, "npm test", std::nullopt, false},
        {"pid-22", ProcKind::other, "claude -p review", "pid-2", true},
        {"pid-3", ProcKind::mcp, "mcp-lsp-bridge.js", std::nullopt, false},
        {"pid-4", ProcKind::lsp, "sourcekit-lsp", std::nullopt, false},
        {"pid-6", ProcKind::other, "caffeinate", std::nullopt, false},
        {"pid-7", ProcKind::other, "ev]0;pwnil", std::nullopt, false},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(e.id);
        const ChildProc* c = card(e.id);
        // Stops the test here, because the lines below dereference the pointer.
        ASSERT_TRUE(c);
        EXPECT_EQ(c->kind, e.kind);
        EXPECT_EQ(c->title, e.title);
        EXPECT_EQ(c->parentID, e.parent);
        EXPECT_EQ(c->agent.has_value(), e.agent);
        EXPECT_EQ(c->startedAt, at(0));
    }
    EXPECT_FALSE(card("pid-5"));  // bare caffeinate
    EXPECT_FALSE(card("pid-8"));  // no arguments
    EXPECT_FALSE(card("pid-21"));
    EXPECT_EQ(scan_.procs.size(), 7u);
    // Shells first, then mcp, lsp, other.
    EXPECT_EQ(scan_.procs.front().kind, ProcKind::shell);
    EXPECT_EQ(card("pid-22")->agent->kind, AgentKind::claude);
}

// For codex only the shells below its code mode host become cards. The host is reached through the
// managed codex (100, 2, 3); its codex child 6 and the agent's direct child 7 are left out.
TEST_F(ProcessCardScanTest, CodexWorkersOnly) {
    kind_ = AgentKind::codex;
    reader_.add(agentPid, 2, {"/usr/lib/codex/codex", "--managed"});
    reader_.add(2, 3, {"/opt/codex/codex-code-mode-host"});
    reader_.add(3, 4, {"/bin/bash", "-lc", "make test"});
    reader_.add(3, 5, {"/bin/zsh", "-c", "cargo build"});
    reader_.add(3, 6, {"codex", "--sandbox"});
    reader_.add(agentPid, 7, {"sleep", "9"});
    pass(0);
    EXPECT_EQ(ids(), (std::vector<std::string>{"pid-4", "pid-5"}));
    EXPECT_EQ(card("pid-4")->title, "/bin/bash -lc make test");  // only "-c" exactly counts
    EXPECT_EQ(card("pid-5")->title, "cargo build");
    EXPECT_EQ(card("pid-5")->kind, ProcKind::shell);
}

// One second after a scan the processes are not read again and no table is requested, but the
// cards are still rebuilt, so a dismissal shows at once.
TEST_F(ProcessCardScanTest, QuickSecondPassOnlyRebuilds) {
    reader_.add(agentPid, 1, {"sleep", "9"}, 0);
    reader_.add(agentPid, 2, {"make"}, 0.5);
    pass(0);
    EXPECT_EQ(detached_.requests, 1);
    int calls = reader_.calls;
    // Dismissals use the card's key, which is its id with "proc-" in front.
    scan_.dismissed.insert("proc-pid-1");
    pass(1);
    EXPECT_EQ(reader_.calls, calls);
    EXPECT_EQ(detached_.requests, 1);
    EXPECT_EQ(ids(), (std::vector<std::string>{"pid-2"}));
    // The rebuild must not move this time on, or frequent passes would keep putting off the next
    // real scan.
    EXPECT_EQ(scan_.lastProcScanAt, at(0));
}

// A card whose process is gone goes through two stages: it first keeps its place among the running
// ones, then moves behind them.
TEST_F(ProcessCardScanTest, VanishedProcessEndsWithAPulseThenSettles) {
    reader_.add(agentPid, 1, {"early"}, 0);
    reader_.add(agentPid, 2, {"late"}, 5);
    pass(10);
    EXPECT_EQ(ids(), (std::vector<std::string>{"pid-2", "pid-1"}));  // newest first
    reader_.remove(2);
    pass(13);
    const ChildProc* gone = card("pid-2");
    ASSERT_TRUE(gone);
    EXPECT_TRUE(gone->ended);
    // The end is the time of the pass that missed the process, not the moment it really stopped.
    EXPECT_EQ(gone->endedAt, at(13));
    EXPECT_EQ(scan_.returnPulses.at("proc-pid-2"), at(13));
    EXPECT_EQ(ids(), (std::vector<std::string>{"pid-2", "pid-1"}));  // still on stage
    pass(16);
    EXPECT_EQ(ids(), (std::vector<std::string>{"pid-1", "pid-2"}));  // settled behind
    // Later passes miss the process as well, but the end time and the pulse of the first one stay
    // at 13.
    EXPECT_EQ(card("pid-2")->endedAt, at(13));
    EXPECT_EQ(scan_.returnPulses.at("proc-pid-2"), at(13));  // no second pulse
}

// The process is missed at 3, so the pass at 62 is 59 s after its end and keeps the card, while
// the one at 64 is 61 s after and closes it. The key goes into both dismissal sets, so the card
// does not return.
TEST_F(ProcessCardScanTest, AutoCloseDismissesForGood) {
    autoClose_ = true;
    reader_.add(agentPid, 1, {"job"}, 0);
    pass(0);
    reader_.remove(1);
    pass(3);
    pass(62);
    ASSERT_TRUE(card("pid-1"));  // 59 s after it ended
    pass(64);
    EXPECT_FALSE(card("pid-1"));
    EXPECT_TRUE(scan_.paneDismissedCards.contains("proc-pid-1"));
    EXPECT_TRUE(scan_.dismissed.contains("proc-pid-1"));
}

// A tool call that belongs to a live shell adds its owner to that shell's card instead of making a
// second one. The match needs the same command apart from quotes, a command that is long enough,
// and start times close together; each of t1 to t4 tries one side of this.
TEST_F(ProcessCardScanTest, ToolShellMerge) {
    subagents_ = {"agent-a"};
    // The live shell starts at 0, one second before the call t1 and 20 s after t4, which has the
    // same command.
    reader_.add(agentPid, 1, {"/bin/bash", "-c", "source /h/shell-snapshots/s && eval 'npm run build' < /dev/null"}, 0);
    auto shell = [](std::string id, std::optional<std::string> owner, std::string command, double start,
                    std::optional<double> end) {
        return ToolShell{.toolId = id, .owner = owner, .command = command, .description = std::nullopt,
                         .startedAt = at(start), .endedAt = end ? std::optional<WallTime>(at(*end)) : std::nullopt,
                         .suppressed = false};
    };
    shells_.pending = {
        shell("t1", "agent-a", "npm run \"build\"", 1, std::nullopt),  // the live shell, quoted
        shell("t2", std::nullopt, "pytest -q tests", 2, 4),           // finished between scans
        shell("t3", std::nullopt, "ls -l", 3, std::nullopt),          // too short to match
        shell("t4", std::nullopt, "npm run build", -20, std::nullopt),  // 20 s away from the live shell
    };
    pass(5);
    const ChildProc* live = card("pid-1");
    ASSERT_TRUE(live);
    EXPECT_EQ(live->owner, "agent-a");
    // The match is recorded on the call itself, so it outlasts the shell it was matched with.
    EXPECT_TRUE(scan_.toolShells.at("t1").suppressed);
    EXPECT_EQ(scan_.procOwners.at("pid-1"), "agent-a");
    EXPECT_FALSE(card("tool-t1"));
    ASSERT_TRUE(card("tool-t2"));
    EXPECT_TRUE(card("tool-t2")->ended);
    // A call without a process takes its times from the tool shell: t2 ran from 2 to 4, so at 5
    // its card is already ended and has no pid.
    EXPECT_EQ(card("tool-t2")->endedAt, at(4));
    EXPECT_EQ(card("tool-t2")->title, "pytest -q tests");
    EXPECT_FALSE(card("tool-t2")->pid);
    EXPECT_TRUE(card("tool-t3"));
    EXPECT_TRUE(card("tool-t4"));

    // Its process gone, a matched call still makes no card of its own.
    reader_.remove(1);
    pass(8);
    EXPECT_FALSE(card("tool-t1"));
    EXPECT_TRUE(card("pid-1")->ended);

    // Closing a tool card drops its call; the others keep their order.
    scan_.dismissed.insert("proc-tool-t3");
    // Only 1 s after the last scan, so a closed tool card is dropped from the table by a mere
    // rebuild too.
    pass(9);
    EXPECT_EQ(scan_.toolShellOrder, (std::vector<std::string>{"t1", "t2", "t4"}));

    // The sub-agent is no longer listed: the card loses its owner.
    subagents_.clear();
    pass(12);
    EXPECT_EQ(card("pid-1")->owner, std::nullopt);
    EXPECT_FALSE(scan_.procOwners.contains("pid-1"));
}

// There are two limits: 300 calls in all and 8 for each owner. In both the oldest go first, and
// the order list and the map have to shrink together.
TEST_F(ProcessCardScanTest, ToolShellTableIsBounded) {
    for (int i = 0; i < 12; ++i)
        shells_.pending.push_back(ToolShell{.toolId = "s" + std::to_string(i), .owner = "agent-a",
                                            .command = "cmd number " + std::to_string(i)});
    for (int i = 0; i < 310; ++i)
        shells_.pending.push_back(ToolShell{.toolId = "m" + std::to_string(i), .command = "main " + std::to_string(i)});
    scan_.scanToolShells();
    EXPECT_EQ(scan_.toolShellOrder.size(), 300u);
    // Of 12 owned and 310 unowned calls the 12 and then m0 to m9 go, which leaves m10 to m309, 300
    // in number.
    EXPECT_EQ(scan_.toolShellOrder.front(), "m10");
    EXPECT_FALSE(scan_.toolShells.contains("s11"));  // dropped with the oldest
    EXPECT_EQ(scan_.toolShells.size(), 300u);

    // The second scan object starts without calls of its own, and the fake's list was emptied by
    // the first, so only the owner limit can act: of s0 to s11 the last eight stay.
    ProcessCardScan fresh(reader_, detached_, &shells_);
    for (int i = 0; i < 12; ++i)
        shells_.pending.push_back(ToolShell{.toolId = "s" + std::to_string(i), .owner = "agent-a",
                                            .command = "cmd number " + std::to_string(i)});
    fresh.scanToolShells();
    EXPECT_EQ(fresh.toolShellOrder, (std::vector<std::string>{"s4", "s5", "s6", "s7", "s8", "s9", "s10", "s11"}));
}

ChildProc proc(std::string id, std::optional<std::string> parent, double start, std::optional<std::string> owner = {}) {
    ChildProc c;
    c.id = std::move(id);
    // Shared by all of them, which does no harm, as the tree links cards by id and parentID.
    c.pid = 1;
    c.parentID = std::move(parent);
    c.owner = std::move(owner);
    c.startedAt = at(start);
    return c;
}

// Nodes are named by card key, "proc-" and the id, or by "sub-" and the sub-agent's id. A process
// parent wins over an owner unless the link is impossible: pid-9 started at 5, after its supposed
// child pid-4 at 0, so pid-4 hangs below its owner agent-a.
TEST_F(ProcessCardScanTest, ProcessTreeLinksAndColumns) {
    std::vector<ChildProc> procs{
        proc("pid-1", std::nullopt, 0),
        proc("pid-2", "pid-1", 1),
        proc("pid-3", "pid-2", 2),
        proc("pid-4", "pid-9", 0, "agent-a"),   // parent started after it: a reused pid
        proc("pid-9", std::nullopt, 5),
        proc("pid-5", "pid-6", 0),             // a cycle
        proc("pid-6", "pid-5", 0),
    };
    auto tree = ProcessCardScan::processTree(procs, {"agent-a"});
    EXPECT_EQ(tree.parent.at("proc-pid-2"), "proc-pid-1");
    EXPECT_EQ(tree.parent.at("proc-pid-4"), "sub-agent-a");
    EXPECT_FALSE(tree.parent.contains("proc-pid-1"));
    EXPECT_FALSE(tree.parent.contains("proc-pid-5"));  // the walk from the smaller key loses its link
    // A cycle loses just one link, so the other half stays a parent and child and walks up the
    // tree come to an end.
    EXPECT_EQ(tree.parent.at("proc-pid-6"), "proc-pid-5");
    // One column per generation below the given keys: first the child pid-2, then the grandchild
    // pid-3. The starting card itself is not included.
    auto columns = tree.descendantColumns(procs, {"proc-pid-1"});
    ASSERT_EQ(columns.size(), 2u);
    EXPECT_EQ(columns[0][0].id, "pid-2");
    EXPECT_EQ(columns[1][0].id, "pid-3");
    EXPECT_TRUE(tree.descendantColumns(procs, {"proc-pid-3"}).empty());
}

// Detached processes over a table.
DetachedProcessScanner::Entry entry(pid_t ppid, std::optional<std::string> token, double start,
                                    std::optional<InfraKind> infra = InfraKind::none, Args argv = {"prog"}) {
    // Without a token the arguments and the infrastructure kind are left unset, as in the entries
    // the scanner makes.
    return DetachedProcessScanner::Entry{.ppid = ppid, .start = at(start), .startTicks = 1, .token = token,
                                         .argv = token ? std::optional<Args>(argv) : std::nullopt,
                                         .infrastructure = token ? infra : std::nullopt};
}

// A process is picked if it has one of the pane's tokens and does not hang below the agent or the
// pane's shell. Picks come as trees: roots by start time, each followed by what runs below it with
// its depth.
TEST(DetachedProcessesTest, Selection) {
    const std::set<std::string> tokens{"pane"};
    // 70 subreaper (no token) > 80 terminal (no token) > 90 shell > 100 agent.
    Table base{{70, entry(1, std::nullopt, 0)}, {80, entry(70, std::nullopt, 0)}, {90, entry(80, "pane", 0)},
               {100, entry(90, "pane", 0)}, {101, entry(100, "pane", 1)}, {102, entry(101, "pane", 1)},
               {95, entry(90, "pane", 1)}};
    // Reduces the picks to pid and depth, so an expectation checks selection, order and nesting
    // together.
    auto pids = [](const std::vector<DetachedPick>& picks) {
        std::vector<std::pair<pid_t, int>> out;
        for (const auto& p : picks)
            out.emplace_back(p.pid, p.depth);
        return out;
    };
    using Picks = std::vector<std::pair<pid_t, int>>;

    // Still under the agent or its shell: nothing.
    EXPECT_TRUE(ProcessCardScan::detachedProcesses(tokens, 100, base, {}, {}, 90).empty());

    // An agent started after the table was read (the one before, 99, still
    // in it): the shell and what runs under it are still the pane's own.
    Table stale = base;
    stale.erase(100);
    // The earlier agent 99 takes the place of 100 under shell 90. As 100 is not in the table, only
    // the shell's pid can tell that these processes still belong to the pane.
    stale[99] = entry(90, "pane", 0);
    EXPECT_TRUE(ProcessCardScan::detachedProcesses(tokens, 100, stale, {}, {}, 90).empty());

    // Re-parented to the subreaper above the terminal, with a child of its own.
    Table orphaned = base;
    // The subreaper 70 is an ancestor of the shell as well, so having a common ancestor with the
    // pane must not count as being under it.
    orphaned[200] = entry(70, "pane", 2);
    orphaned[201] = entry(200, "pane", 3);
    orphaned[300] = entry(1, "pane", 2);
    orphaned[301] = entry(300, std::nullopt, 2);
    // Its token keeps 302 in, but 301 breaks the chain to 300, so it starts again at depth 0.
    // Process 400 has another pane's token and is not picked.
    orphaned[302] = entry(301, "pane", 2);  // its parent has no token: a root itself
    orphaned[400] = entry(1, "other-pane", 0);
    EXPECT_EQ(pids(ProcessCardScan::detachedProcesses(tokens, 100, orphaned, {}, {}, 90)),
              (Picks{{200, 0}, {201, 1}, {300, 0}, {302, 0}}));
    // Excluded: a node alone, a subtree with everything below.
    EXPECT_EQ(pids(ProcessCardScan::detachedProcesses(tokens, 100, orphaned, {200}, {300}, 90)),
              (Picks{{201, 0}}));
    // Without a known shell the walk stops at the first ancestor outside the pane.
    EXPECT_EQ(pids(ProcessCardScan::detachedProcesses(tokens, 100, orphaned, {}, {}, 0)).size(), 4u);

    // Same start: smaller pid first; seventy roots give 64; eight levels give depths 0 to 6.
    Table many;
    for (pid_t pid = 1000; pid < 1070; ++pid)
        many[pid] = entry(1, "pane", 0);
    auto picks = ProcessCardScan::detachedProcesses(tokens, 100, many, {}, {}, 90);
    EXPECT_EQ(picks.size(), 64u);
    EXPECT_EQ(picks.front().pid, 1000);
    Table chain;
    // Eight processes in a line, 500 to 507. The last would have depth 7 and is cut, leaving
    // seven.
    for (pid_t pid = 500; pid < 508; ++pid)
        chain[pid] = entry(pid == 500 ? 1 : pid - 1, "pane", 0);
    picks = ProcessCardScan::detachedProcesses(tokens, 100, chain, {}, {}, 90);
    ASSERT_EQ(picks.size(), 7u);
    EXPECT_EQ(picks.back().depth, 6);
}

// Panes are followed over several steps, "a" to "b" to "c", and come nearest first even though the
// links list "c" before "b". A link with an unrelated origin or an empty token is skipped.
TEST(DetachedProcessesTest, SubordinatePanes) {
    std::vector<PaneLink> links{
        {.token = "c", .origin = "b", .shellPid = 3, .title = "C"},
        {.token = "b", .origin = "a", .shellPid = 2, .title = "B"},
        {.token = "x", .origin = "y", .shellPid = 4, .title = "X"},
        {.token = "", .origin = "a", .shellPid = 5, .title = "empty"},
    };
    auto panes = ProcessCardScan::subordinatePanes("a", links);
    ASSERT_EQ(panes.size(), 2u);
    EXPECT_EQ(panes[0].token, "b");
    EXPECT_EQ(panes[1].token, "c");
}

// Entries pass several filters before they become cards: a process must be more than a moment old,
// infrastructure is left out alone or with all below it, and a subordinate pane's own shell is not
// shown while what it left behind is.
TEST_F(ProcessCardScanTest, OrphansFromTheScannerTable) {
    std::vector<std::string> logged;
    // The callback writes into a local vector, so it has to be taken away again before the test
    // ends, as done after the last logging check.
    TWDebugLog::setCaptureForTesting([&](std::string_view line) { logged.emplace_back(line); });
    links_ = {{.token = "pane", .origin = std::nullopt, .shellPid = 90, .title = "Main"},
              {.token = "sub", .origin = "pane", .shellPid = 91, .title = "Helper"}};
    auto& t = detached_.table;
    t[90] = entry(80, "pane", -100);
    t[agentPid] = entry(90, "pane", -100);
    t[200] = entry(1, "pane", -1, InfraKind::none, {"/usr/bin/sleep", "300"});  // 1 s old at pass(0)
    t[201] = entry(200, "pane", -10, InfraKind::none, {"child"});
    // A node entry hides only itself, so its child 211 is shown; the subtree entry 220 takes its
    // child 221 along.
    t[210] = entry(1, "pane", -10, InfraKind::node, {"host"});
    t[211] = entry(210, "pane", -10, InfraKind::none, {"under-node"});
    t[220] = entry(1, "pane", -10, InfraKind::subtree, {"daemon"});
    t[221] = entry(220, "pane", -10, InfraKind::none, {"under-daemon"});
    // This is the shell of the pane titled Helper, so it is no orphan although its parent is 1.
    t[91] = entry(1, "sub", -10, InfraKind::none, {"zsh"});
    // Belongs to the subordinate pane, so its title starts with a gear sign and that pane's name.
    // The program is shortened to its last path component.
    t[230] = entry(1, "sub", -10, InfraKind::none, {"/usr/bin/vite", "--port", "5173"});
    pass(0);
    auto titles = [&] {
        std::vector<std::pair<pid_t, std::string>> out;
        for (const auto& o : scan_.orphanProcs)
            out.emplace_back(o.pid, o.title);
        return out;
    };
    using Titles = std::vector<std::pair<pid_t, std::string>>;
    // All three started at -10, so they come in pid order.
    EXPECT_EQ(titles(), (Titles{{201, "child"}, {211, "under-node"},
                                {230, "\xE2\x9A\x99 Helper \xE2\x80\xBA vite --port 5173"}}));
    EXPECT_EQ(card("pid-201")->parentID, std::nullopt);  // its parent is held back, so it is a root
    EXPECT_EQ(logged.size(), 3u);

    pass(5);  // the young one has lived 6 s now
    // Now that 200 is listed, 201 moves below it and follows it, although it started earlier:
    // roots are sorted by start, children stay with their parent.
    EXPECT_EQ(titles(), (Titles{{211, "under-node"},
                                {230, "\xE2\x9A\x99 Helper \xE2\x80\xBA vite --port 5173"},
                                {200, "sleep 300"},
                                {201, "child"}}));
    EXPECT_EQ(card("pid-201")->parentID, "pid-200");
    // Up from 3: the newly listed 200 adds one line, while 201 getting a parent adds none.
    EXPECT_EQ(logged.size(), 4u);
    logged.clear();
    pass(10);
    EXPECT_TRUE(logged.empty());  // unchanged: nothing logged
    TWDebugLog::setCaptureForTesting(nullptr);

    ProcessScanInputs gone = inputs(20);
    gone.paneAlive = false;
    // Called directly, without a card scan. With the pane gone the list is emptied, although the
    // table still has matching entries.
    scan_.refreshOrphans(gone);
    EXPECT_TRUE(scan_.orphanProcs.empty());
}

// A windowed program started from the pane (an xmessage, an editor) is no
// detached process, nor is anything it started; a plain one still is.
TEST_F(ProcessCardScanTest, WindowedProgramsAreLeftOutWithWhatTheyStarted) {
    auto& t = detached_.table;
    t[90] = entry(80, "pane", -100);
    t[agentPid] = entry(90, "pane", -100);
    t[300] = entry(1, "pane", -10, InfraKind::none, {"/usr/bin/xmessage", "hello"});
    t[301] = entry(300, "pane", -10, InfraKind::none, {"helper"});
    // Both windowed and a node entry; either reason keeps it out.
    t[310] = entry(1, "pane", -10, InfraKind::node, {"electron"});
    t[320] = entry(1, "pane", -10, InfraKind::none, {"/usr/bin/sleep", "300"});
    int asked = 0;
    ProcessScanInputs in = inputs(0);
    in.windowedApps = [&] {
        ++asked;
        // 301 has no window of its own and goes only because its parent 300 is named here. The pid
        // 999 is not in the table and has no effect.
        return std::set<pid_t>{300, 310, 999};
    };
    scan_.refreshOrphans(in);
    std::vector<pid_t> pids;
    for (const auto& o : scan_.orphanProcs) pids.push_back(o.pid);
    EXPECT_EQ(pids, std::vector<pid_t>{320});
    // Asked once per refresh, not once per process.
    EXPECT_EQ(asked, 1);

    // An empty table asks no display.
    t.clear();
    scan_.refreshOrphans(in);
    EXPECT_EQ(asked, 1);
}

}  // namespace
}  // namespace tarnwick
