// One row of cells into draw records: custom glyphs, backgrounds, images,
// shaped glyph quads with their decorations, and kitty placeholder images.

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "Ansiloom/Render/BoxDrawingRenderer.h"
#include "Ansiloom/Render/SpanningShapes.h"
#include "Ansiloom/Render/TerminalRenderer.h"

namespace ansiloom::render {

namespace {

using Mode = BufferLine::RenderLineMode;

// Halves away from zero.
double nearest(double x) { return std::round(x); }

// A quad with texture coordinates, moved by the line mode and clipped.
std::optional<TextCell> placeQuad(PixelRect r, double u0, double v0, double u1, double v1, Float4 color,
                                  const LineTransform& transform) {
    // Transformed before clipping, since the clip rectangle is given in final drawable pixels.
    r = transform.apply(r);
    if (transform.clip) {
        auto c = clipPixelRect(r, transform.clip);
        if (!c) return std::nullopt;
        const double w = r.x1 - r.x0, h = r.y1 - r.y0;
        // The texture range is cut in the same proportion as the rectangle. A quad from y 0 to 40
        // with v 0.2 to 0.6, clipped to y 20 to 40, keeps v 0.4 to 0.6, so the visible part is
        // cropped and not squeezed.
        const double nu0 = u0 + (c->x0 - r.x0) / w * (u1 - u0), nu1 = u0 + (c->x1 - r.x0) / w * (u1 - u0);
        const double nv0 = v0 + (c->y0 - r.y0) / h * (v1 - v0), nv1 = v0 + (c->y1 - r.y0) / h * (v1 - v0);
        u0 = nu0, u1 = nu1, v0 = nv0, v1 = nv1;
        r = *c;
    }
    if (r.x1 <= r.x0 || r.y1 <= r.y0) return std::nullopt;
    auto f = [](double v) { return static_cast<float>(v); };
    // Records hold an origin and an extent, for position and texture alike, not two corners.
    return TextCell{{f(r.x0), f(r.y0)}, {f(r.x1 - r.x0), f(r.y1 - r.y0)}, {f(u0), f(v0)}, {f(u1 - u0), f(v1 - v0)}, color};
}

std::optional<ColorCell> placeRect(PixelRect r, Float4 color, const LineTransform& transform) {
    // A flat colour has no texture range to adjust, so the clipped rectangle is used directly.
    auto c = clipPixelRect(transform.apply(r), transform.clip);
    if (!c || c->x1 <= c->x0 || c->y1 <= c->y0) return std::nullopt;
    auto f = [](double v) { return static_cast<float>(v); };
    return ColorCell{{f(c->x0), f(c->y0)}, {f(c->x1 - c->x0), f(c->y1 - c->y0)}, color};
}

// The first code point of a run's character `index`; 0 when there is none.
char32_t codePointAt(const QString& text, const std::vector<int>& offsets, int index) {
    // Indexes count characters while offsets point at UTF-16 units. For an emoji followed by "a"
    // the offsets are 0 and 2, and index 1 reads the "a".
    if (index < 0 || static_cast<std::size_t>(index) >= offsets.size()) return 0;
    const int at = offsets[static_cast<std::size_t>(index)];
    if (at < 0 || at >= text.size()) return 0;
    const QChar c = text.at(at);
    // A high surrogate that ends the text has no partner and is returned as it stands.
    if (c.isHighSurrogate() && at + 1 < text.size()) return QChar::surrogateToUcs4(c, text.at(at + 1));
    return c.unicode();
}

}  // namespace

// The result points into `segments` and its runs, so these must outlive it; buildRowDrawData keeps
// its line info for the whole call. Backgrounds and decorations walk this result too, so a run
// left out here draws neither.
std::vector<TerminalRenderer::ShapedSegment> TerminalRenderer::buildShapedSegments(
    const std::vector<ViewLineSegment>& segments, double scale) {
    std::vector<ShapedSegment> out;
    FontOpener opener = [this](const FontFile& file, double size) { return scaledFont(file, size); };
    for (const ViewLineSegment& segment : segments) {
        ShapedSegment shaped{&segment, {}};
        int first = 0;
        for (const TextRun& run : segment.runs) {
            const int count = run.count();
            if (count > 0 && !run.text.isEmpty()) {
                // Shaped with the font at device scale, which is why glyph offsets are later added
                // to pixel positions without scaling.
                auto font = scaledFont(source_.fontFor(run.attributes), scale);
                if (auto result = shaperCache_.shape(run.text, run.offsets, font, fonts_, opener))
                    shaped.runs.push_back(ShapedRun{&run, first, font, std::move(*result)});
            }
            // Advances even past a run that was not shaped, so later runs keep their columns: runs
            // of 3, 2 and 4 characters start at 0, 3 and 5.
            first += count;
        }
        if (!shaped.runs.empty()) out.push_back(std::move(shaped));
    }
    return out;
}

bool TerminalRenderer::renderCustomGlyphBitmap(char32_t cp, int widthPx, int heightPx, int scale, int baseThicknessPx,
                                               bool antiAlias, std::vector<std::uint8_t>& pixels) {
    const bool box = (cp >= 0x2500 && cp <= 0x257F) || (cp >= 0xE0B0 && cp <= 0xE0B7);
    const auto rects = BlockElementMapping::mapping(cp);
    // Returns before touching the buffer when neither drawing routine covers the code point; the
    // caller then treats it as having no custom glyph.
    if (!box && rects.empty()) return false;
    // Premultiplied ARGB32 is B, G, R, A in memory here: the atlas's BGRA.
    QImage image(pixels.data(), widthPx, heightPx, widthPx * 4, QImage::Format_ARGB32_Premultiplied);
    // The image wraps the caller's buffer without copying, so `pixels` must hold width x height x
    // 4 bytes, already zeroed where it is to stay transparent.
    QPainter painter(&image);
    // From here on drawing is in points: a bitmap 18 pixels wide at scale 2 is a cell of 9.
    painter.scale(scale, scale);
    const QSizeF cell(static_cast<double>(widthPx) / scale, static_cast<double>(heightPx) / scale);
    // Painted white because the cache key carries no colour; the draw record supplies it, and one
    // bitmap serves differently coloured cells.
    if (box)
        BoxDrawingRenderer::draw(cp, painter, QPointF(0, 0), cell, scale, Qt::white, baseThicknessPx);
    else
        drawBlockElement(painter, rects, QRectF(QPointF(0, 0), cell), scale, Qt::white, antiAlias);
    return true;
}

std::optional<CustomGlyphEntry> TerminalRenderer::customGlyph(const CustomGlyphKey& key) {
    if (auto it = customGlyphCache_.find(key); it != customGlyphCache_.end()) return it->second;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(key.cellWidthPx) * key.cellHeightPx * 4, 0);
    // Drawn before a region is requested, so an unsupported code point takes no atlas space.
    if (!renderCustomGlyphBitmap(key.codePoint, key.cellWidthPx, key.cellHeightPx, key.scale, key.baseThicknessPx,
                                 key.antiAlias, pixels))
        return std::nullopt;
    GlyphAtlas& atlas = *grayscaleAtlas_;
    // The size is noted before the request so that handleAtlasChange can be told what it was, and
    // that call comes before the region is written or cached.
    const int before = atlas.size();
    auto region = atlas.ensureRegion(key.cellWidthPx, key.cellHeightPx);
    handleAtlasChange(atlas, before);
    // A failure is not cached, so the next use of the key tries again.
    if (!region) return std::nullopt;
    atlas.write(*region, pixels, key.cellWidthPx, key.cellHeightPx);
    CustomGlyphEntry entry{*region, key.cellWidthPx, key.cellHeightPx};
    customGlyphCache_[key] = entry;
    return entry;
}

