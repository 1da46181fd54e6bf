// The cursor as draw records: a block (with the character under it in the
// caret text colour), an underline or a bar, in the caret colour.

#include <QFontMetricsF>

#include <algorithm>
#include <cmath>

#include "Ansiloom/Render/TerminalRenderer.h"

namespace ansiloom::render {

namespace {

// Two triangles, six vertices, sharing the diagonal from lower right to upper left. Texture
// coordinates stay zero because these vertices are drawn as plain colour.
void appendRect(std::vector<ColorVertex>& out, double x0, double y0, double x1, double y1, Float4 c) {
    auto v = [&](double x, double y) {
        return ColorVertex{{static_cast<float>(x), static_cast<float>(y)}, {}, c};
    };
    out.insert(out.end(), {v(x0, y0), v(x1, y0), v(x0, y1), v(x1, y0), v(x1, y1), v(x0, y1)});
}

bool blinks(CursorStyle s) {
    return s == CursorStyle::blinkBlock || s == CursorStyle::blinkUnderline || s == CursorStyle::blinkBar;
}

}  // namespace

CursorDrawData TerminalRenderer::buildCursorDrawData(double scale, double cellWidth, double cellHeight, double yOffset,
                                                     int yDisp, int firstRow, int lastRow) {
    CursorDrawData out;
    if (!currentFrame_ || currentFrame_->cursorHidden) return out;
    if (source_.imeComposing()) return out;
    const FrameInput& f = *currentFrame_;
    const int row = f.cursorAbsRow, x = f.snapshot.cursor.x;
    // The cursor row is absolute, so it can lie outside the rows being drawn or past the end of
    // the buffer; either way there is no cursor to draw.
    if (row < firstRow || row > lastRow || row < 0 || row >= f.linesCount) return out;
    if (x < 0 || x >= f.snapshot.geometry.cols || !f.cursorCell) return out;
    // Steady styles ignore the blink phase.
    if (blinks(f.cursorStyle) && !cursorBlinkOn) return out;
    // A cell of width 0 still gets a cursor one column wide.
    const int w = std::max<int>(f.cursorCell->width, 1);
    // Rows in any mode but single draw each column twice as wide, so both the cursor's position
    // and its width are multiplied by this.
    const int J = f.cursorLineRenderMode == BufferLine::RenderLineMode::single ? 1 : 2;
    const int v = row - yDisp;
    if (!source_.hasCaret()) return out;
    if (source_.caretTracksFocus() && !source_.isFocused()) return out;

    const double H = source_.boundsSize().height();
    // Rows count down from the top while y grows upward from the bottom. With a height of 400 and
    // cells of 20, screen row 0 has its lower edge at 380. The value is unscaled; `scale` is
    // applied where it is used.
    const double bottom = H - cellHeight * (v + 1);
    const double x0 = scale * cellWidth * x * J, x1 = x0 + scale * cellWidth * J * w;
    const double y0 = scale * bottom, y1 = y0 + scale * cellHeight;
    const Float4 c = colorToSIMD(source_.caretColor());
    // Two units thick at the current scale, but never thinner than one drawable pixel.
    const double t = std::max(2 * scale, 1.0);
    switch (f.cursorStyle) {
        case CursorStyle::blinkUnderline:
        // y0 is the lower edge of the cell, so the line grows upward from the bottom and stays
        // inside the cell.
        case CursorStyle::steadyUnderline: appendRect(out.colorVertices, x0, y0, x1, y0 + t, c); return out;
        case CursorStyle::blinkBar:
        case CursorStyle::steadyBar: appendRect(out.colorVertices, x0, y0, x0 + t, y1, c); return out;
        default: break;
    }
    appendRect(out.colorVertices, x0, y0, x1, y1, c);

    // The character under the block, clipped to the cursor cell.
    const std::u32string& text = f.cursorCell->character;
    // A blank cell needs only the block.
    if (text.empty() || text == U" ") return out;
    const Float4 textColor = colorToSIMD(source_.caretTextColor().value_or(source_.nativeForegroundColor()));
    CellAttributes attributes;
    auto font = scaledFont(source_.fontFor(attributes), scale);
    const QString s = QString::fromStdU32String(text);
    FontOpener opener = [this](const FontFile& file, double size) { return scaledFont(file, size); };
    auto shaped = shaperCache_.shape(s, {0}, font, fonts_, opener);
    if (!shaped) return out;
    // Still unscaled, like `bottom`; gy0 multiplies it by `scale` once.
    const double baseline = std::ceil(yOffset) + bottom;
    for (const ShaperGlyphRun& gr : shaped->glyphRuns) {
        for (std::size_t k = 0; k < gr.glyphs.size(); ++k) {
            auto entry = glyphEntry(gr.font, gr.glyphs[k]);
            if (!entry || entry->width <= 0 || entry->height <= 0) continue;
            double fit = 1, dx = 0;
            // Wide characters are shrunk to fit their columns, or centred when narrower. With
            // scale 1, cells of 10 and w = 2, the slot is 20: an extent of 25 gives fit 0.8 and dx
            // 0, an extent of 16 gives fit 1 and dx 2. dx is divided by `scale` because gx0
            // multiplies it back.
            if (w >= 2) {
                const double slot = scale * cellWidth * w;
                const double extent = entry->bearingX + entry->width;
                if (extent > slot && extent > 0) fit = slot / extent;
                dx = (slot - extent * fit) / 2 / scale;
            }
            const double gx0 = entry->bearingX * fit + scale * (cellWidth * J * x + J * dx);
            const double gx1 = gx0 + entry->width * fit;
            const double gy0 = entry->bearingY * fit + scale * baseline + gr.offsetsY[k];
            const double gy1 = gy0 + entry->height * fit;
            // The glyph is cut to the block, since text in the caret text colour must not spill
            // onto neighbouring cells.
            const double cx0 = std::max(gx0, x0), cx1 = std::min(gx1, x1);
            const double cy0 = std::max(gy0, y0), cy1 = std::min(gy1, y1);
            if (cx1 <= cx0 || cy1 <= cy0) continue;
            GlyphAtlas& atlas = entry->atlasKind == GlyphAtlasKind::color ? *colorAtlas_ : *grayscaleAtlas_;
            const double side = atlas.size();
            const double u0 = entry->region.x / side, u1 = (entry->region.x + entry->region.width) / side;
            const double t0 = entry->region.y / side, t1 = (entry->region.y + entry->region.height) / side;
            // Texture coordinates follow the cut, so a clipped glyph loses its edge instead of
            // being squeezed. A glyph 10 pixels wide cut after 8 samples only the first 80% of its
            // atlas region.
            auto u = [&](double px) { return u0 + (px - gx0) / (gx1 - gx0) * (u1 - u0); };
            auto tv = [&](double py) { return t0 + (py - gy0) / (gy1 - gy0) * (t1 - t0); };
            // The fragment shader multiplies the texture by this colour; white leaves a colour
            // glyph's own colours unchanged.
            const Float4 vc = entry->isColor ? Float4{1, 1, 1, 1} : textColor;
            auto vert = [&](double px, double py) {
                return GlyphVertex{{static_cast<float>(px), static_cast<float>(py)},
                                   {static_cast<float>(u(px)), static_cast<float>(tv(py))},
                                   vc};
            };
            auto& list = entry->atlasKind == GlyphAtlasKind::color ? out.glyphVerticesColor : out.glyphVerticesGray;
            list.insert(list.end(), {vert(cx0, cy0), vert(cx1, cy0), vert(cx0, cy1), vert(cx1, cy0), vert(cx1, cy1),
                                     vert(cx0, cy1)});
        }
    }
    return out;
}

}  // namespace ansiloom::render
