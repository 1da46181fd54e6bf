/*
 * Turns a snapshot and the edge list into curves and node centres, then paints them in unscaled
 * points. graphScene takes its coordinates from the geometry functions, so the nodes line up with
 * the rows. pulseFrame depends only on the elapsed time and the HEAD position, which leaves the
 * clock and the repainting to the caller. Each paint function restores the painter it was given.
 */
#include "Tarnwick/UI/GitTree/GitTreeGraph.h"

#include <cmath>

#include <QPainter>
#include <QPainterPath>

#include "Tarnwick/UI/AgentTree/TreeStyle.h"

namespace tarnwick::gitcanvas {

namespace {

// Every node has the window's dark fill, whatever the theme: it hides the
// edge ends under the ring.
const QColor nodeFill(19, 19, 23);

QColor edgeColor() { return TreeStyle::light() ? QColor(198, 198, 203) : QColor(255, 255, 255, 41); }

QPen pen(const QColor& color, double width) {
    QPen p(color, width);
    // Qt's default square cap would lengthen each dash by half a pen width at both ends and narrow
    // the gaps.
    p.setCapStyle(Qt::FlatCap);
    p.setJoinStyle(Qt::MiterJoin);
    p.setMiterLimit(10);
    return p;
}

}  // namespace

GraphScene graphScene(const Snapshot& s, const Metrics& m, const std::vector<gittree::Edge>& edges,
                      const std::string& headSha) {
    GraphScene scene;
    const double bandW = labelBandW(s);
    const auto index = rowIndex(s);
    auto centre = [&](int i) { return QPointF(laneX(bandW, m, s.commits[i].lane), rowY(s, m, i)); };
    for (const auto& e : edges) {
        auto c = index.find(e.childSha);
        auto p = index.find(e.parentSha);
        // An edge needs both ends among the loaded commits; one to a parent beyond the list is
        // dropped.
        if (c == index.end() || p == index.end()) continue;
        const QPointF a = centre(c->second), b = centre(p->second);
        const double dy = b.y() - a.y();
        // The control points stay in their own end's lane, which makes the curve vertical at both
        // ends. For rows 112 apart they lie 50.4 below the child and 50.4 above the parent; within
        // one lane the curve is a straight line.
        scene.edges.push_back({a, QPointF(a.x(), a.y() + 0.45 * dy), QPointF(b.x(), b.y() - 0.45 * dy), b});
    }
    for (std::size_t i = 0; i < s.commits.size(); ++i)
        scene.nodes.push_back({centre(static_cast<int>(i)), s.commits[i].agent});
    // The working-tree node borrows the lane of the newest commit, so without commits there is no
    // node or line.
    if (s.hasWip && !s.commits.empty()) {
        const double x = laneX(bandW, m, s.commits.front().lane);
        scene.wipNode = QPointF(x, m.topPad + m.rowH * 0.5);
        scene.wipLineEnd = QPointF(x, rowY(s, m, 0));
    }
    // Stays empty when HEAD is not among the loaded commits.
    if (auto h = index.find(headSha); h != index.end()) scene.head = centre(h->second);
    return scene;
}

PulseFrame pulseFrame(double e, QPointF head) {
    PulseFrame f;
    if (e >= 0 && e < pulseRise) {
        // Linear from HEAD up to y 14, while the sine fades the point in and out. With HEAD at y
        // 214, 0.45 s gives y 114 at full opacity.
        const double y = head.y() - (e / pulseRise) * (head.y() - 14);
        f.point = QPointF(head.x(), y);
        f.pointOpacity = std::sin(e * M_PI / pulseRise);
    } else if (e - pulseRise >= 0 && e - pulseRise < pulseRing) {
        // Falls from 1 to 0 over the ring phase; the factor 2 is 1 / pulseRing, so the two must
        // change together. Halfway, at 0.25 s, the radius is 17 and the opacity 0.35.
        const double fall = 1 - 2 * (e - pulseRise);
        f.ringRadius = 13 + 8 * (1 - fall);
        f.ringOpacity = 0.7 * fall;
    }
    return f;
}

void paintEdges(QPainter& painter, const GraphScene& scene) {
    painter.save();
    painter.setBrush(Qt::NoBrush);
    painter.setPen(pen(edgeColor(), 1.5));
    for (const auto& e : scene.edges) {
        QPainterPath path(e.from);
        path.cubicTo(e.c1, e.c2, e.to);
        painter.drawPath(path);
    }
    if (scene.wipNode && scene.wipLineEnd) {
        QPen dashed = pen(TreeStyle::withAlpha(TreeStyle::orange(), 0.45), 1.5);
        // Qt's dash lengths are in pen widths.
        dashed.setDashPattern({4 / 1.5, 4 / 1.5});
        painter.setPen(dashed);
        painter.drawLine(*scene.wipNode, *scene.wipLineEnd);
    }
    painter.restore();
}

void paintPulse(QPainter& painter, const PulseFrame& f, QPointF head) {
    painter.save();
    const QColor green = TreeStyle::green();
    if (f.point) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(TreeStyle::withAlpha(green, 0.22 * f.pointOpacity));
        painter.drawEllipse(*f.point, 8, 8);
        painter.setBrush(TreeStyle::withAlpha(green, f.pointOpacity));
        painter.drawEllipse(*f.point, 3.8, 3.8);
    }
    if (f.ringRadius) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(TreeStyle::withAlpha(green, f.ringOpacity), 1.5));
        painter.drawEllipse(head, *f.ringRadius, *f.ringRadius);
    }
    painter.restore();
}

void paintNodes(QPainter& painter, const GraphScene& scene) {
    painter.save();
    for (const auto& n : scene.nodes) {
        const QColor color = n.agent ? TreeStyle::blue() : TreeStyle::ink(0.494, 0.38);
        painter.setPen(Qt::NoPen);
        painter.setBrush(nodeFill);
        // The opaque disc goes down before the ring and the centre dot, or it would cover them.
        painter.drawEllipse(n.centre, 9, 9);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(color, 2));
        painter.drawEllipse(n.centre, 9, 9);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawEllipse(n.centre, 3.5, 3.5);
    }
    if (scene.wipNode) {
        QPen dashed = pen(TreeStyle::orange(), 2);
        // Dash lengths are multiples of the pen width: 1.5 * 2 gives 3 points on and 3 off.
        dashed.setDashPattern({3 / 2.0, 3 / 2.0});
        painter.setPen(dashed);
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(*scene.wipNode, 9, 9);
    }
    painter.restore();
}

}  // namespace tarnwick::gitcanvas
