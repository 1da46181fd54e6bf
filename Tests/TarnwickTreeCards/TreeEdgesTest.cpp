// The edges as tables: which exist and where they run, their labels and
// colours, which flow and in which colour, and the return pulse's travel.
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "Tarnwick/Core/Appearance/ThemeStore.h"
#include "Tarnwick/UI/AgentTree/TreeEdges.h"
#include "Tarnwick/UI/AgentTree/TreeStyle.h"

namespace tarnwick {
namespace {

using namespace std::chrono_literals;

// Hand-made rectangles and records go straight into the edge functions, with no widget involved.
// treeEdges turns card rectangles and an owner map into curves, while runningEdgeKeys and
// servingEdgeKeys pick keys from a snapshot that flowOf and moving then read. What ties them
// together is the card key, a prefix such as "sub-" or "proc-" before the record's id. Phases and
// pulses take their times as arguments, so no clock is needed; the label colours do depend on the
// shared theme.
AgentTreeModel::ChildProc proc(std::string id, ProcKind kind, bool ended = false, bool agent = false) {
    AgentTreeModel::ChildProc p;
    p.id = std::move(id);
    p.kind = kind;
    p.ended = ended;
    // The mere presence of an agent changes the label and the flow, so it is set only on request.
    if (agent) p.agent = ProcessAgent{.kind = AgentKind::codex};
    return p;
}

TEST(TreeEdgesTest, GeometryRunsFromTheOwnerOrTheMainCard) {
    EXPECT_TRUE(edges::treeEdges({{"main", QRectF(20, 50, 320, 100)}}, {}).empty());
    // Without a main card or an owner the sub-agent card has no source, so it gets no edge.
    EXPECT_TRUE(edges::treeEdges({{"sub-a", QRectF(540, 250, 300, 100)}}, {}).empty());

    // Main card right edge at x = 340, middle y = 100; card left edge 540, middle 300.
    const auto one = edges::treeEdges({{"main", QRectF(20, 50, 320, 100)}, {"sub-a", QRectF(540, 250, 300, 100)}}, {});
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].key, "sub-a");
    EXPECT_EQ(one[0].from, QPointF(340, 100));
    // Both control points lie halfway across, at (340 + 540) / 2 = 440, each at the height of its
    // own end. The curve therefore leaves and arrives horizontally.
    EXPECT_EQ(one[0].c1, QPointF(440, 100));
    EXPECT_EQ(one[0].c2, QPointF(440, 300));
    EXPECT_EQ(one[0].to, QPointF(540, 300));
    EXPECT_EQ(one[0].at(0), one[0].from);
    EXPECT_EQ(one[0].at(1), one[0].to);
    const QPointF label = one[0].at(edges::labelAt);
    // The cubic Bezier at t = 0.62. The first two points lie at y = 100 and the last two at 300,
    // so only the last two weights move the label: 3t²(1 - t) + t³ is about 0.677, which puts it
    // near y = 235.
    EXPECT_NEAR(label.y(), 100 + 200 * (3 * 0.62 * 0.62 * 0.38 + 0.62 * 0.62 * 0.62), 1e-9);

    // Maps a card's key to the key of the card it hangs from.
    const std::map<std::string, std::string> owners{{"proc-9", "sub-a"}};
    const auto owned = edges::treeEdges({{"main", QRectF(20, 50, 320, 100)},
                                         {"sub-a", QRectF(540, 250, 300, 100)},
                                         {"proc-9", QRectF(1040, 0, 300, 60)}},
                                        owners);
    ASSERT_EQ(owned.size(), 2u);
    // The edges come out in key order, "proc-9" before "sub-a", and the indexes here count on
    // that.
    EXPECT_EQ(owned[0].key, "proc-9");
    // The owner's right edge is 540 + 300 = 840 and its middle 250 + 50 = 300.
    EXPECT_EQ(owned[0].from, QPointF(840, 300));
    // The owner off screen: the main card is the source.
    const auto fallback =
        edges::treeEdges({{"main", QRectF(20, 50, 320, 100)}, {"proc-9", QRectF(1040, 0, 300, 60)}}, owners);
    ASSERT_EQ(fallback.size(), 1u);
    EXPECT_EQ(fallback[0].from, QPointF(340, 100));
}

