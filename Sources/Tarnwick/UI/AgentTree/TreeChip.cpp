/*
 * Measures and paints the status capsule, and maps activity words to its text, colours and mark.
 * treeChip must run first, because paint relies on the size, mark width and text width it stores
 * and does not measure again. Both use the same font and the same padding constants, which is what
 * makes the text fit the capsule exactly.
 */
#include "Tarnwick/UI/AgentTree/TreeChip.h"

#include <algorithm>

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include "Tarnwick/Core/Strings/L10n.h"
#include "Tarnwick/UI/AgentTree/LucideIcon.h"
#include "Tarnwick/UI/AgentTree/TreeAnimations.h"
#include "Tarnwick/UI/AgentTree/TreeStyle.h"

namespace tarnwick {

std::string_view chipKindName(ChipKind kind) {
    switch (kind) {
        case ChipKind::dot: return "dot";
        case ChipKind::check: return "check";
        case ChipKind::plain: return "plain";
    }
    return "plain";
}

QColor TreeChip::textColor(const QColor& color) { return TreeStyle::mixOklab(color, QColor(255, 255, 255), 0.4); }

// Width is mark, gap and text plus padding on both sides: a check chip with text 30 wide takes 10
// + 5 + 30 + 18 = 63, a plain one 48. Height follows the taller of text and mark, so a 14 high
// font gives 14 + 5 = 19.
TreeChip treeChip(const ChipValues& values) {
    TreeChip chip;
    chip.values = values;
    const QFont font = TreeStyle::font(TreeChip::textPixels, QFont::DemiBold);
    const QFontMetricsF metrics(font);
    chip.textWidth = metrics.horizontalAdvance(QString::fromStdString(values.text));
    double markHeight = 0;
    if (values.kind == ChipKind::dot) markHeight = chip.markWidth = TreeChip::dotSize;
    if (values.kind == ChipKind::check) markHeight = chip.markWidth = TreeChip::checkSize;
    const double inner = chip.markWidth > 0 ? chip.markWidth + TreeChip::spacing + chip.textWidth : chip.textWidth;
    chip.size = QSizeF(inner + 2 * TreeChip::padX, std::max(metrics.height(), markHeight) + 2 * TreeChip::padY);
    return chip;
}

void TreeChip::paint(QPainter& painter, QPointF origin, double clock) const {
    // The caller goes on using this painter for the rest of the card, so pen, font and render hint
    // are put back at the end.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box(origin, size);
    QPainterPath capsule;
    // A radius of half the height rounds the ends into full semicircles.
    capsule.addRoundedRect(box, size.height() / 2, size.height() / 2);
    painter.fillPath(capsule, values.bg);
    double x = origin.x() + padX;
    const double midY = box.center().y();
    if (values.kind == ChipKind::dot) {
        PulsingDot{values.color, dotSize}.paint(painter, QPointF(x + dotSize / 2, midY), clock);
    } else if (values.kind == ChipKind::check) {
        LucideIcon{LucideIcon::Glyph::check, checkSize, values.color}.paint(painter, QPointF(x + checkSize / 2, midY));
    }
    // Steps past the mark and its gap; a plain chip has no mark, so its text starts right at the
    // padding. With origin 0 a dot chip starts its text at 9 + 6 + 5 = 20.
    if (markWidth > 0) x += markWidth + spacing;
    painter.setFont(TreeStyle::font(textPixels, QFont::DemiBold));
    painter.setPen(textColor(values.color));
    // The extra pixel of width keeps rounding from clipping the last letter.
    painter.drawText(QRectF(x, box.top(), textWidth + 1, box.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     QString::fromStdString(values.text));
    painter.restore();
}

// Words are matched exactly and in lower case. The kind chosen here also drives animation: a dot
// makes TreeCardView keep its ticker running, while check and plain chips stand still.
ChipValues presentationChip(const std::optional<std::string>& activity) {
    using namespace TreeStyle;
    // The background is the chip's own colour at low opacity, so one colour sets both.
    auto chip = [](const char* key, const QColor& color, double bgAlpha, ChipKind kind) {
        return ChipValues{L10n::shared().string(key), color, withAlpha(color, bgAlpha), kind};
    };
    const std::string word = activity.value_or("");
    if (activity) {
        if (word == "thinking") return chip("tree.thinking", purple(), 0.16, ChipKind::dot);
        if (word == "running") return chip("tree.running", blue(), 0.16, ChipKind::dot);
        if (word == "stalled") return chip("tree.stalled", orange(), 0.15, ChipKind::dot);
        if (word == "peerwait") return chip("tree.peerwait", peerwait(), 0.16, ChipKind::dot);
        if (word == "approval") return chip("tree.approval", orange(), 0.15, ChipKind::dot);
        if (word == "input") return chip("tree.input", cyan(), 0.14, ChipKind::plain);
        if (word == "failed") return chip("tree.failed", red(), 0.15, ChipKind::plain);
        if (word == "done") return chip("tree.done", green(), 0.15, ChipKind::check);
    }
    // "background", "inactive", absent and unknown words all wait.
    return ChipValues{L10n::shared().string("tree.waiting"), ink(0.55, 0.62), ink(0.1, 0.1), ChipKind::plain};
}

}  // namespace tarnwick
