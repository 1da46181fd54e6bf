/*
 * Paints a contact sheet of code-drawn glyphs, sending each code point to the block or the box
 * renderer and leaving a one-pixel grey line round every black cell.
 */
#include "FrameSheet.h"

#include <QPainter>

#include <vector>

#include "Ansiloom/Render/BoxDrawingRenderer.h"

using namespace ansiloom::render;

QImage boxGlyphSheet(QSize cell) {
    std::vector<char32_t> codePoints;
    for (char32_t c = 0x2500; c <= 0x259F; ++c) codePoints.push_back(c);
    for (char32_t c = 0xE0B0; c <= 0xE0B7; ++c) codePoints.push_back(c);
    constexpr int perRow = 16;
    // One pixel of gap between cells so each glyph's extent is visible.
    const int pitchX = cell.width() + 1, pitchY = cell.height() + 1;
    // Rounds up so that a part-filled last row gets its space: 168 code points give (168 + 15) /
    // 16 = 11 rows, and a 10x20 cell then makes a sheet of 177 by 232 pixels.
    const int rows = (static_cast<int>(codePoints.size()) + perRow - 1) / perRow;
    QImage sheet(perRow * pitchX + 1, rows * pitchY + 1, QImage::Format_ARGB32_Premultiplied);
    sheet.fill(QColor(40, 40, 40));
    QPainter painter(&sheet);
    for (std::size_t i = 0; i < codePoints.size(); ++i) {
        const int x = 1 + static_cast<int>(i % perRow) * pitchX, y = 1 + static_cast<int>(i / perRow) * pitchY;
        painter.fillRect(QRect(x, y, cell.width(), cell.height()), Qt::black);
        const char32_t cp = codePoints[i];
        if (isBlockElement(cp))
            drawBlockElement(painter, BlockElementMapping::mapping(cp), QRectF(x, y, cell.width(), cell.height()), 1,
                             Qt::white, false);
        else
            BoxDrawingRenderer::draw(cp, painter, QPointF(x, y), QSizeF(cell), 1, Qt::white, 1);
    }
    return sheet;
}