// Builds the row in one pass: attributed runs are shaped, the row's geometry is fixed, and each
// layer then appends to its own list in `out`. Layout is in points with y growing upwards and is
// multiplied by `scale` when records are made. An item that cannot be drawn is skipped without
// dropping the rest of the row.
RowDrawData TerminalRenderer::buildRowDrawData(int row, const RenderRow& renderRow, std::span<const RenderCell> cells,
                                               const std::vector<std::shared_ptr<TerminalImage>>* images, int cols,
                                               int yDisp, double cw, double ch, double yOffset, double viewWidthPx,
                                               double scale, const VirtualPlacements& virtualPlacements) {
    RowDrawData out;
    if (row < 0 || !currentFrame_) return out;
    const FrameInput& frame = *currentFrame_;
    const ViewLineInfo info = source_.buildAttributedString(row, cells, cols, frame.selection, frame.palette);
    const auto shaped = buildShapedSegments(info.segments, scale);

    const QSizeF bounds = source_.boundsSize();
    // Measured up from the view's bottom edge. With a height of 480, cells of 20 and yDisp 100,
    // row 102 has its bottom at 480 - 20 * 3 = 420 and its top at 440.
    const double rowBottom = bounds.height() - ch * (row - yDisp + 1);
    const double rowBottomPx = scale * rowBottom, rowTopPx = rowBottomPx + scale * ch;
    const double cellWidthPx = scale * cw;
    // Bitmaps need whole pixels and at least one: a cell 17.5 pixels high gets 18.
    const int cellHeightPx = std::max(1, static_cast<int>(nearest(scale * ch)));
    const int scaleInt = std::max(1, static_cast<int>(nearest(scale)));
    if (!std::isfinite(scale * ch)) return out;
    const QFont normal = source_.normalFont();
    const QFontMetricsF normalMetrics(normal);
    // Rounded to whole device pixels and taken back to points, but never below half a point. A
    // line width of 0.6 at scale 2 is 1.2 pixels, rounded to 1, so 0.5 points.
    const double underlineThickness = std::max(0.5, nearest(scale * normalMetrics.lineWidth()) / scale);
    // Qt gives this as a distance below the baseline; the sign turns because y grows upwards here.
    const double underlinePosition = -normalMetrics.underlinePos();

    // The upper half of a double-height line is anchored at the row's top edge, other modes at its
    // bottom edge.
    LineTransform transform{renderRow.renderMode, renderRow.renderMode == Mode::doubledTop ? rowTopPx : rowBottomPx,
                            std::nullopt};
    // Double-height content reaches beyond its row; the clip keeps each half inside its own band.
    if (renderRow.renderMode == Mode::doubledTop || renderRow.renderMode == Mode::doubledDown)
        transform.clip = PixelRect{0, rowBottomPx, viewWidthPx, rowTopPx};
    const double graySide = grayscaleAtlas_->size();

    // Custom glyphs: box drawing first, then block elements.
    const bool aa = source_.antiAliasCustomBlockGlyphs();
    // At least one point thick in pixels. A line width of 1 at scale 2 gives 2.7, rounded to 3,
    // which beats the minimum of 2.
    const int baseThickness = std::max(static_cast<int>(nearest(scale * normalMetrics.lineWidth() * 1.35)), scaleInt);
    auto customQuad = [&](char32_t cp, int column, int width, const QColor& color, bool isBlock) {
        // Both edges are rounded from exact column positions, so neighbours share an edge with no
        // gap or overlap. Cells of 8.4 pixels run 0 to 8, 8 to 17 and 17 to 25, so bitmap widths
        // of 8 and 9 both occur.
        const int left = static_cast<int>(nearest(cellWidthPx * column));
        const int right = static_cast<int>(nearest(cellWidthPx * (column + width)));
        // Thickness is fixed at 0 for blocks and antialiasing at false for box drawing, since
        // their drawing routines do not take them; otherwise identical bitmaps would fill separate
        // entries.
        CustomGlyphKey key{static_cast<std::uint32_t>(cp), std::max(1, right - left), cellHeightPx,
                           isBlock ? 0 : baseThickness, scaleInt, isBlock ? aa : false};
        // An antialiased block is placed at its exact position, so its bitmap width comes from the
        // cell width alone and is the same in each column.
        if (isBlock && aa) key.cellWidthPx = std::max(1, static_cast<int>(nearest(cellWidthPx * width)));
        auto entry = customGlyph(key);
        if (!entry) return;
        PixelRect r;
        if (!isBlock) {
            // Whole-pixel edges and the bitmap's own height map texels to pixels one to one,
            // keeping lines sharp.
            const double y = nearest(rowBottomPx);
            r = {static_cast<double>(left), y, static_cast<double>(right), y + cellHeightPx};
        } else if (aa) {
            // Left unrounded horizontally and at the bottom edge, so the block follows the exact
            // cell position.
            r = {cellWidthPx * column, rowBottomPx, cellWidthPx * column + cellWidthPx * width,
                 rowBottomPx + cellHeightPx};
        } else {
            const double y = nearest(rowBottomPx);
            r = {static_cast<double>(left), y, static_cast<double>(left + key.cellWidthPx), y + cellHeightPx};
        }
        // Read after customGlyph, which may have changed the atlas size that texture coordinates
        // are divided by.
        const double side = grayscaleAtlas_->size();
        if (auto q = placeQuad(r, entry->region.x / side, entry->region.y / side,
                               (entry->region.x + entry->region.width) / side,
                               (entry->region.y + entry->region.height) / side, colorToSIMD(color), transform))
            out.glyphCellsGray.push_back(*q);
    };
    for (const auto& item : info.boxDrawings)
        customQuad(item.codePoint, item.column, item.columnWidth, item.foregroundColor, false);
    for (const auto& item : info.blockElements)
        customQuad(item.codePoint, item.column, item.columnWidth, item.foregroundColor, true);
    (void)graySide;

    // Backgrounds.
    const QColor nativeBackground = source_.nativeBackgroundColor();
    for (const ShapedSegment& s : shaped) {
        for (const ShapedRun& r : s.runs) {
            const int count = r.run->count();
            if (count <= 0) continue;
            // Columns run from a up to but not including b. In a segment at column 10 with
            // two-column characters, a run of 4 starting at character 3 covers 16 to 24.
            const int a = s.segment->column + r.firstCharacter * s.segment->columnWidth;
            const int b = a + count * s.segment->columnWidth;
            // A selection colour takes precedence over the cell's own background.
            const QColor colour = r.run->attributes.selectionBackground.value_or(r.run->attributes.background);
            // An invalid colour adds no record and leaves what lies beneath visible.
            if (!colour.isValid()) continue;
            double x0 = cellWidthPx * a, x1 = cellWidthPx * b;
            // The view may be wider than its columns: 80 cells of 10 pixels in 805 leave 5 over. A
            // native background is stretched across them; another colour stops at 800 and a
            // separate native strip fills the rest.
            if (b >= cols) {
                if (colour == nativeBackground) {
                    x1 = viewWidthPx;
                } else if (viewWidthPx > x1) {
                    if (auto m = placeRect({x1, rowBottomPx, viewWidthPx, rowTopPx}, colorToSIMD(nativeBackground),
                                           transform))
                        out.backgroundCells.push_back(*m);
                }
            }
            if (auto rect = placeRect({x0, rowBottomPx, x1, rowTopPx}, colorToSIMD(colour), transform))
                out.backgroundCells.push_back(*rect);
        }
    }

    // Images attached to the line: under (z < 0), over, then others.
    const double backing = scale;
    if (images) {
        std::vector<RenderableImage*> under, over, other;
        std::vector<std::shared_ptr<TerminalImage>> owners;
        for (const auto& image : *images) {
            // Images of other types have no placement data to draw from and are passed over.
            auto* r = dynamic_cast<RenderableImage*>(image.get());
            if (!r) continue;
            (r->kittyIsKitty ? (r->kittyZIndex < 0 ? under : over) : other).push_back(r);
        }
        auto byZ = [](const RenderableImage* a, const RenderableImage* b) {
            // Lower z is drawn first, then lower image id, with a missing id counting as 0. The
            // stable sort leaves full ties in the order they were attached.
            if (a->kittyZIndex != b->kittyZIndex) return a->kittyZIndex < b->kittyZIndex;
            return b->kittyImageId.has_value() && a->kittyImageId.value_or(0) < *b->kittyImageId;
        };
        std::stable_sort(under.begin(), under.end(), byZ);
        std::stable_sort(over.begin(), over.end(), byZ);
        const double rowTop = rowBottom + ch;
        auto place = [&](const std::vector<RenderableImage*>& list, std::vector<ImageDraw>& to, bool kitty) {
            for (RenderableImage* r : list) {
                std::shared_ptr<TerminalImage> owner;
                // The lists hold raw pointers for sorting, but the texture cache takes the shared
                // owner, so it is looked up again.
                for (const auto& image : *images)
                    if (image.get() == r) owner = image;
                auto texture = imageTextures_.texture(owner);
                if (!texture) continue;
                // The strip hangs from the row's top edge: a top of 440 and a strip height of 20
                // put its lower edge at 420.
                double x = cw * r->column, y = rowTop - r->stripHeight;
                if (kitty) {
                    // Offsets move right and down into the first cell (y grows upwards here).
                    x += r->kittyPixelOffsetX / backing;
                    y -= r->kittyPixelOffsetY / backing;
                }
                if (auto d = imageDraw(texture, QRectF(x, y, r->stripWidth, r->stripHeight), QRectF(0, 0, 1, 1),
                                       transform, scale))
                    to.push_back(std::move(*d));
            }
        };
        place(under, out.underImageDraws, true);
        place(over, out.overImageDraws, true);
        place(other, out.otherImageDraws, false);
    }

    // Glyphs, then each run's decorations.
    const QColor nativeForeground = source_.nativeForegroundColor();
    for (const ShapedSegment& s : shaped) {
        const int colWidth = s.segment->columnWidth;
        for (const ShapedRun& r : s.runs) {
            const CellAttributes& attributes = r.run->attributes;
            // A run without a valid foreground takes the view's native one.
            const Float4 colour = colorToSIMD(attributes.foreground.isValid() ? attributes.foreground : nativeForeground);
            for (const ShaperGlyphRun& gr : r.shaped.glyphRuns) {
                for (std::size_t k = 0; k < gr.glyphs.size(); ++k) {
                    auto entry = glyphEntry(gr.font, gr.glyphs[k]);
                    // Glyphs without ink, such as spaces, need no quad; their decorations are
                    // still drawn, because those go by character count.
                    if (!entry || entry->width <= 0 || entry->height <= 0) continue;
                    // Placed by the character's cell and not by the shaper's advances, which keeps
                    // text on the grid.
                    const int column = s.segment->column + (r.firstCharacter + gr.characters[k]) * colWidth;
                    double dx = 0, fit = 1;
                    if (colWidth >= 2) {
                        // Fitted into its cells: scaled down when wider, centred.
                        const double slot = cellWidthPx * colWidth;
                        // For a slot of 20 pixels, an extent of 25 is scaled by 0.8 and fills it,
                        // while an extent of 16 keeps its size and moves in by 2. The shift is
                        // divided by scale because the next step multiplies it again.
                        const double extent = entry->bearingX + entry->width;
                        if (extent > slot && extent > 0) fit = slot / extent;
                        dx = (slot - extent * fit) / 2 / scale;
                    }
                    double x0 = nearest(scale * (cw * column + dx) + entry->bearingX * fit);
                    // A single-column geometric shape whose ink spans its cell is fetched again at
                    // the cell's exact pixel width, so neighbouring shapes meet without seams.
                    // Colour glyphs and wide cells keep the ordinary entry.
                    if (colWidth == 1 && !entry->isColor &&
                        inkSpansCell(entry->inkLeft, entry->inkRight, cellWidthPx) &&
                        isGeometricShape(codePointAt(r.run->text, r.run->offsets, gr.characters[k]))) {
                        // Rounded like the custom glyph edges: at 8.4 pixels a cell, column 1 asks
                        // for 9 pixels and column 2 for 8.
                        const int left = static_cast<int>(nearest(cellWidthPx * column));
                        const int right = static_cast<int>(nearest(cellWidthPx * (column + 1)));
                        if (auto across =
                                right > left ? glyphEntry(gr.font, gr.glyphs[k], right - left) : std::nullopt) {
                            // Replaced before the vertical position, size and atlas region are
                            // read, so all of them come from the stretched glyph. If it could not
                            // be had, the ordinary entry and position stand.
                            entry = across;
                            x0 = left + across->bearingX;
                        }
                    }
                    // The baseline lies yOffset above the row's bottom; the shaper's offset and
                    // the bearing are already in pixels.
                    const double y0 = nearest(scale * (rowBottom + yOffset) + gr.offsetsY[k] + entry->bearingY * fit);
                    // Only the origin is rounded. With fit at 1 the quad then has the bitmap's
                    // exact size and is not blurred by resampling.
                    const double x1 = x0 + entry->width * fit, y1 = y0 + entry->height * fit;
                    GlyphAtlas& atlas = entry->atlasKind == GlyphAtlasKind::color ? *colorAtlas_ : *grayscaleAtlas_;
                    // Read after glyphEntry, which may have added to the atlas.
                    const double side = atlas.size();
                    // White leaves a colour glyph's own colours unchanged when the two are
                    // multiplied.
                    const Float4 c = entry->isColor ? Float4{1, 1, 1, 1} : colour;
                    if (auto q = placeQuad({x0, y0, x1, y1}, entry->region.x / side, entry->region.y / side,
                                           (entry->region.x + entry->region.width) / side,
                                           (entry->region.y + entry->region.height) / side, c, transform))
                        (entry->atlasKind == GlyphAtlasKind::color ? out.glyphCellsColor : out.glyphCellsGray)
                            .push_back(*q);
                }
            }
            // Decorations cover one cell per character, also for wide ones.
            const int count = r.run->count();
            if (attributes.underlineStyle != 0) {
                // A style other than double, dotted or dashed gets the bits of a single line.
                const int bits = attributes.underlineStyle == underlineKeyDouble   ? underlineBitsDouble
                                 : attributes.underlineStyle == underlineKeyDotted ? underlineBitDot | 1
                                 : attributes.underlineStyle == underlineKeyDashed ? 0x200 | 1
                                                                                   : underlineBitSingle;
                const UnderlineStyle style = resolveUnderlineStyle(attributes.underlineStyle, bits);
                // Without a colour of its own the underline takes the view's native foreground,
                // not the run's.
                const Float4 uc = colorToSIMD(attributes.underlineColor.value_or(nativeForeground));
                const double centre = rowBottom + yOffset + underlinePosition;
                for (int i = 0; i < count; ++i) {
                    const int c = s.segment->column + (r.firstCharacter + i) * colWidth;
                    // The width is rounded up to whole points so that segments of neighbouring
                    // cells overlap and leave no gap: a cell of 8.4 gets a segment of 9.
                    const double x0 = scale * cw * c, x1 = x0 + scale * std::ceil(cw);
                    appendUnderlineSegments(x0, x1, scale * centre, scale * underlineThickness, uc,
                                            style == UnderlineStyle::doubleLine ? UnderlineStyle::single : style,
                                            scale, transform, out.decorationCells);
                    // The second line lies one thickness plus one point lower. At a thickness of 1
                    // the centres are 2 points apart, leaving a gap of 1.
                    if (style == UnderlineStyle::doubleLine)
                        appendUnderlineSegments(x0, x1, scale * (centre - underlineThickness - 1),
                                                scale * underlineThickness, uc, UnderlineStyle::single, scale,
                                                transform, out.decorationCells);
                }
            }
            if (attributes.strikethroughStyle != 0) {
                // Measured from the run's own font, unlike the underline, which uses the normal
                // font throughout the row.
                const QFontMetricsF fm(source_.fontFor(attributes));
                const double t = std::max(0.5, nearest(scale * fm.lineWidth()) / scale);
                // Puts the line's lower edge at half the x-height: with an x-height of 7 and a
                // thickness of 1, the centre is 4 above the baseline and the edge 3.5.
                const double centre = rowBottom + yOffset + (fm.xHeight() + t) * 0.5;
                const Float4 sc = colorToSIMD(attributes.strikethroughColor.value_or(nativeForeground));
                for (int i = 0; i < count; ++i) {
                    const int c = s.segment->column + (r.firstCharacter + i) * colWidth;
                    const double x0 = scale * cw * c, x1 = x0 + scale * std::ceil(cw);
                    appendUnderlineSegments(x0, x1, scale * centre, scale * t, sc, UnderlineStyle::single, scale,
                                            transform, out.decorationCells);
                }
            }
        }
    }

    // Kitty placeholder cells: each draws its part of the fitted image.
    for (const KittyPlaceholderCell& p : info.kittyPlaceholders) {
        auto candidates = virtualPlacements.find(p.imageId);
        if (candidates == virtualPlacements.end()) continue;
        const KittyPlacementRecord* chosen = nullptr;
        for (const auto& r : candidates->second) {
            // A placement id of 0 in the cell accepts any placement of the image. The first record
            // whose grid contains the cell wins, so the order of the list matters.
            if ((p.placementId == 0 || p.placementId == r.placementId) && p.placeholderCol < r.cols && r.rows > 0 &&
                p.placeholderRow < r.rows && r.cols > 0) {
                chosen = &r;
                break;
            }
        }
        if (!chosen) continue;
        auto texture = imageTextures_.kittyTexture(p.imageId, frame.kitty.imagesById);
        if (!texture) continue;
        // Works out the whole image's rectangle from this one cell, so rows built separately agree
        // on it. For placeholder row 1 of 3 with rowBottom 420 and cells of 20, the bottom is 420
        // + 20 - 40 = 400, and the image spans 400 to 460.
        const QRectF placement(chosen->pixelOffsetX / backing + cw * (p.col - p.placeholderCol),
                               -chosen->pixelOffsetY / backing + rowBottom + ch * p.placeholderRow -
                                   ch * (chosen->rows - 1),
                               cw * chosen->cols, ch * chosen->rows);
        if (placement.width() <= 0 || placement.height() <= 0) continue;
        // Texture pixels are turned into points first, to match the placement's units.
        const QRectF fitted =
            kittyAspectFitRect(QSizeF(texture->width() / scale, texture->height() / scale), placement);
        // A cell lying wholly in the margin left by the aspect fit has no overlap and draws
        // nothing.
        const QRectF visible = fitted.intersected(QRectF(cw * p.col, rowBottom, cw, ch));
        if (visible.isEmpty()) continue;
        // The cell's share of the fitted image as fractions: with the image from x 0 to 40, a cell
        // from 20 to 30 gets u 0.5 and width 0.25. QRectF's top is the smaller y, which is the
        // lower edge here.
        const QRectF uv((visible.left() - fitted.left()) / fitted.width(),
                        (visible.top() - fitted.top()) / fitted.height(), visible.width() / fitted.width(),
                        visible.height() / fitted.height());
        if (auto d = imageDraw(texture, visible, uv, transform, scale)) out.placeholderImageDraws.push_back(std::move(*d));
    }
    return out;
}

}  // namespace ansiloom::render
