/*
 * Draws the glyph as two stroked paths in a fixed grid that the painter's scale maps to the wanted
 * size. The image and the icon both go through draw, so all sizes share one geometry.
 */
#include "Tarnwick/UI/Desktop/MenuBarIcon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace tarnwick::MenuBarIcon {

namespace {

// Drawn in a 20 × 20 grid; 1.3807 is a 2.5 corner radius times the circle
// constant 0.5523.
constexpr double grid = 20;
constexpr double k = 1.3807;

// Runs clockwise from the top left. Each corner is one cubic whose control points lie k beyond the
// straight edges: the top right goes from (15.5, 3.5) by (16.8807, 3.5) and (18, 4.6193) to (18,
// 6).
QPainterPath frame() {
    QPainterPath p;
    p.moveTo(4.5, 3.5);
    p.lineTo(15.5, 3.5);
    p.cubicTo(15.5 + k, 3.5, 18, 6 - k, 18, 6);
    p.lineTo(18, 14);
    p.cubicTo(18, 14 + k, 15.5 + k, 16.5, 15.5, 16.5);
    p.lineTo(4.5, 16.5);
    p.cubicTo(4.5 - k, 16.5, 2, 14 + k, 2, 14);
    p.lineTo(2, 6);
    p.cubicTo(2, 6 - k, 4.5 - k, 3.5, 4.5, 3.5);
    p.closeSubpath();
    return p;
}

QPainterPath prompt() {
    QPainterPath p;
    p.moveTo(5.5, 7.5);
    p.lineTo(8.25, 10);
    p.lineTo(5.5, 12.5);
    p.moveTo(11, 12.5);
    p.lineTo(14.5, 12.5);
    return p;
}

}  // namespace

bool draw(QPainter* painter, double pointSize, const QColor& color) {
    if (!painter || !painter->isActive()) return false;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->scale(pointSize / grid, pointSize / grid);
    // The pen width is in grid units and scales with the glyph: 1.5 becomes 1.2 pixels at size 16
    // and 3.6 at 48.
    painter->setPen(QPen(color, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter->setBrush(Qt::NoBrush);
    painter->drawPath(frame());
    painter->drawPath(prompt());
    painter->restore();
    return true;
}

QImage image(int pixels, const QColor& color) {
    QImage out(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it must be cleared before painting over it.
    out.fill(Qt::transparent);
    QPainter painter(&out);
    draw(&painter, pixels, color);
    return out;
}

QIcon icon(const QColor& color) {
    QIcon out;
    for (int size : {16, 22, 24, 32, 48, 64}) out.addPixmap(QPixmap::fromImage(image(size, color)));
    return out;
}

}  // namespace tarnwick::MenuBarIcon
