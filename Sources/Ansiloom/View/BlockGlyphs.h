#pragma once
// Block elements (U+2580-U+259F) as rectangles in eighths of a cell, and the
// box-drawing and powerline glyphs (U+2500-U+257F, U+E0B0-U+E0B7) drawn as
// lines, so that they join seamlessly across cells whatever the font.

#include <QColor>
#include <QPainter>
#include <QRectF>

#include <span>

#include "Ansiloom/View/ViewTypes.h"

namespace ansiloom::view {

// The rectangles of a block element; empty for any other code point.
std::span<const BlockElementRect> blockElementRects(char32_t codePoint);
bool isBlockElement(char32_t codePoint);
bool isBoxDrawing(char32_t codePoint);

// Draws one box-drawing or powerline glyph into `cell` in `color`; a code
// point it does not know draws nothing. `thickness` is the light line width
// in device pixels; `scale` device pixels per point.
void drawBoxDrawing(QPainter& painter, char32_t codePoint, const QRectF& cell, double scale, const QColor& color,
                    int thickness);

}  // namespace ansiloom::view
