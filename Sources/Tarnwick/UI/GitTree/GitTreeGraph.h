#pragma once
// The commit graph under the cards: edges as cubic curves that leave a
// child straight down and enter the parent straight from above, the dashed
// working-tree line and node, the commit nodes (agent commits in blue), and
// the green pulse that runs up from HEAD after a push. `graphScene` places
// everything; the paint functions draw it in layer order (edges, pulse,
// nodes). Main thread for painting.

#include <optional>
#include <string>
#include <vector>

#include <QPointF>

#include "Tarnwick/UI/GitTree/GitTreeGeometry.h"

class QPainter;

namespace tarnwick::gitcanvas {

struct EdgeCurve {
    QPointF from, c1, c2, to;
    bool operator==(const EdgeCurve&) const = default;
};

struct GraphNode {
    QPointF centre;
    bool agent = false;
};

struct GraphScene {
    std::vector<EdgeCurve> edges;
    std::vector<GraphNode> nodes;
    // The working-tree node and the top of its line (the line ends at the
    // first commit's node).
    std::optional<QPointF> wipNode;
    std::optional<QPointF> wipLineEnd;
    std::optional<QPointF> head;
};

GraphScene graphScene(const Snapshot& s, const Metrics& m, const std::vector<gittree::Edge>& edges,
                      const std::string& headSha);

// The pulse `elapsed` seconds after a push: a point rising from HEAD to
// y 14 for 0.9 s, then a widening ring for 0.5 s; nothing before or after.
struct PulseFrame {
    std::optional<QPointF> point;
    double pointOpacity = 0;
    std::optional<double> ringRadius;
    double ringOpacity = 0;
};
inline constexpr double pulseRise = 0.9;
inline constexpr double pulseRing = 0.5;
// The canvas animates the pulse for this long after a push, at most 30 frames
// a second.
inline constexpr double pulseWindow = 2.0;
inline constexpr double pulseFps = 30;
PulseFrame pulseFrame(double elapsed, QPointF head);

void paintEdges(QPainter& painter, const GraphScene& scene);
void paintPulse(QPainter& painter, const PulseFrame& frame, QPointF head);
void paintNodes(QPainter& painter, const GraphScene& scene);

}  // namespace tarnwick::gitcanvas
