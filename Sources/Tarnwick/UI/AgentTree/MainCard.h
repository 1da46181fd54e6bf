#pragma once
// The main card of the agent tree (the pane's own agent: sprite well,
// activity chip, "MAIN AGENT", label, session and model) and the task panel
// under it (the team's tasks, one status dot each). Laid out as values and
// painted by the canvas under its zoom; inks read the current terminal
// theme. The agent sprite is a widget the canvas places on `iconCentre`.
// Main thread.

#include <optional>
#include <string>
#include <vector>

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QStringList>

#include "Tarnwick/Core/AgentTree/AgentTreeModel.h"
#include "Tarnwick/UI/AgentTree/TreeChip.h"

class QPainter;

namespace tarnwick {

struct MainCardFace {
    std::string agentLabel{};
    std::optional<std::string> sessionName{};
    std::optional<std::string> modelSummary{};
    std::string activity = "inactive";
    bool ended = false;
    // The log shown is the main agent's: the border turns blue.
    bool logShown = false;
};

// The chip of the main card: "Ended" once the session ended, else the
// activity's presentation chip.
ChipValues activityChip(const std::string& activity, bool ended);

struct TextBlock {
    QRectF rect{};
    QStringList lines{};  // as drawn
    QFont font{};
    QColor color{};
};

struct MainCardLayout {
    static constexpr double width = 320;
    static constexpr double inset = 16;
    static constexpr double wellSide = 48;
    static constexpr double iconSide = 35;
    static constexpr double gap = 14;
    static constexpr double rowSpacing = 3;
    static constexpr double cornerRadius = 12;

    QSizeF size{};
    QRectF well{};
    QPointF iconCentre{};
    TreeChip chip{};
    QPointF chipOrigin{};
    TextBlock kicker{}, label{};
    std::optional<TextBlock> session{}, model{};
};

MainCardLayout mainCardLayout(const MainCardFace& face);
// The card at the origin; `clock` is the chip dot's reference seconds.
void paintMainCard(QPainter& painter, const MainCardFace& face, const MainCardLayout& layout, double clock);

struct TodoPanelLayout {
    static constexpr double width = 320;
    static constexpr double inset = 16;
    static constexpr double rowSpacing = 10;
    static constexpr double dotSide = 14;
    static constexpr double dotGap = 9;

    struct Row {
        std::string status{};
        QPointF dotCentre{};
        TextBlock text{};
    };
    QSizeF size{};
    TextBlock header{};
    TextBlock counter{};
    std::vector<Row> rows{};
};

// "done/total".
std::string todoCounter(const std::vector<AgentTreeModel::Todo>& todos);
// Nothing for an empty list: the panel takes no space.
std::optional<TodoPanelLayout> todoPanelLayout(const std::vector<AgentTreeModel::Todo>& todos);
void paintTodoPanel(QPainter& painter, const TodoPanelLayout& layout, double clock);
// "completed": green disc with a check; "in_progress": blue ring with a
// pulsing dot; anything else: a grey ring.
void paintTodoDot(QPainter& painter, const std::string& status, QPointF centre, double clock);
// The cap height of the task text, computed once.
double todoCapHeight();

}  // namespace tarnwick
