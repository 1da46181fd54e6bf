// The CPU drawing path of TerminalView: backgrounds and selection, glyphs
// drawn by code, text fitted to the cell grid, and decorations.

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRawFont>

#include <array>
#include <cmath>
#include <cstdint>
#include <optional>

#include "Ansiloom/Host/EchoTrace.h"
#include "Ansiloom/Host/RenderSnapshot.h"
#include "Ansiloom/Render/BoxDrawingRenderer.h"
#include "Ansiloom/Render/SpanningShapes.h"
#include "Ansiloom/View/GLTerminalSurface.h"
#include "Ansiloom/View/ImageDrawing.h"
#include "Ansiloom/View/TerminalView.h"

namespace ansiloom::view {

namespace {

// One character that the font itself has, as its glyph, with the glyph's
// exact ink (from its outline, y down from the baseline) and advance.
struct SingleFontGlyph {
    QRawFont raw;
    quint32 glyph = 0;
    char32_t codePoint = 0;
    QRectF ink;
    double advance = 0;
};

// Gives nothing when the text is not exactly one character, or when the font lacks it: the text
// drawing could then fall back to another font, and this outline would not be the glyph shown.
std::optional<SingleFontGlyph> singleFontGlyph(const QString& text, const QFont& font) {
    const QList<uint> codePoints = text.toUcs4();
    // Counted in code points, so a surrogate pair is one character, while a letter with a
    // combining mark is two and is refused.
    if (codePoints.size() != 1) return std::nullopt;
    SingleFontGlyph out{QRawFont::fromFont(font), 0, codePoints[0], {}, 0};
    if (!out.raw.isValid() || !out.raw.supportsCharacter(out.codePoint)) return std::nullopt;
    const QList<quint32> glyphs = out.raw.glyphIndexesForString(text);
    if (glyphs.size() != 1) return std::nullopt;
    out.glyph = glyphs[0];
    out.ink = out.raw.pathForGlyph(out.glyph).boundingRect();
    out.advance = out.raw.advancesForGlyphIndexes(glyphs).value(0).x();
    return out;
}

// A geometric shape whose ink spans its cell, drawn stretched across the
// cell's device pixels (SpanningShapes.h). False, drawing nothing, for any
// other text.
bool drawShapeAcrossCell(QPainter& painter, const QString& text, const QFont& font, QPointF origin, double cellWidth,
                         double baseline, double scale) {
    // The block lies in the BMP: one UTF-16 unit, checked before anything is
    // allocated, as this runs for every cell painted.
    if (text.size() != 1 || !render::isGeometricShape(text.at(0).unicode())) return false;
    const auto glyph = singleFontGlyph(text, font);
    if (!glyph) return false;
    // Where drawCellText would put it: centred on its advance.
    const double dx = (cellWidth - glyph->advance) / 2;
    // The ink is measured from the glyph's own origin, so dx moves it into cell coordinates before
    // it is compared with the cell's width.
    if (!render::inkSpansCell(dx + glyph->ink.left(), dx + glyph->ink.right(), cellWidth)) return false;
    // Both edges are rounded to device pixels from their own positions, so the next cell starts
    // where this one ends. At scale 2 a cell 8.6 wide at x 10.3 runs from 10.5 to 19.
    const double left = std::round(origin.x() * scale) / scale;
    const double right = std::round((origin.x() + cellWidth) * scale) / scale;
    // A cell narrower than a device pixel can round to no width, which leaves nothing to fit the
    // ink into.
    if (right <= left) return false;
    // The fit changes only the horizontal scale and offset; vertically the outline keeps its size
    // and is just moved down to the baseline.
    const render::HorizontalFit fit = render::fitInkAcross(glyph->ink.left(), glyph->ink.right(), left, right);
    // The outline itself: a glyph drawn as text lands on whole pixels.
    const QPainterPath outline =
        QTransform(fit.scale, 0, 0, 1, fit.offset, baseline).map(glyph->raw.pathForGlyph(glyph->glyph));
    painter.save();
    // Filling a path obeys the general antialiasing hint, not the text one, so the text setting is
    // copied over for this fill and undone by restore.
    painter.setRenderHint(QPainter::Antialiasing, painter.testRenderHint(QPainter::TextAntialiasing));
    // The colour comes from the pen, which drawRow has set to the run's foreground.
    painter.fillPath(outline, painter.pen().color());
    painter.restore();
    return true;
}

}  // namespace

// Without a GL surface a paint has two steps: the dirty area is redrawn into paintCache_ under the
// terminal state, then copied from there to the widget. The second step happens even when the
// first was put off.
void TerminalView::paintEvent(QPaintEvent* event) {
    if (glSurface_) {
        // The surface draws; the view only passes the request on.
        glSurface_->update();
        return;
    }
    ++paintedFrames_;
    EchoTrace::mark(EchoStage::paintStart);
    QPainter painter(this);
    const QRect dirty = event->rect();
    const bool translucent = nativeBackground_.alphaF() < 1;
    // The picture carries its own alpha, so its pixels must replace those of the widget instead of
    // being blended over them.
    if (translucent) painter.setCompositionMode(QPainter::CompositionMode_Source);
    // Until the font is measured there is no grid to lay rows on, so only the background is
    // filled. The returns in this branch also protect the drawing code below, which reads
    // cellDimension_ unchecked.
    if (!cellDimension_) {
        painter.fillRect(dirty, screenBackground());
        return;
    }
    // Drawn into a picture of the view kept between paints, so that a paint
    // finding the terminal held by its parser shows the last picture and
    // draws the region next frame instead of waiting for the parser.
    const qreal ratio = devicePixelRatioF();
    // The picture is as large as the view in device pixels: 800 by 600 at a ratio of 1.5 makes
    // 1200 by 900.
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    const QImage::Format format = translucent ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
    // A resize, a screen with another pixel ratio or a switch between opaque and translucent makes
    // the old picture unusable.
    const bool fresh =
        paintCache_.size() != pixels || paintCache_.devicePixelRatio() != ratio || paintCache_.format() != format;
    if (fresh) {
        paintCache_ = QImage(pixels, format);
        paintCache_.setDevicePixelRatio(ratio);
    }
    const auto draw = [&](const QRect& area) {
        QPainter cache(&paintCache_);
        cache.setClipRect(area);
        // The background replaces the old pixels, since blending a translucent one would let the
        // last picture show through. The contents are then blended over it.
        cache.setCompositionMode(QPainter::CompositionMode_Source);
        cache.fillRect(area, screenBackground());
        cache.setCompositionMode(QPainter::CompositionMode_SourceOver);
        drawTerminalContents(cache, area, terminal_->buffer().yDisp());
    };
    // A new picture has undefined pixels and no earlier frame to fall back on, so this case waits
    // for the terminal and draws the whole view, which also settles everything owed.
    if (fresh) {
        withTerminalState([&] { draw(rect()); });
        owedPaint_ = QRegion();
    } else if (!host_->tryWithTerminalState([&] { draw(dirty); })) {
        // Added to what is already owed, so several refused paints in a row lose no area.
        owedPaint_ += dirty;
        queueFrame();
    }
    // The target is in logical units and the source in the picture's pixels: at ratio 2 an area at
    // 10,20 of 100 by 50 is read from 20,40 of 200 by 100.
    painter.drawImage(QRectF(dirty), paintCache_,
                      QRectF(QPointF(dirty.topLeft()) * ratio, QSizeF(dirty.size()) * ratio));
    EchoTrace::mark(EchoStage::paintEnd);
}

// The origin is the top left corner of the character's first cell. Text is centred on its advance
// across its columns and sits on the row's baseline, unless it has to be shrunk to fit.
void TerminalView::drawCellText(QPainter& painter, const QString& text, const QFont& font, QPointF origin,
                                int columnWidth) {
    const QSizeF cell = *cellDimension_;
    const double slot = cell.width() * columnWidth;
    const double baseline = origin.y() + baselineOffset_;
    if (columnWidth == 1 && drawShapeAcrossCell(painter, text, font, origin, slot, baseline, backingScale())) return;
    const QFontMetricsF fm(font);
    const double advance = fm.horizontalAdvance(text);
    // The glyph's ink: the string's own box spans the font's whole line,
    // taller than a cell for a CJK face, and shrank every wide glyph.
    QRectF bounds = fm.tightBoundingRect(text);
    // The wider of ink and advance counts, so a slanted glyph that leans out of its advance is
    // also seen as too wide.
    double glyphWidth = std::max(bounds.width(), advance);
    // The lambda reads the two measurements by reference, so the second call below judges the
    // values taken from the outline. Text without ink never counts as too big, which also keeps
    // zero out of the divisions.
    auto tooBig = [&] {
        return (glyphWidth > slot || bounds.height() > cell.height()) && bounds.width() > 0 && bounds.height() > 0;
    };
    // That box is rounded out to whole pixels, which made a glyph as wide as
    // its advance (— Ŵ) wider than its cell: measured on its outline.
    if (columnWidth == 1 && tooBig()) {
        if (const auto glyph = singleFontGlyph(text, font)) {
            bounds = glyph->ink;
            glyphWidth = std::max(bounds.width(), advance);
        }
    }
    painter.setFont(font);
    if (tooBig()) {
        // Too big for its cells: scale it down about its centre.
        double scale = std::min({cell.height() / bounds.height(), slot / glyphWidth, 1.0});
        // In a cell 10 by 20, ink 16 wide and 25 high gives 0.625 for the width and 0.8 for the
        // height, so 0.625 is used. The floor keeps huge glyphs from shrinking to nothing.
        scale = std::max(scale, 0.1);
        const double dx = (slot - scale * advance) / 2;
        painter.save();
        // The painter's origin moves to the middle of the cell's height, and the text is then
        // drawn so that the centre of its ink falls there. Shrunken text therefore leaves the
        // shared baseline.
        painter.translate(origin.x() + dx, origin.y() + cell.height() / 2);
        painter.scale(scale, scale);
        // Measured from the baseline, with up as negative: a top of -18 and a height of 24 give
        // -6, so the text is drawn 6 lower, before scaling.
        const double centre = bounds.top() + bounds.height() / 2;
        painter.drawText(QPointF(0, -centre), text);
        painter.restore();
        return;
    }
    painter.drawText(QPointF(origin.x() + (slot - advance) / 2, baseline), text);
}

// Reads the live buffer, so the caller must hold the terminal state throughout. bufferOffset is
// the buffer line shown at the top of the view, and dirty is in view coordinates.
void TerminalView::drawTerminalContents(QPainter& painter, const QRect& dirty, int bufferOffset) {
    const double ch = cellDimension_->height();
    Terminal& t = *terminal_;
    Buffer& buffer = t.buffer();
    const int lineCount = buffer.lines().count();
    const int cols = buffer.cols();
    // With rows 18 high, an area from 36 to 72 covers view rows 2 and 3: 36 / 18 is 2, and 72 / 18
    // less one is 3.
    const int firstRow = bufferOffset + static_cast<int>(std::max(dirty.top(), 0) / ch);
    // The last row the area reaches into; the row starting at its bottom edge
    // is not in it.
    const int lastRow = bufferOffset + static_cast<int>(std::ceil((dirty.top() + dirty.height()) / ch)) - 1;

    SelectionSnapshot selection;
    if (core_->selection && core_->selection->active())
        selection = {true, core_->selection->start(), core_->selection->end(), t.cols()};
    // Fetched before the lock below, because rowBuildSettings takes the same lock for a moment.
    const RowBuildSettings settings = rowBuildSettings();
    // The cache is made on first use and outlives this pass, while the placeholder frame belongs
    // to one pass only.
    if (!placeholderPictures_) placeholderPictures_ = std::make_unique<PictureCache>();
    PlaceholderFrame placeholders(t, *placeholderPictures_);
    // Held over the whole loop: the row builder's caches and the palette override are shared with
    // the colour setters.
    std::lock_guard lock(rowBuildLock_);

    for (int row = firstRow; row <= lastRow; ++row) {
        // The area can reach past the last buffer line; those rows keep the background that was
        // filled before.
        if (row < 0 || row >= lineCount) continue;
        const BufferLine& line = buffer.lines()[row];
        const std::vector<RenderCell> cells = resolveRenderCells(t, line, cols);
        const ViewLineInfo info = rowBuilder_.buildAttributedString(
            row, cells, cols, selectedColumnsRange(selection, row, cols), settings,
            renderPaletteOverride_ ? std::span<const Color>(*renderPaletteOverride_) : t.ansiColors());
        const RowImages images = sortRowImages(line.images());
        drawRow(painter, ch * (row - bufferOffset), line.renderMode(), cols, info, &images,
                placeholders.empty() ? nullptr : &placeholders);
    }
}

// Draws from cells, selection and palette given by the caller, without reading the terminal's
// buffer. Images and placeholder pictures are left out, and the palette override is not consulted.
void TerminalView::drawResolvedRow(QPainter& painter, double y, int row, std::span<const RenderCell> cells,
                                   BufferLine::RenderLineMode mode, int cols, const SelectionSnapshot& selection,
                                   std::span<const Color> palette) {
    if (!cellDimension_) return;
    const RowBuildSettings settings = rowBuildSettings();
    std::lock_guard lock(rowBuildLock_);
    const ViewLineInfo info = rowBuilder_.buildAttributedString(
        row, cells, cols, selectedColumnsRange(selection, row, cols), settings, palette);
    drawRow(painter, y, mode, cols, info, nullptr, nullptr);
}

// Layers go down from back to front: backgrounds, images below the text, box and block shapes,
// text with its decorations, placeholder pictures, then the remaining images. Changing this order
// changes what covers what.
void TerminalView::drawRow(QPainter& painter, double y, BufferLine::RenderLineMode mode, int cols,
                           const ViewLineInfo& info, const RowImages* images, PlaceholderFrame* placeholders) {
    const QSizeF cell = *cellDimension_;
    const double cw = cell.width();
    const double ch = cell.height();
    const double scale = backingScale();
    if (mode != BufferLine::RenderLineMode::single) {
        painter.save();
        if (mode == BufferLine::RenderLineMode::doubleWidth) {
            // Only x is doubled, about the view's left edge, so column 3 of cells 10 wide starts
            // at 60 instead of 30.
            painter.translate(0, y);
            painter.scale(2, 1);
            painter.translate(0, -y);
        } else {
            // Double height: each half of the row shows its half of the glyphs.
            painter.setClipRect(QRectF(0, y, width(), ch));
            // For a row from 40 to 60, the top half stretches it to 40–80 and the bottom half to
            // 20–60. The clip, set before the scaling, leaves 40–60 of either.
            const double pivot = mode == BufferLine::RenderLineMode::doubledTop ? y : y + ch;
            painter.translate(0, pivot);
            painter.scale(2, 2);
            painter.translate(0, -pivot);
        }
    }

    // Backgrounds.
    for (const auto& segment : info.segments) {
        // Counts the characters of the segment's earlier runs. In a segment at column 4 with two
        // columns each, a first run of 3 covers columns 4 to 10 and the next starts at 10.
        int g = 0;
        for (const auto& run : segment.runs) {
            const int k = run.count();
            const int s = segment.column + g * segment.columnWidth;
            const int e = s + k * segment.columnWidth;
            g += k;
            const QColor colour = run.attributes.selectionBackground.value_or(run.attributes.background);
            // The count has already moved on, so a run without a colour is skipped without
            // shifting those after it.
            if (k == 0 || !colour.isValid()) continue;
            QRectF rect(cw * s, y, cw * (e - s), ch);
            // The view is seldom an exact number of cells wide. With 80 columns of 10 in a width
            // of 805, the last 5 are painted in the screen background too, so a coloured cell does
            // not spill into them.
            if (e >= cols) {
                if (colour == screenBackground())
                    rect.setRight(width());
                else
                    painter.fillRect(QRectF(rect.right(), y, width() - rect.right(), ch), screenBackground());
            }
            // A translucent colour must replace the background beneath it: blended, two layers at
            // alpha 0.5 would add up to 0.75.
            if (nativeBackground_.alphaF() < 1) painter.setCompositionMode(QPainter::CompositionMode_Source);
            painter.fillRect(rect, colour);
            painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        }
    }

    if (images) drawStrips(painter, images->below, cell, y, scale);

    drawBoxDrawings(painter, info.boxDrawings, QPointF(0, y));
    drawBlockElements(painter, info.blockElements, QPointF(0, y));

    // Text.
    painter.setRenderHint(QPainter::TextAntialiasing, fontSmoothing);
    for (const auto& segment : info.segments) {
        int g = 0;
        for (const auto& run : segment.runs) {
            const CellAttributes& a = run.attributes;
            // A run marked for the wide font falls back to the font of its face when no wide font
            // is set.
            const QFont font = a.wideFont && wideFont_ ? *wideFont_ : fontFor(a.face);
            painter.setFont(font);
            painter.setPen(a.foreground.isValid() ? a.foreground : screenForeground());
            const int first = segment.column + g * segment.columnWidth;
            // Printable ASCII the run's font has goes out as its glyphs, each
            // at its cell, one call per stretch: unshaped, as the GPU path
            // draws it (no ligatures), and shaping was most of a row's paint.
            // Blanks draw nothing.
            const QRawFont raw = QRawFont::fromFont(font);
            QList<quint32> glyphs;
            QList<QPointF> positions;
            // The positions hold only x, so the baseline is added once for the whole stretch.
            // Flushing an empty stretch does nothing, which lets the loop flush freely.
            auto flushStretch = [&] {
                if (glyphs.isEmpty()) return;
                QGlyphRun stretch;
                stretch.setRawFont(raw);
                stretch.setGlyphIndexes(glyphs);
                stretch.setPositions(positions);
                painter.drawGlyphRun(QPointF(0, y + baselineOffset_), stretch);
                glyphs.clear();
                positions.clear();
            };
            // The glyph of each character, looked up once a run; 0: the font
            // has none, so the character goes the shaped way.
            constexpr quint32 unknown = ~0U;
            std::array<quint32, 0x80> asciiGlyph;
            asciiGlyph.fill(unknown);
            for (int i = 0; i < run.count(); ++i) {
                // Offsets are the starts of the characters in UTF-16 units: 0, 1, 3 in a text of 4
                // units give lengths 1, 2 and 1.
                const int start = run.offsets[static_cast<std::size_t>(i)];
                const int end = i + 1 < run.count() ? run.offsets[static_cast<std::size_t>(i + 1)]
                                                    : static_cast<int>(run.text.size());
                const int column = first + i * segment.columnWidth;
                if (segment.columnWidth == 1 && end - start == 1) {
                    const QChar c = run.text.at(start);
                    // No flush is needed for a blank, as each glyph carries its own x and a
                    // stretch may have gaps.
                    if (c == QLatin1Char(' ')) continue;
                    if (c.unicode() > 0x20 && c.unicode() < 0x7F) {
                        quint32& glyph = asciiGlyph[c.unicode()];
                        if (glyph == unknown)
                            glyph = raw.supportsCharacter(c) ? raw.glyphIndexesForString(QString(c)).value(0, 0) : 0;
                        if (glyph != 0) {
                            glyphs.append(glyph);
                            positions.append(QPointF(cw * column, 0));
                            continue;
                        }
                    }
                }
                const QString character = run.text.mid(start, end - start);
                // What was collected so far is painted first, so characters stay in column order
                // where their ink overlaps.
                flushStretch();
                if (character.trimmed().isEmpty()) continue;
                drawCellText(painter, character, font, QPointF(cw * column, y), segment.columnWidth);
            }
            // The last stretch must go out before the decorations, or a strikethrough would end up
            // under its text.
            flushStretch();
            drawRunDecorations(painter, a, cw * first, y, run.count(), segment.columnWidth);
            g += run.count();
        }
    }
    if (placeholders && !info.kittyPlaceholders.empty())
        placeholders->draw(painter, info.kittyPlaceholders, cell, y, scale);
    if (images) {
        drawStrips(painter, images->above, cell, y, scale);
        drawStrips(painter, images->plain, cell, y, scale);
    }
    if (mode != BufferLine::RenderLineMode::single) painter.restore();
}

void TerminalView::drawRunDecorations(QPainter& painter, const CellAttributes& a, double x, double y, int count,
                                      int columnWidth) {
    if (a.underlineStyle == 0 && a.strikethroughStyle == 0) return;
    const QSizeF cell = *cellDimension_;
    const double scale = backingScale();
    const double endX = x + cell.width() * count * columnWidth;
    const double baseline = y + baselineOffset_;
    painter.save();
    // Decorations are drawn aliased, the curly wave too, so they stay crisp lines.
    painter.setRenderHint(QPainter::Antialiasing, false);
    // Underlines are measured on the normal face whatever the run's own, so they keep one height
    // and thickness across bold and italic text. Strikethroughs use the run's face.
    const QFontMetricsF normal(fontSet_.normal);
    if (a.underlineStyle != 0) {
        const QColor colour = a.underlineColor.value_or(screenForeground());
        // Thickness is a whole number of device pixels, but at least 0.5 logical: a line width of
        // 0.7 becomes 1 at scale 1 and 0.5 at scale 2.
        const double t = std::max(std::round(scale * normal.lineWidth()) / scale, 0.5);
        const double t1 = std::max(t, 1.0);
        // The line is centred on uy, so half its thickness is kept clear of the cell's bottom;
        // below that, the next row's background would paint over it.
        const double uy = std::min(baseline + normal.underlinePos(), y + cell.height() - t / 2);
        QPen pen(colour, t);
        // Qt's default cap would extend the line past both ends, into the neighbouring runs.
        pen.setCapStyle(Qt::FlatCap);
        switch (a.underlineStyle) {
            case underlineKeyDouble:
                painter.setPen(pen);
                painter.drawLine(QPointF(x, uy), QPointF(endX, uy));
                // The second line goes above the first, where there is room inside the cell, with
                // a gap of one logical unit between them.
                painter.drawLine(QPointF(x, uy - (t + 1)), QPointF(endX, uy - (t + 1)));
                break;
            case underlineKeyCurly: {
                const double period = std::max(4 * t, 4.0);
                QPainterPath wave(QPointF(x, uy));
                // At a thickness of 1 the period is 4 and the step 1, so the wave passes through
                // 0, 1, 0 and -1. Each run starts its wave anew at its left edge.
                for (double px = x + t1; px <= endX; px += t1)
                    wave.lineTo(px, uy + t1 * std::sin(2 * M_PI * (px - x) / period));
                painter.setPen(pen);
                painter.drawPath(wave);
                break;
            }
            case underlineKeyDotted:
                pen.setCapStyle(Qt::RoundCap);
                // Qt counts dash lengths in pen widths, hence the division: at a thickness of 0.5
                // the pattern is 2 and 4, which is 1 on and 2 off in logical units.
                pen.setDashPattern({t1 / t, 2 * t1 / t});
                painter.setPen(pen);
                painter.drawLine(QPointF(x, uy), QPointF(endX, uy));
                break;
            case underlineKeyDashed: {
                const double dash = std::max(2 * t, 2.0) / t;
                pen.setDashPattern({dash, dash});
                painter.setPen(pen);
                painter.drawLine(QPointF(x, uy), QPointF(endX, uy));
                break;
            }
            default:
                painter.setPen(pen);
                painter.drawLine(QPointF(x, uy), QPointF(endX, uy));
                break;
        }
    }
    if (a.strikethroughStyle != 0) {
        const QColor colour = a.strikethroughColor.value_or(screenForeground());
        const QFontMetricsF fm(fontFor(a.face));
        const double th = std::max(std::round(scale * fm.lineWidth()) / scale, 0.5);
        // Places the line around the middle of the lower-case letters: an x-height of 7 and a
        // thickness of 1 put it 4 above the baseline, and each offset is added to that.
        const double h = (fm.xHeight() + th) / 2;
        QPen pen(colour, th);
        pen.setCapStyle(Qt::FlatCap);
        const StrikethroughLines lines = strikethroughLines(a.strikethroughStyle, th);
        if (lines.dash > 0) pen.setDashPattern({lines.dash / th, lines.dash / th});
        painter.setPen(pen);
        for (double offset : lines.offsets)
            painter.drawLine(QPointF(x, baseline - h + offset), QPointF(endX, baseline - h + offset));
    }
    painter.restore();
}

void TerminalView::drawBlockElements(QPainter& painter, const std::vector<BlockElementRenderItem>& items,
                                     QPointF origin) {
    if (items.empty()) return;
    const QSizeF cell = *cellDimension_;
    const double s = backingScale();
    for (const auto& item : items) {
        // The box is passed on unrounded together with the scale, unlike the box drawings below,
        // whose edges are snapped here.
        const QRectF box(origin.x() + cell.width() * item.column, origin.y(), cell.width() * item.columnWidth,
                         cell.height());
        render::drawBlockElement(painter, item.rects, box, s, item.foregroundColor, antiAliasCustomBlockGlyphs_);
    }
}

void TerminalView::drawBoxDrawings(QPainter& painter, const std::vector<BoxDrawingRenderItem>& items,
                                   QPointF origin) {
    if (items.empty()) return;
    const QSizeF cell = *cellDimension_;
    const double s = backingScale();
    // Thickness is in device pixels and at least one logical unit: at scale 2 a line width of 1
    // gives 2.7, rounded to 3, above the minimum of 2.
    const QFontMetricsF fm(fontSet_.normal);
    // The frame builder's thickness rule, so both paths draw the same lines.
    const int thickness = std::max(static_cast<int>(std::lround(s * fm.lineWidth() * 1.35)),
                                   std::max(1, static_cast<int>(std::lround(s))));
    const double h = std::max(std::round(s * cell.height()), 1.0) / s;
    const double top = std::round(origin.y() * s) / s;
    for (const auto& item : items) {
        // Cell edges on whole device pixels, so neighbours meet exactly.
        const double x0 = std::round(s * (origin.x() + cell.width() * item.column)) / s;
        // Computed from the column's end, not by adding a rounded width: with cells 8.4 wide at
        // scale 1, column 3 runs from 25 to 34 and column 4 starts at 34.
        const double x1 = std::round(s * (origin.x() + cell.width() * (item.column + item.columnWidth))) / s;
        // A cell whose edges round to the same pixel is still drawn one device pixel wide.
        render::BoxDrawingRenderer::draw(item.codePoint, painter, QPointF(x0, top), QSizeF(std::max(x1 - x0, 1 / s), h),
                                         s, item.foregroundColor, thickness);
    }
}

}  // namespace ansiloom::view
