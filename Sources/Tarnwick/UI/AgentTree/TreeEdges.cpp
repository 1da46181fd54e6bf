/*
 * Turns a tree snapshot and the cards' rectangles into curves, labels and moving dots, then paints
 * them in two layers. Edges, labels and flow sets are tied together only by string keys, so the
 * prefixes written here ("sub-", "ext-", "peer-", "proc-") must match the keys of the anchors map.
 * The geometry and timing functions keep no state: the caller passes the clock in, and the same
 * edge list serves the still and the moving painter. The moving layer paints no background of its
 * own, so the still one has to be painted first.
 */
#include "Tarnwick/UI/AgentTree/TreeEdges.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <numbers>

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include "Tarnwick/Core/Appearance/ThemeStore.h"
#include "Tarnwick/UI/AgentTree/TreeAnimations.h"
#include "Tarnwick/UI/AgentTree/TreeStyle.h"

namespace tarnwick {

// Bernstein form of the cubic: the four weights sum to 1, so the point stays within the hull of
// the control points. At t = 0.5 they are 1/8, 3/8, 3/8 and 1/8.
QPointF TreeEdge::at(double t) const {
    const double u = 1 - t;
    return u * u * u * from + 3 * t * u * u * c1 + 3 * t * t * u * c2 + t * t * t * to;
}

namespace edges {

std::string_view flowName(Flow flow) {
    switch (flow) {
        case Flow::running: return "running";
        case Flow::serving: return "serving";
        case Flow::none: break;
    }
    return "none";
}

namespace {
// Changes ASCII letters only, so the bytes of multi-byte UTF-8 characters pass through intact.
// labelColor compares against upper-case names and relies on this.
std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}
}  // namespace

std::map<std::string, std::string> edgeLabels(const TreeSnapshot& tree) {
    std::map<std::string, std::string> out;
    for (const auto& s : tree.subagents) out["sub-" + s.id] = "TASK";
    for (const auto& e : tree.externalCalls) out["ext-" + e.id] = upper(e.agent);
    for (const auto& p : tree.peerSessions) out["peer-" + p.id] = "SESSION";
    for (const auto& p : tree.procs) {
        std::string label;
        // An agent takes precedence over the process kind: a shell that hosts one is labelled with
        // the agent's name, not "BASH".
        if (p.agent) {
            label = upper(std::string(agentKindName(p.agent->kind)));
        } else {
            switch (p.kind) {
                case ProcKind::shell: label = "BASH"; break;
                case ProcKind::mcp: label = "MCP"; break;
                case ProcKind::lsp: label = "LSP"; break;
                case ProcKind::other: label = "PROC"; break;
            }
        }
        out["proc-" + p.id] = label;
    }
    return out;
}

std::set<std::string> runningEdgeKeys(const TreeSnapshot& tree) {
    std::set<std::string> out;
    for (const auto& s : tree.subagents)
        if (s.running) out.insert("sub-" + s.id);
    for (const auto& e : tree.externalCalls)
        if (!e.endedAt) out.insert("ext-" + e.id);
    for (const auto& p : tree.procs)
        if (!p.ended && (p.kind == ProcKind::shell || p.agent)) out.insert("proc-" + p.id);
    return out;
}

std::set<std::string> servingEdgeKeys(const TreeSnapshot& tree) {
    std::set<std::string> out;
    const std::string& a = tree.activity;
    if (a != "running" && a != "thinking" && a != "stalled") return out;
    for (const auto& p : tree.procs)
        if (!p.ended && (p.kind == ProcKind::mcp || p.kind == ProcKind::lsp)) out.insert("proc-" + p.id);
    return out;
}

Flow flowOf(const std::string& key, const std::set<std::string>& running, const std::set<std::string>& serving) {
    // Running is tested first because a key can be in both sets: a live MCP process with an agent
    // is put in each. It then counts as running.
    if (running.contains(key)) return Flow::running;
    if (serving.contains(key)) return Flow::serving;
    return Flow::none;
}

std::vector<TreeEdge> treeEdges(const std::map<std::string, QRectF>& anchors,
                                const std::map<std::string, std::string>& owners) {
    std::vector<TreeEdge> out;
    auto main = anchors.find("main");
    if (main == anchors.end()) return out;
    for (const auto& [key, card] : anchors) {
        if (key == "main") continue;
        QRectF source = main->second;
        // An owner that has no anchor of its own leaves the source at the main card, so the edge
        // is still drawn.
        if (auto owner = owners.find(key); owner != owners.end())
            if (auto it = anchors.find(owner->second); it != anchors.end()) source = it->second;
        TreeEdge e;
        e.key = key;
        e.from = QPointF(source.right(), source.center().y());
        e.to = QPointF(card.left(), card.center().y());
        // Both control points land on the horizontal midpoint, which makes the curve leave and
        // arrive level. From (100, 50) to (200, 90), h is 50 and the controls are (150, 50) and
        // (150, 90).
        const double h = (e.to.x() - e.from.x()) * 0.5;
        e.c1 = QPointF(e.from.x() + h, e.from.y());
        e.c2 = QPointF(e.to.x() - h, e.to.y());
        out.push_back(std::move(e));
    }
    return out;
}

double flowOffset(const std::string& key) {
    // The signed cast can give a negative hash. Taking the remainder before abs keeps the value
    // within -99 to 99, so abs cannot overflow; -37 gives 0.37. The result is at most 0.99.
    const auto h = static_cast<long long>(std::hash<std::string>{}(key));
    return std::abs(h % 100) / 100.0;
}

double flowPhase(const std::string& key, double now) {
    // The whole part is dropped so the dot starts over at the source. With now = 2 and an offset
    // of 0.30, v is 1.35 and the phase 0.35.
    const double v = now * flowSpeed + flowOffset(key);
    return v - std::floor(v);
}

std::optional<PulseDot> returnPulse(double at, double now) {
    // The pulse lasts one second and runs from the card back to the source. At e = 0.25 it is at t
    // = 0.75 with a level of about 0.71; a start in the future gives nothing.
    const double e = now - at;
    if (e < 0 || e >= 1) return std::nullopt;
    return PulseDot{1 - e, std::sin(e * std::numbers::pi)};
}

QColor labelColor(const std::string& label) {
    if (label == "TASK") return QColor(106, 174, 252);
    if (label == "MCP" || label == "GEMINI") return QColor(87, 200, 220);
    if (label == "CODEX") return TreeStyle::green();
    return TreeStyle::ink(0.38, 0.4);
}

bool moving(const std::set<std::string>& running, const std::set<std::string>& serving,
            const AgentTreeRecords::Pulses& pulses, bool ended) {
    // Has to agree with paintMoving, which also draws nothing once the tree has ended. A pulse
    // entry counts here whatever its age.
    return !ended && !(running.empty() && serving.empty() && pulses.empty());
}

namespace {
QColor curveColor(bool ended) {
    if (ended) return TreeStyle::ink(0.104, 0.08);
    return TreeStyle::light() ? QColor(198, 198, 203) : QColor(255, 255, 255, 41);
}

void dot(QPainter& painter, QPointF at, double diameter, QColor color, double alpha) {
    // The clamp keeps the alpha in the range QColor accepts.
    color.setAlphaF(static_cast<float>(std::clamp(alpha, 0.0, 1.0)));
    painter.setBrush(color);
    painter.drawEllipse(at, diameter / 2, diameter / 2);
}
}  // namespace

void paintStill(QPainter& painter, const std::vector<TreeEdge>& list, const std::map<std::string, std::string>& labels,
                bool ended, const QColor& background) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const bool light = TreeStyle::light();
    const QColor port = light ? QColor(198, 198, 203) : QColor(255, 255, 255, 41);
    const QFont font = TreeStyle::font(9, QFont::Medium, true, 0.8);
    const QFontMetricsF metrics(font);
    const UIPalette palette{light, 0};
    const QColor pillFill = QColor::fromRgb(palette.accentSoftFill());
    for (const TreeEdge& e : list) {
        QPainterPath curve(e.from);
        curve.cubicTo(e.c1, e.c2, e.to);
        // The port and the pill of the previous edge left a brush set; without this reset the open
        // curve would be filled.
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(curveColor(ended), 1.5));
        painter.drawPath(curve);
        painter.setPen(QPen(port, 1));
        // Filling the port with the canvas colour hides the end of the curve beneath it, so the
        // curve must be drawn first.
        painter.setBrush(background);
        painter.drawEllipse(e.to, 4, 4);
        auto label = labels.find(e.key);
        if (label == labels.end()) continue;
        const QString text = QString::fromStdString(label->second);
        const QRectF box = metrics.boundingRect(QRectF(0, 0, 120, 24), Qt::AlignCenter, text);
        const double w = box.width(), h = box.height();
        const QPointF p = e.at(labelAt);
        // Text of 30 by 12 gets a pill of 48 by 17 centred on the label point. The opaque order
        // matters too: curve, pill, then text.
        const QRectF pill(p.x() - w / 2 - 9, p.y() - h / 2 - 2.5, w + 18, h + 5);
        painter.setBrush(pillFill);
        painter.setPen(QPen(TreeStyle::ink(0.1, 0.1), 1));
        painter.drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);
        painter.setFont(font);
        painter.setPen(TreeStyle::onLight(labelColor(label->second)));
        painter.drawText(QRectF(p.x() - w / 2, p.y() - h / 2, w, h), Qt::AlignCenter, text);
    }
    painter.restore();
}

