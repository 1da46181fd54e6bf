// The graph's places: edge curves with vertical tangents, the working-tree
// node on the first commit's lane, and the push pulse over time.
#include "Tarnwick/UI/GitTree/GitTreeGraph.h"

#include <gtest/gtest.h>

namespace tarnwick::gitcanvas {
namespace {

gittree::Commit commit(std::string id, std::int64_t lane) {
    gittree::Commit c;
    c.id = std::move(id);
    c.lane = lane;
    return c;
}

// An edge names the child first, then the parent. Curves come out in the order of the given edges,
// which is why index 0 is merge to base and index 1 is merge to side.
TEST(GitTreeGraph, MergeEdgeIsAnSCurve) {
    const Metrics m;
    Snapshot s;
    s.branch = "main";
    s.commits = {commit("merge", 0), commit("side", 1), commit("base", 0), commit("gone", 0)};
    const std::vector<gittree::Edge> edges = {
        {"merge", "base"}, {"merge", "side"}, {"side", "base"}, {"base", "outside"}};
    const GraphScene scene = graphScene(s, m, edges, "merge");
    // The edge to a parent outside the loaded rows is not drawn.
    ASSERT_EQ(scene.edges.size(), 3u);
    const double band = labelBandW(s);
    const EdgeCurve& toSide = scene.edges[1];
    EXPECT_EQ(toSide.from, QPointF(laneX(band, m, 0), rowY(s, m, 0)));
    EXPECT_EQ(toSide.to, QPointF(laneX(band, m, 1), rowY(s, m, 1)));
    const double dy = toSide.to.y() - toSide.from.y();
    // Each control point lies straight above or below its end, which makes the tangents vertical.
    // One row down, dy is 112, so they sit 50.4 from the ends.
    EXPECT_EQ(toSide.c1, QPointF(toSide.from.x(), toSide.from.y() + 0.45 * dy));
    EXPECT_EQ(toSide.c2, QPointF(toSide.to.x(), toSide.to.y() - 0.45 * dy));
    // Within a lane the curve is a straight vertical line.
    EXPECT_EQ(scene.edges[0].c1.x(), scene.edges[0].to.x());
    EXPECT_EQ(scene.head, toSide.from);
    EXPECT_FALSE(scene.wipNode);
}

// The top commit is in lane 2 and the checked-out one in lane 0: the node follows the top row, not
// the head.
TEST(GitTreeGraph, WorkingTreeNodeSitsOnTheNewestCommitsLane) {
    const Metrics m;
    Snapshot s;
    s.hasWip = true;
    s.commits = {commit("top", 2), commit("head", 0)};
    const GraphScene scene = graphScene(s, m, {}, "head");
    ASSERT_TRUE(scene.wipNode);
    const double x = laneX(labelBandW(s), m, 2);
    EXPECT_EQ(*scene.wipNode, QPointF(x, 56 + 56));
    // The line ends on the newest commit, which the working changes have pushed down to the second
    // row.
    EXPECT_EQ(*scene.wipLineEnd, QPointF(x, rowY(s, m, 0)));
    s.commits.clear();
    // With no commit to take a lane from, there is no node, even while hasWip is set.
    EXPECT_FALSE(graphScene(s, m, {}, "head").wipNode);
}

TEST(GitTreeGraph, PulseRisesThenRings) {
    const QPointF head(100, 300);
    PulseFrame f = pulseFrame(0.45, head);
    ASSERT_TRUE(f.point);
    // At 0.45 the point is halfway from the head at y 300 to y 14, at 157. It is fully opaque
    // there and no ring shows yet.
    EXPECT_DOUBLE_EQ(f.point->y(), 300 - 0.5 * (300 - 14));
    EXPECT_NEAR(f.pointOpacity, 1, 1e-12);
    EXPECT_FALSE(f.ringRadius);
    f = pulseFrame(1.15, head);
    // The ring takes over from the point; at 1.15 it is the only part drawn.
    EXPECT_FALSE(f.point);
    ASSERT_TRUE(f.ringRadius);
    EXPECT_NEAR(*f.ringRadius, 17, 1e-9);
    EXPECT_NEAR(f.ringOpacity, 0.35, 1e-9);
    // Before the start and from 1.5 on the frame is empty, so nothing of the pulse stays on the
    // canvas.
    for (double e : {-0.1, 1.5, 3.0}) {
        f = pulseFrame(e, head);
        EXPECT_FALSE(f.point || f.ringRadius) << e;
    }
}

}  // namespace
}  // namespace tarnwick::gitcanvas
