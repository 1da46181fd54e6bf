// The canvas's rules without a display: the order of the right column, the
// process columns, where cards stand and when the main card moves down.
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Tarnwick/UI/AgentTree/AgentTreeCanvasLayout.h"

namespace tarnwick {
namespace {

using namespace std::chrono_literals;
using Time = AgentTreeRecords::Time;
const Time t0 = Time(std::chrono::seconds(1'765'000'000));

AgentTreeModel::Subagent sub(std::string id, bool running, std::optional<std::string> phase = std::nullopt,
                             Time started = t0) {
    AgentTreeModel::Subagent s;
    s.id = std::move(id);
    s.running = running;
    s.phase = std::move(phase);
    s.startedAt = started;
    return s;
}

AgentTreeModel::ChildProc proc(std::string id, ProcKind kind, bool ended = false,
                               std::optional<std::string> parent = std::nullopt) {
    AgentTreeModel::ChildProc p;
    p.id = std::move(id);
    p.kind = kind;
    p.ended = ended;
    p.parentID = std::move(parent);
    p.startedAt = t0;
    return p;
}

std::vector<std::string> keys(const std::vector<RightItem>& items) {
    std::vector<std::string> out;
    for (const auto& i : items) out.push_back(i.key);
    return out;
}

TEST(CanvasLayoutTest, AttentionRank) {
    struct Case {
        std::optional<std::string> state;
        int rank;
    } cases[] = {{"approval", 0}, {"input", 0},      {"failed", 0}, {"thinking", 1}, {"running", 1},   {"stalled", 2},
                 {"peerwait", 2}, {"background", 2}, {"done", 3},   {"Running", 3},  {std::nullopt, 3}};
    for (const auto& c : cases) EXPECT_EQ(canvas::attentionRank(c.state), c.rank) << c.state.value_or("(none)");
}

TEST(CanvasLayoutTest, RightColumnPutsWhatNeedsTheUserFirst) {
    AgentTreeModel::ExternalAgentCall call;
    call.id = "x";
    call.agent = "codex";
    call.startedAt = t0;
    AgentTreeModel::PeerSession livePeer;
    livePeer.id = "p";
    livePeer.lastAt = t0;
    struct Case {
        const char* name;
        TreeSnapshot tree;
        Time now;
        std::vector<std::string> order;
    } cases[] = {
        {"a pulse 1 s old runs, 3 s old is finished",
         {.subagents = {sub("done", false, std::nullopt, t0 + 1s), sub("late", false, std::nullopt, t0 + 5s)},
          .procs = {proc("sh", ProcKind::shell, false)},
          .returnPulses = {{"sub-done", t0 + 10s}}},
         t0 + 11s,
         {"sub-done", "proc-sh", "sub-late"}},
        {"3 s after the return",
         {.subagents = {sub("done", false, std::nullopt, t0 + 1s), sub("late", false, std::nullopt, t0 + 5s)},
          .procs = {proc("sh", ProcKind::shell, false)},
          .returnPulses = {{"sub-done", t0 + 10s}}},
         t0 + 13s,
         {"proc-sh", "sub-late", "sub-done"}},
        {"approval above a later thinking sub-agent",
         {.subagents = {sub("think", true, "thinking", t0 + 9s), sub("ask", true, "approval", t0)}},
         t0 + 10s,
         {"sub-ask", "sub-think"}},
        {"ext- before sub- on ties",
         {.subagents = {sub("a", true)}, .externalCalls = {call}},
         t0 + 1s,
         {"ext-x", "sub-a"}},
        {"a live peer without activity ranks 3 above off-stage cards",
         {.subagents = {sub("old", false, std::nullopt, t0 + 50s)}, .peerSessions = {livePeer}},
         t0 + 60s,
         {"peer-p", "sub-old"}},
        {"live MCP at rank 3, live shell at rank 1, both above finished",
         {.subagents = {sub("old", false, std::nullopt, t0 + 50s)},
          .procs = {proc("mcp", ProcKind::mcp), proc("sh", ProcKind::shell)}},
         t0 + 60s,
         {"proc-sh", "proc-mcp", "sub-old"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(keys(canvas::rightItems(c.tree, c.now)), c.order);
    }
}

TEST(CanvasLayoutTest, NestedProcessesStandInColumnsToTheRight) {
    TreeSnapshot tree{.procs = {proc("1", ProcKind::shell), proc("2", ProcKind::other, false, "1"),
                                proc("3", ProcKind::other, false, "2"), proc("4", ProcKind::other, false, "3")}};
    const auto right = canvas::rightItems(tree, t0);
    EXPECT_EQ(keys(right), std::vector<std::string>{"proc-1"});
    EXPECT_EQ(canvas::mainProcs(tree, canvas::processTree(tree)).size(), 1u);
    const auto columns = canvas::processColumns(tree, right);
    ASSERT_EQ(columns.size(), 3u);

    canvas::LayoutInput in{.main = {320, 100}, .right = {{"proc-1", {330, 80}}}};
    for (const auto& column : columns) in.procColumns.push_back({{"proc-" + column[0].id, {310, 80}}});
    const auto l = canvas::layOut(in);
    ASSERT_EQ(l.cards.size(), 5u);
    EXPECT_EQ(l.find("proc-1")->rect.left(), 540);
    EXPECT_EQ(l.find("proc-1")->column, 1);
    EXPECT_EQ(l.find("proc-2")->rect.left(), 540 + 330 + 200);
    EXPECT_EQ(l.find("proc-3")->rect.left(), 1070 + 310 + 200);
    EXPECT_EQ(l.find("proc-4")->rect.left(), 1580 + 310 + 200);
    EXPECT_EQ(l.find("proc-4")->column, 4);
    EXPECT_EQ(l.size, QSizeF(2090 + 310 + 20, 140));
}

TEST(CanvasLayoutTest, EmptyTreeShowsTheTextBesideTheMainCard) {
    const auto l = canvas::layOut({.main = {320, 90}, .todo = QSizeF(320, 60), .emptyText = {150, 16}});
    ASSERT_EQ(l.cards.size(), 1u);
    EXPECT_EQ(l.cards[0].key, "main");
    EXPECT_EQ(l.cards[0].rect, QRectF(20, 20, 320, 90));
    EXPECT_EQ(l.todo, QRectF(20, 126, 320, 60));
    EXPECT_EQ(l.emptyText, QRectF(540, 50, 150, 16));
    EXPECT_EQ(l.size, QSizeF(540 + 150 + 20, 20 + 166 + 20));
}

TEST(CanvasLayoutTest, MainPadSettlesOnceAgainstTheFirstRightColumn) {
    struct Case {
        const char* name;
        std::optional<double> pad;
        double mainH, rightH;
        std::optional<double> want;
    } cases[] = {
        {"centred", std::nullopt, 100, 400, 150},
        {"kept when the column changes", 150, 100, 900, 150},
        {"shorter column keeps the card on top", std::nullopt, 200, 100, 0},
        {"nothing measured yet", std::nullopt, 0, 400, std::nullopt},
        {"no right column height", std::nullopt, 100, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(canvas::settleMainPad(c.pad, c.mainH, c.rightH), c.want);
    }
    const auto l = canvas::layOut(
        {.main = {320, 100}, .right = {{"sub-a", {330, 194}}, {"sub-b", {330, 194}}}, .mainTopPad = 150});
    EXPECT_EQ(l.rightHeight, 400);
    EXPECT_EQ(l.find("main")->rect.top(), 170);
    EXPECT_EQ(l.find("sub-b")->rect.top(), 20 + 194 + 12);
}

}  // namespace
}  // namespace tarnwick
