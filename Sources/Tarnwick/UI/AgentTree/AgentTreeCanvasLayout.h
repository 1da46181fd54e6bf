#pragma once
// Where the agent tree canvas puts things, as pure functions of the model's
// lists and the measured card sizes: which cards stand in the right column
// and in which order (what needs the user first), which processes hang in
// further columns, where every card's rectangle lies, when the main card
// moves down, and the size of the whole. No widgets, no clock of its own:
// tests table these without a display.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <QRectF>
#include <QSizeF>

#include "Tarnwick/Core/AgentDetect/ProcessCardRecords.h"
#include "Tarnwick/Core/AgentTree/AgentTreeModel.h"
#include "Tarnwick/UI/AgentTree/TreeCards.h"

namespace tarnwick {

// What the canvas reads of the model, copied so the rules run without one.
struct TreeSnapshot {
    using Time = AgentTreeRecords::Time;
    std::vector<AgentTreeModel::Subagent> subagents{};
    std::vector<AgentTreeModel::ExternalAgentCall> externalCalls{};
    std::vector<AgentTreeModel::PeerSession> peerSessions{};
    std::vector<AgentTreeModel::ChildProc> procs{};
    AgentTreeRecords::Pulses returnPulses{};
    std::string activity = "inactive";
    bool ended = false;

    static TreeSnapshot of(const AgentTreeModel& model);
};

// One card of the right column.
struct RightItem {
    TreeCard::Kind kind = TreeCard::Kind::subagent;
    std::string id{};
    // "sub-", "ext-", "peer-" or "proc-" followed by the id.
    std::string key{};
    bool operator==(const RightItem&) const = default;
};

namespace canvas {

inline constexpr double inset = 20;
inline constexpr double columnGap = 200;
inline constexpr double mainWidth = 320;
inline constexpr double mainStackGap = 16;
inline constexpr double cardGap = 12;
inline constexpr double emptyTopInset = 30;
// A card whose result came back this recently stays on stage.
inline constexpr std::chrono::milliseconds onStageWindow{2500};

// Lower sorts first: 0 needs the user, 1 works, 2 waits, 3 anything else.
int attentionRank(const std::optional<std::string>& state);

// Process card key → the card it hangs below.
ProcessTree processTree(const TreeSnapshot& tree);
// The processes that hang off the main card, in the model's order.
std::vector<AgentTreeModel::ChildProc> mainProcs(const TreeSnapshot& tree, const ProcessTree& owners);
// The right column in display order: on stage first, then by rank, later
// start first, then by key.
std::vector<RightItem> rightItems(const TreeSnapshot& tree, AgentTreeRecords::Time now);
// The process columns right of the right column, nearest first.
std::vector<std::vector<AgentTreeModel::ChildProc>> processColumns(const TreeSnapshot& tree,
                                                                   const std::vector<RightItem>& right);

// The main card's top inset: set once, when both heights are known, to
// centre the main card against the right column; kept afterwards.
std::optional<double> settleMainPad(std::optional<double> pad, double mainH, double rightH);

struct SizedCard {
    std::string key{};
    QSizeF size{};
};

struct LayoutInput {
    QSizeF main{};
    // The task panel; none when there are no tasks.
    std::optional<QSizeF> todo{};
    std::vector<SizedCard> right{};
    std::vector<std::vector<SizedCard>> procColumns{};
    std::optional<double> mainTopPad{};
    // The empty column's text, shown when `right` is empty.
    QSizeF emptyText{};
};

struct PlacedCard {
    std::string key{};
    QRectF rect{};
    // 0 the main column, 1 the right column, 2… the process columns.
    int column = 0;
};

struct Layout {
    // "main" first, then the right column and the process columns in order.
    std::vector<PlacedCard> cards{};
    std::optional<QRectF> todo{};
    std::optional<QRectF> emptyText{};
    // The right column's height (its measurement for settleMainPad).
    double rightHeight = 0;
    // Insets included, zoom not applied.
    QSizeF size{};

    const PlacedCard* find(const std::string& key) const;
};

Layout layOut(const LayoutInput& input);

}  // namespace canvas
}  // namespace tarnwick
