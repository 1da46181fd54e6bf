/*
 * Checks the process cards that AgentTreeModel builds from a fake process table and a table of
 * detached processes. A refresh asks for a snapshot and settle applies it, so a change in the
 * tables shows up on the cards after both steps. Cards are keyed by pid, and closed ones are
 * remembered in the pane, which outlives a model.
 */
#include <gtest/gtest.h>

#include "TreeFixture.h"

using namespace std::chrono_literals;

namespace tarnwick::test {
namespace {

// A command line of this shape makes its process a card of kind shell, as the expected list for
// pid 501 shows.
const std::string snapshotShell =
    "source /home/u/.claude/shell-snapshots/snapshot-zsh.sh && eval 'make test' < /dev/null && pwd -P";

// An empty parent means the card sits directly under the agent, not that the process has no
// parent.
struct Expected {
    std::string id;
    ProcKind kind;
    std::optional<std::string> parent;
    bool ended = false;
    bool agent = false;
};

// Compares by id, so the order of the cards does not matter. A failed ASSERT inside the loop
// leaves this helper but not the calling test, which goes on.
void expectCards(const AgentTreeModel& model, const std::vector<Expected>& expected) {
    std::map<std::string, const AgentTreeModel::ChildProc*> byId;
    for (const auto& card : model.procs()) byId[card.id] = &card;
    EXPECT_EQ(byId.size(), expected.size());
    for (const auto& e : expected) {
        SCOPED_TRACE(e.id);
        auto it = byId.find(e.id);
        ASSERT_NE(it, byId.end());
        EXPECT_EQ(it->second->kind, e.kind);
        EXPECT_EQ(it->second->parentID, e.parent);
        EXPECT_EQ(it->second->ended, e.ended);
        EXPECT_EQ(it->second->agent.has_value(), e.agent);
    }
}

// One refresh two seconds on, and the snapshot it asked for applied.
void scanPass(TreeFixture& f, AgentTreeModel& model) {
    f.advance(2s);
    model.refresh();
    TreeFixture::settle(model);
}

struct ScanFixture : TreeFixture {
    ScanFixture() {
        pane.token = "tok";
        auto old = clock - 1h;
        // 4242 is the agent's own pid, so its children become top-level cards, while 502 hangs
        // below the shell 501. caffeinate, pid 505, is in the table but gets no card.
        processes.add(4242, 501, {"/bin/zsh", "-c", snapshotShell}, old);
        processes.add(501, 502, {"claude", "-p", "fix the tests"}, old);
        processes.add(4242, 503, {"node", "/opt/tools/mcp-server.js"}, old);
        processes.add(4242, 504, {"/usr/bin/rust-analyzer-lsp"}, old);
        processes.add(4242, 505, {"caffeinate", "-i"}, old);
        processes.add(4242, 506, {"python3", "report.py"}, old);
        // Left the tree with the pane token: adopted by init.
        detached.table[700] = DetachedProcessScanner::Entry{.ppid = 1,
                                                            .start = old,
                                                            .startTicks = 7000,
                                                            .token = "tok",
                                                            .argv = std::vector<std::string>{"sleep", "300"},
                                                            .infrastructure = InfraKind::none};
        // Another pane's orphan stays out.
        detached.table[701] = DetachedProcessScanner::Entry{.ppid = 1,
                                                            .start = old,
                                                            .startTicks = 7010,
                                                            .token = "other",
                                                            .argv = std::vector<std::string>{"sleep", "301"},
                                                            .infrastructure = InfraKind::none};
    }
};

TEST(ProcessCards, ScanOfTheAgentTreeFromASnapshotReadOffTheMainThread) {
    ScanFixture f;
    auto model = f.makeModel();
    // The order matters further down, where live[2] is changed as pid-503. makeModel has already
    // done a complete first scan, so no settle is needed before the first check.
    std::vector<Expected> live = {
        {"pid-501", ProcKind::shell, std::nullopt}, {"pid-502", ProcKind::other, "pid-501", false, true},
        {"pid-503", ProcKind::mcp, std::nullopt},   {"pid-504", ProcKind::lsp, std::nullopt},
        {"pid-506", ProcKind::other, std::nullopt}, {"pid-700", ProcKind::other, std::nullopt},
    };
    expectCards(*model, live);
    EXPECT_EQ(model->orphanProcs().size(), 1u);

    // Without a fresh snapshot a pass keeps the live cards as they are.
    f.processes.remove(503);
    f.advance(2s);
    model->refresh();
    expectCards(*model, live);
    TreeFixture::settle(*model);
    // A process that has gone stays as an ended card instead of disappearing, so the expected
    // number of cards is still six.
    live[2].ended = true;
    expectCards(*model, live);
    EXPECT_TRUE(model->returnPulses().contains("proc-pid-503"));
}

TEST(ProcessCards, DismissedCardsStayClosedForTheNextModelOverThePane) {
    ScanFixture f;
    {
        // The inner scope destroys the first model. What keeps pid-506 closed for the next one is
        // the key in the pane, so five of the six cards remain.
        auto model = f.makeModel();
        model->dismissProc("pid-506");
        EXPECT_TRUE(f.pane.dismissedCards.contains("proc-pid-506"));
        scanPass(f, *model);
        EXPECT_FALSE(
            std::any_of(model->procs().begin(), model->procs().end(), [](const auto& c) { return c.id == "pid-506"; }));
    }
    auto again = f.makeModel();
    EXPECT_EQ(again->procs().size(), 5u);
    EXPECT_FALSE(
        std::any_of(again->procs().begin(), again->procs().end(), [](const auto& c) { return c.id == "pid-506"; }));
}

TEST(ProcessCards, AutoCloseReachesThePaneAndFreezeEndsEveryCard) {
    ScanFixture f;
    f.autoClose = true;
    auto model = f.makeModel();
    f.processes.remove(506);
    // This pass marks 506 as ended. The 61 s plus the 2 s inside the next scanPass then take it
    // past the closing delay.
    scanPass(f, *model);
    f.advance(61s);
    scanPass(f, *model);
    EXPECT_TRUE(f.pane.dismissedCards.contains("proc-pid-506"));
    // The agent goes: the model freezes with every card ended.
    f.alive.erase(4242);
    f.pane.info.reset();
    f.advance(2s);
    model->refresh();
    f.advance(11s);
    model->refresh();
    EXPECT_TRUE(model->ended());
    // Without this check the loop below would also pass on an empty list.
    EXPECT_FALSE(model->procs().empty());
    for (const auto& card : model->procs()) EXPECT_TRUE(card.ended) << card.id;
    // No snapshot is asked for a frozen model.
    f.advance(2s);
    model->refresh();
    EXPECT_FALSE(model->adapterBusy());
}

}  // namespace
}  // namespace tarnwick::test
