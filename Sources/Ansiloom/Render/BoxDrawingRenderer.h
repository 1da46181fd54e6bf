#pragma once
// Box-drawing (U+2500-U+257F), block-element (U+2580-U+259F) and powerline
// (U+E0B0-U+E0B7) glyphs drawn by code, fitted to the cell on the device-pixel
// grid, so that neighbouring cells join without seams whatever the font. The
// view's QPainter path and the frame builder's cell bitmaps use the same code.

#include <QColor>
#include <QPainter>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <optional>
#include <span>

#include "Ansiloom/Render/ViewTypes.h"

namespace ansiloom::render {

// Opacity of a block element's shade.
double blockAlphaValue(BlockAlpha alpha);
// The shade of an opacity; only 1, 0.75, 0.5 and 0.25 name one.
std::optional<BlockAlpha> blockAlphaFrom(double value);

struct BlockElementMapping {
    // The rectangles of a block element; empty for any other code point.
    static std::span<const BlockElementRect> mapping(char32_t codePoint);
};

bool isBlockElement(char32_t codePoint);
bool isBoxDrawing(char32_t codePoint);
inline std::span<const BlockElementRect> blockElementRects(char32_t codePoint) {
    return BlockElementMapping::mapping(codePoint);
}

struct BoxDrawingRenderer {
    // Draws one box-drawing or powerline glyph in `color` into the cell whose
    // top-left corner is `cellOrigin` (points; the painter draws in points
    // with y down), `scale` device pixels per point, `baseThicknessPx` the
    // light line width in pixels. Other code points draw nothing. The cell
    // origin should lie on a device pixel.
    static void draw(char32_t codePoint, QPainter& painter, QPointF cellOrigin, QSizeF cellSize, double scale,
                     const QColor& color, int baseThicknessPx);
};

// Fills a block element's rectangles into `cell` (points, y down). Without
// antialiasing each rectangle is first snapped outwards to device pixels.
void drawBlockElement(QPainter& painter, std::span<const BlockElementRect> rects, const QRectF& cell, double scale,
                      const QColor& color, bool antiAlias);

}  // namespace ansiloom::render
