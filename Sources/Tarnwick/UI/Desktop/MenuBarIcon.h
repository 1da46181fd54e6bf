#pragma once
// The application's small glyph, a terminal window with a prompt, drawn from
// vector paths at any size: the tray shows it tinted like the panel's text,
// the notch companion gets it black on transparent. Main thread.

#include <QColor>
#include <QIcon>
#include <QImage>

class QPainter;

namespace tarnwick::MenuBarIcon {

// Paints the glyph into a `pointSize` square at the painter's origin; false
// (nothing drawn) without an active painter.
bool draw(QPainter* painter, double pointSize, const QColor& color = Qt::black);
// The glyph on a transparent square image of `pixels`.
QImage image(int pixels, const QColor& color = Qt::black);
// 16 to 64 pixels, for panels of any height.
QIcon icon(const QColor& color);

}  // namespace tarnwick::MenuBarIcon
