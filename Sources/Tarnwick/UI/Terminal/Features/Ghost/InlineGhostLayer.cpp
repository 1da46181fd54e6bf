/*
 * Lays one line of suggestion text out on the terminal's cell grid and paints it in a widget that
 * lets mouse events through and has no background of its own. setLine measures once and stores the
 * characters with their pen positions; paintEvent only replays them, so a new text, font or cell
 * size takes effect through another setLine. The widget starts hidden, and setLine sizes it
 * without showing it: that is left to the owner.
 */
#include "Tarnwick/UI/Terminal/Features/Ghost/InlineGhostLayer.h"

#include <cmath>

#include <QFontMetricsF>
#include <QPainter>

#include "Tarnwick/Core/Suggest/GhostText.h"

namespace tarnwick {

InlineGhostLayer::InlineGhostLayer(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    hide();
}

void InlineGhostLayer::setLine(const QString& text, const QFont& font, const QColor& color, double cellWidth,
                               double cellHeight, bool clearFirst) {
    text_ = text;
    font_ = font;
    color_ = color;
    cellHeight_ = cellHeight;
    clearFirst_ = clearFirst;
    characters_.clear();
    std::vector<double> widths;
    std::vector<int> spans;
    const QFontMetricsF metrics(font);
    for (const std::string& c : GhostText::characters(text.toStdString())) {
        const QString character = QString::fromStdString(c);
        characters_.push_back(character);
        widths.push_back(metrics.horizontalAdvance(character));
        spans.push_back(GhostText::isWide(c) ? 2 : 1);
    }
    positions_ = GhostText::cellPositions(widths, spans, cellWidth);
    const double height = cellHeight > 0 ? cellHeight : metrics.height();
    resize(static_cast<int>(std::ceil(positions_.back())), static_cast<int>(std::ceil(height)));
    update();
}

void InlineGhostLayer::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(font_);
    painter.setPen(color_);
    const QFontMetricsF metrics(font_);
    // The baseline sits where the terminal puts it: the font's ascent below
    // the cell's top, with the cell's extra height shared above and below.
    const double extra = std::max(0.0, height() - metrics.height());
    const double baseline = extra / 2 + metrics.ascent();
    for (std::size_t i = 0; i < characters_.size(); ++i) {
        // Only the drawing is skipped: the character keeps its place in positions_, so the second
        // one still lands in its own cell.
        if (i == 0 && clearFirst_) continue;
        painter.drawText(QPointF(positions_[i], baseline), characters_[i]);
    }
}

}  // namespace tarnwick
