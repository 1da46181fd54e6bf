/*
 * Sizes, paints and animates a small status chip that depends on the model's ended flag and the
 * palette. Each change goes through refreshChip, which rebuilds the chip, fixes the widget's size
 * and joins or leaves the shared ticker.
 */
#include "Tarnwick/UI/AgentTree/TreeHeaderBadge.h"

#include <cmath>
#include <limits>

#include <QPainter>
#include <QTimer>

#include "Tarnwick/Core/AgentTree/AgentTreeModel.h"
#include "Tarnwick/Core/Strings/L10n.h"
#include "Tarnwick/UI/AgentTree/TreeAnimations.h"
#include "Tarnwick/UI/AgentTree/TreeStyle.h"

namespace tarnwick {

// The zero timer has this widget as its context, so a refresh still queued when the badge is
// destroyed does not run.
TreeHeaderBadge::TreeHeaderBadge(AgentTreeModel& model, UIPalette palette, QWidget* parent)
    : QWidget(parent), model_(&model), palette_(palette) {
    // The model signals before it assigns `ended`.
    connect(&model, &AgentTreeModel::endedChanged, this,
            [this] { QTimer::singleShot(0, this, [this] { refreshChip(); }); });
    refreshChip();
}

// The shared ticker was given this pointer, so it has to be taken back before the widget goes.
TreeHeaderBadge::~TreeHeaderBadge() { TreeTicker::shared().drop(this); }

void TreeHeaderBadge::setPalette(UIPalette palette) {
    palette_ = palette;
    refreshChip();
}

ChipValues TreeHeaderBadge::chipFor(bool ended, bool lightPalette) {
    if (ended) {
        QColor ink = lightPalette ? QColor(0, 0, 0) : QColor(255, 255, 255);
        ink.setAlphaF(lightPalette ? 0.38f : 0.4f);
        return {L10n::shared().string("tree.ended"), ink, Qt::transparent, ChipKind::plain};
    }
    return {L10n::shared().string("tree.live"), TreeStyle::green(), Qt::transparent, ChipKind::dot};
}

void TreeHeaderBadge::refreshChip() {
    // Once the model is destroyed the QPointer is null and the chip shows the live values.
    chip_ = treeChip(chipFor(model_ && model_->ended(), palette_.isLight));
    // Rounded up so that a fractional chip size is not clipped.
    setFixedSize(static_cast<int>(std::ceil(chip_.size.width())), static_cast<int>(std::ceil(chip_.size.height())));
    if (chip_.values.kind == ChipKind::dot)
        TreeTicker::shared().want(this, PulsingDot::maxFps, std::numeric_limits<double>::infinity());
    else
        TreeTicker::shared().drop(this);
    update();
}

QSize TreeHeaderBadge::sizeHint() const { return size(); }

void TreeHeaderBadge::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    chip_.paint(painter, QPointF(0, 0), PulsingDot::referenceSeconds(std::chrono::system_clock::now()));
}

}  // namespace tarnwick