TEST(TreeEdgesTest, LabelsAndFlows) {
    AgentTreeModel::Subagent running, done;
    running.id = "r";
    running.running = true;
    done.id = "d";
    AgentTreeModel::ExternalAgentCall open, closed;
    open.id = "o";
    open.agent = "codex";
    closed.id = "c";
    closed.agent = "gemini";
    // Having an end at all closes the call; the time itself, here the epoch, does not matter.
    closed.endedAt = AgentTreeRecords::Time{};
    AgentTreeModel::PeerSession peer;
    peer.id = "p";
    TreeSnapshot tree{.subagents = {running, done},
                      .externalCalls = {open, closed},
                      .peerSessions = {peer},
                      .procs = {proc("sh", ProcKind::shell), proc("mcp", ProcKind::mcp), proc("lsp", ProcKind::lsp),
                                proc("old", ProcKind::shell, true), proc("x", ProcKind::other),
                                proc("agent", ProcKind::mcp, false, true)}};
    // Finished records keep their labels, as "sub-d", "ext-c" and "proc-old" show. The MCP process
    // with an agent is labelled after the agent, not MCP.
    const std::map<std::string, std::string> labels{{"sub-r", "TASK"},   {"sub-d", "TASK"},      {"ext-o", "CODEX"},
                                                    {"ext-c", "GEMINI"}, {"peer-p", "SESSION"},  {"proc-sh", "BASH"},
                                                    {"proc-mcp", "MCP"}, {"proc-lsp", "LSP"},    {"proc-old", "BASH"},
                                                    {"proc-x", "PROC"},  {"proc-agent", "CODEX"}};
    EXPECT_EQ(edges::edgeLabels(tree), labels);

    struct Case {
        const char* activity;
        // Serving edges depend on the activity of the whole tree. "proc-agent" is then in both
        // sets, and flowOf has to let running win.
        std::set<std::string> serving;
    } cases[] = {
        {"running", {"proc-mcp", "proc-lsp", "proc-agent"}},
        {"thinking", {"proc-mcp", "proc-lsp", "proc-agent"}},
        {"stalled", {"proc-mcp", "proc-lsp", "proc-agent"}},
        {"inactive", {}},
        {"done", {}},
    };
    // The same for each activity. The ended records are missing, and so is "proc-x", which is of
    // kind other and has no agent.
    const std::set<std::string> runningKeys{"sub-r", "ext-o", "proc-sh", "proc-agent"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.activity);
        tree.activity = c.activity;
        const auto run = edges::runningEdgeKeys(tree);
        const auto serve = edges::servingEdgeKeys(tree);
        EXPECT_EQ(run, runningKeys);
        EXPECT_EQ(serve, c.serving);
        // An MCP process with an agent flows blue whatever the activity.
        EXPECT_EQ(edges::flowOf("proc-agent", run, serve), edges::Flow::running);
        EXPECT_EQ(edges::flowOf("proc-mcp", run, serve), c.serving.empty() ? edges::Flow::none : edges::Flow::serving);
        EXPECT_EQ(edges::flowOf("ext-c", run, serve), edges::Flow::none);
    }
    EXPECT_TRUE(edges::moving(runningKeys, {}, {}, false));
    // True as the last argument stops the motion even though edges are running.
    EXPECT_FALSE(edges::moving(runningKeys, {}, {}, true));
    EXPECT_FALSE(edges::moving({}, {}, {}, false));
    // A return pulse alone is enough to keep things moving, with no running or serving edge.
    EXPECT_TRUE(edges::moving({}, {}, {{"sub-d", AgentTreeRecords::Time{}}}, false));
}

TEST(TreeEdgesTest, LabelColours) {
    // TreeStyle's inks follow the shared theme, so it is fixed before the table below is built.
    ThemeStore::shared().setTheme(themes::velmDark());
    struct Case {
        const char* label;
        QColor color;
    } cases[] = {
        {"TASK", QColor(106, 174, 252)},        {"MCP", QColor(87, 200, 220)},
        {"GEMINI", QColor(87, 200, 220)},       {"CODEX", TreeStyle::green()},
        {"SESSION", TreeStyle::ink(0.38, 0.4)}, {"BASH", TreeStyle::ink(0.38, 0.4)},
        {"CLAUDE", TreeStyle::ink(0.38, 0.4)},
    };
    // "CLAUDE" gets the same plain ink as "SESSION" and "BASH", unlike externalTint, which gives
    // "claude" orange.
    for (const auto& c : cases) EXPECT_EQ(edges::labelColor(c.label), c.color) << c.label;
}

TEST(TreeEdgesTest, FlowAndPulseTravel) {
    // The offset is fixed per key and within 0…0.99.
    const double o = edges::flowOffset("sub-a");
    EXPECT_GE(o, 0);
    EXPECT_LE(o, 0.99);
    EXPECT_DOUBLE_EQ(edges::flowOffset("sub-a"), o);
    const double p = edges::flowPhase("sub-a", 100);
    // The phase repeats after 1 / flowSpeed, so one full period later it is back where it was.
    EXPECT_NEAR(edges::flowPhase("sub-a", 100 + 1 / edges::flowSpeed), p, 1e-9);

    struct Case {
        double age;
        // t runs from 1 to 0 as the age goes from 0 to 1, so the pulse travels from the card back
        // to its source. The level is sin(pi * age): at age 0.5 the pulse is halfway and at its
        // full level of 1.
        std::optional<double> t, level;
    } cases[] = {
        {-0.1, std::nullopt, std::nullopt}, {0, 1, 0}, {0.5, 0.5, 1}, {0.999, 0.001, std::sin(0.999 * M_PI)},
        {1.0, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.age);
        // A pulse exists from age 0 up to but not including 1, so -0.1 and 1.0 both give none.
        auto pulse = edges::returnPulse(1000, 1000 + c.age);
        ASSERT_EQ(pulse.has_value(), c.t.has_value());
        if (!pulse) continue;
        // Adding 0.999 to 1000 and taking 1000 off again is not exact in doubles, hence the
        // tolerance.
        EXPECT_NEAR(pulse->t, *c.t, 1e-9);
        EXPECT_NEAR(pulse->level, *c.level, 1e-9);
    }
}

}  // namespace
}  // namespace tarnwick
