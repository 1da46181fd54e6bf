#pragma once
// The edges of the agent tree: one cubic curve from the main card (or the
// card that owns a process) to every other card, its label pill and port,
// and the moving layer: a dot flowing along running or serving work and a
// green pulse travelling back when a result returns. The rules are pure
// functions of the model's lists and the cards' rectangles; painting reads
// the current terminal theme. Main thread.

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <QColor>
#include <QPointF>
#include <QRectF>

#include "Tarnwick/UI/AgentTree/AgentTreeCanvasLayout.h"

class QPainter;

namespace tarnwick {

struct TreeEdge {
    std::string key{};  // the card the edge leads to
    QPointF from{}, c1{}, c2{}, to{};
    // The cubic Bezier point at t (0 at `from`, 1 at `to`).
    QPointF at(double t) const;
};

namespace edges {

inline constexpr double labelAt = 0.62;
// A flowing dot crosses its edge in 1/0.525 s.
inline constexpr double flowSpeed = 0.525;
inline constexpr double maxFps = 30;

enum class Flow { none, running, serving };
std::string_view flowName(Flow flow);

// Card key → "TASK", the called agent, "SESSION" or the process's kind.
std::map<std::string, std::string> edgeLabels(const TreeSnapshot& tree);
// Running sub-agents, open calls, live shells and live processes with an agent.
std::set<std::string> runningEdgeKeys(const TreeSnapshot& tree);
// Live MCP and language servers, only while the main agent works.
std::set<std::string> servingEdgeKeys(const TreeSnapshot& tree);
Flow flowOf(const std::string& key, const std::set<std::string>& running, const std::set<std::string>& serving);

// One edge per anchored card but "main", in the map's order; a process
// whose owner is anchored starts at its owner, any other at the main card.
// Nothing without a "main" anchor.
std::vector<TreeEdge> treeEdges(const std::map<std::string, QRectF>& anchors,
                                const std::map<std::string, std::string>& owners);

// The flowing dot's place on its edge, 0…1, at `now` (seconds since
// 2001-01-01 UTC); the offset keeps keys out of step.
double flowOffset(const std::string& key);
double flowPhase(const std::string& key, double now);

// A return pulse recorded at `at`, seen at `now` (both reference seconds):
// the edge parameter and opacity while it travels back, else nothing.
struct PulseDot {
    double t = 0;
    double level = 0;
};
std::optional<PulseDot> returnPulse(double at, double now);

QColor labelColor(const std::string& label);
// The moving layer has something to draw.
bool moving(const std::set<std::string>& running, const std::set<std::string>& serving,
            const AgentTreeRecords::Pulses& pulses, bool ended);

// The curves, ports and label pills; `background` is the canvas's.
void paintStill(QPainter& painter, const std::vector<TreeEdge>& list, const std::map<std::string, std::string>& labels,
                bool ended, const QColor& background);
void paintMoving(QPainter& painter, const std::vector<TreeEdge>& list, const std::set<std::string>& running,
                 const std::set<std::string>& serving, const AgentTreeRecords::Pulses& pulses, bool ended, double now);

}  // namespace edges
}  // namespace tarnwick