void paintMoving(QPainter& painter, const std::vector<TreeEdge>& list, const std::set<std::string>& running,
                 const std::set<std::string>& serving, const AgentTreeRecords::Pulses& pulses, bool ended, double now) {
    if (ended) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    for (const TreeEdge& e : list) {
        const Flow flow = flowOf(e.key, running, serving);
        if (flow != Flow::none) {
            const QColor color = flow == Flow::running ? TreeStyle::blue() : TreeStyle::cyan();
            const double p = flowPhase(e.key, now);
            // Brightness is zero at both ends of the edge, so the jump from phase 1 back to 0 is
            // not seen.
            const double b = std::sin(p * std::numbers::pi);
            dot(painter, e.at(p), 12, color, b * 0.2);
            dot(painter, e.at(p), 6, color, b * 0.9);
        }
        // Pulses are looked up apart from the flow, so an edge can show both, and one without any
        // flow can still pulse.
        if (auto it = pulses.find(e.key); it != pulses.end()) {
            if (auto pulse = returnPulse(PulsingDot::referenceSeconds(it->second), now)) {
                dot(painter, e.at(pulse->t), 16, TreeStyle::green(), pulse->level * 0.25);
                dot(painter, e.at(pulse->t), 8, TreeStyle::green(), pulse->level);
            }
        }
    }
    painter.restore();
}

}  // namespace edges
}  // namespace tarnwick
