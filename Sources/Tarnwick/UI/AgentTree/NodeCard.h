#pragma once
// The one card frame of the agent tree: an icon tile and four lines (chip,
// kicker, title, meta) in a rounded card whose content is as wide as its
// texts ask, clamped to 302…460, with an optional dismiss button in the
// top-trailing corner. `nodeCard` lays a face out (fonts measured, texts
// tail-elided); `paintNodeCard` draws it; hit tests come from the layout.
// Agent sprites are not painted here: the host places a TreeAgentIcon on
// `iconCentre`. Main thread.

#include <optional>
#include <string>

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>

#include "Tarnwick/UI/AgentTree/CardIcon.h"
#include "Tarnwick/UI/AgentTree/TreeChip.h"

class QPainter;

namespace tarnwick {

struct CardFace {
    CardIcon icon{};
    QColor tileBackground{};
    std::string kicker{};
    std::string title{};
    bool titleMono = false;
    std::string meta{};
    ChipValues chip{};
    bool selected = false;
    bool dismissible = false;
};

struct NodeCardLayout {
    static constexpr double minContent = 302;
    static constexpr double maxContent = 460;
    static constexpr double insetX = 14;
    static constexpr double insetY = 11;
    static constexpr double tileSide = 38;
    static constexpr double tileRadius = 9;
    static constexpr double gap = 13;
    static constexpr double lineSpacing = 2.5;
    static constexpr double cornerRadius = 11;
    static constexpr double dismissInset = 6;
    static constexpr double dismissSide = 17;
    static constexpr double agentSide = 26;
    static constexpr double glyphSize = 20;

    struct Line {
        QRectF rect{};
        QString text{};  // as drawn (elided)
        QFont font{};
        QColor color{};
        bool elided = false;
    };

    QSizeF size{};
    QRectF tile{};
    QPointF iconCentre{};
    TreeChip chip{};
    QPointF chipOrigin{};
    Line kicker{}, title{}, meta{};
    std::optional<QRectF> dismiss{};

    enum class Hit { none, card, dismiss };
    Hit hit(QPointF point) const;
};

// Inks are read from the current terminal theme.
NodeCardLayout nodeCard(const CardFace& face);
// The card at the origin; `clock` is the pulsing dot's reference seconds.
void paintNodeCard(QPainter& painter, const CardFace& face, const NodeCardLayout& layout, double clock);

}  // namespace tarnwick
