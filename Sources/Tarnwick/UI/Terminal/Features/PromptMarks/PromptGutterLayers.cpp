/*
 * Paints bars and chips on two see-through child widgets stretched over their parent. Each setter
 * stores its whole new list, then sizes, shows, raises and repaints the widget, or hides it when
 * the list is empty. The paint handlers draw straight from the stored list, so nothing changes on
 * screen until a setter is called again, not even after the parent is resized.
 */
#include "Tarnwick/UI/Terminal/Features/PromptMarks/PromptGutterLayers.h"

#include <QFontDatabase>
#include <QPainter>
#include <QPainterPath>

namespace tarnwick {

namespace {

void overlayWidget(QWidget& widget) {
    widget.setAttribute(Qt::WA_TransparentForMouseEvents);
    widget.setAttribute(Qt::WA_NoSystemBackground);
    widget.setAttribute(Qt::WA_TranslucentBackground);
    widget.hide();
}

// Shown over the whole view, above its other children, while it has
// something to paint; hidden otherwise.
void coverParent(QWidget& widget, bool shown) {
    if (!shown) {
        widget.hide();
        return;
    }
    // A child widget does not follow its parent's size, so the geometry is taken afresh on each
    // call.
    if (widget.parentWidget()) widget.setGeometry(widget.parentWidget()->rect());
    widget.show();
    widget.raise();
    widget.update();
}

}  // namespace

FailureGutterLayer::FailureGutterLayer(QWidget* parent) : QWidget(parent) { overlayWidget(*this); }

void FailureGutterLayer::setBars(std::vector<QRectF> bars, QColor color) {
    bars_ = std::move(bars);
    color_ = color;
    coverParent(*this, !bars_.empty());
}

void FailureGutterLayer::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QPainterPath path;
    // The path keeps its default odd-even fill, which leaves a spot covered by two bars unpainted,
    // so the bars passed in must not overlap.
    for (const QRectF& bar : bars_) path.addRect(bar);
    painter.fillPath(path, color_);
}

DurationChipHost::DurationChipHost(QWidget* parent) : QWidget(parent) { overlayWidget(*this); }

QFont DurationChipHost::chipFont() {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(9);
    font.setWeight(QFont::Medium);
    return font;
}

void DurationChipHost::setChips(std::vector<Chip> chips, QFont font) {
    chips_ = std::move(chips);
    font_ = std::move(font);
    coverParent(*this, !chips_.empty());
}

void DurationChipHost::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setFont(font_);
    for (const Chip& chip : chips_) {
        // Half the height rounds the ends fully: a chip 14 high gets a radius of 7.
        const double radius = chip.rect.height() / 2;
        painter.setPen(Qt::NoPen);
        painter.setBrush(chip.background);
        painter.drawRoundedRect(chip.rect, radius, radius);
        painter.setPen(chip.textColor);
        painter.drawText(chip.rect, Qt::AlignCenter, chip.text);
    }
}

}  // namespace tarnwick
