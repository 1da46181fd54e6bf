/*
 * Turns the terminal's state into the draw data of one frame. buildDrawData repeats
 * buildDrawDataPass until a pass ends with the atlases unchanged; a pass captures the state into
 * currentFrame_, and runRows then builds rows or takes them from rowCache_. The row keys of one
 * pass are given to the next capture, which may answer with a key instead of cells, so rowCache_
 * and lastSnapshotKeys_ have to agree. Adding a glyph can move or empty an atlas, which clears
 * cached rows in the middle of a pass and makes that pass void.
 */
#include "Ansiloom/Render/TerminalRenderer.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "Ansiloom/Render/RenderDebugLog.h"
#include "TarnwickBase/Log.h"
#include "Ansiloom/Terminal/Terminal.h"

namespace ansiloom::render {

Float4 colorToSIMD(const QColor& color) {
    // An invalid colour becomes opaque black.
    if (!color.isValid()) return {0, 0, 0, 1};
    const QColor c = color.toRgb();
    return {static_cast<float>(c.redF()), static_cast<float>(c.greenF()), static_cast<float>(c.blueF()),
            static_cast<float>(c.alphaF())};
}

std::unique_ptr<TerminalRenderer> TerminalRenderer::make(RenderSource& source, TextureBackend& backend,
                                                         Options options) {
    const int grayMax = options.grayscaleMax.value_or(
        GlyphAtlas::recommendedMaxSize(GlyphAtlasFormat::grayscale, options.deviceTextureLimit));
    const int colorMax =
        options.colorMax.value_or(GlyphAtlas::recommendedMaxSize(GlyphAtlasFormat::bgra, options.deviceTextureLimit));
    auto gray = GlyphAtlas::make(backend, options.initialAtlasSize, grayMax, GlyphAtlasFormat::grayscale);
    // The colour atlas starts at the smaller of the two initial sizes: 1024 and 512 give 512.
    auto color = GlyphAtlas::make(backend, std::min(options.initialAtlasSize, options.initialColorAtlasSize), colorMax,
                                  GlyphAtlasFormat::bgra);
    // Both atlases are needed, so a renderer that exists has both and glyphEntry can use them
    // without a check.
    if (!gray || !color) return nullptr;
    return std::unique_ptr<TerminalRenderer>(
        new TerminalRenderer(source, backend, std::move(gray), std::move(color)));
}

TerminalRenderer::TerminalRenderer(RenderSource& source, TextureBackend& backend, std::unique_ptr<GlyphAtlas> gray,
                                   std::unique_ptr<GlyphAtlas> color)
    : source_(source), backend_(backend), grayscaleAtlas_(std::move(gray)), colorAtlas_(std::move(color)),
      imageTextures_(backend) {}

std::shared_ptr<RasterFont> TerminalRenderer::scaledFont(const FontFile& file, double pixelSize) {
    const auto key = std::make_pair(file, pixelSize);
    if (auto it = scaledFonts_.find(key); it != scaledFonts_.end()) return it->second;
    auto font = fonts_.open(file, pixelSize);
    // A failed open is not remembered, so the next call tries the file again.
    if (!font) return nullptr;
    scaledFonts_[key] = font;
    scaledFontOrder_.push_back(key);
    // Shaped runs and rows keep their faces alive while they need them.
    while (scaledFontOrder_.size() > maxScaledFonts) {
        // The face inserted first goes first; a cache hit does not renew its place.
        scaledFonts_.erase(scaledFontOrder_.front());
        scaledFontOrder_.pop_front();
    }
    return font;
}

std::shared_ptr<RasterFont> TerminalRenderer::scaledFont(const QFont& font, double scale) {
    // The scale is left out because it does not affect which file the font resolves to; it enters
    // below through the pixel size.
    const auto key = std::make_pair(font.key().toStdString(), static_cast<std::uint32_t>(0));
    auto it = resolvedFonts_.find(key);
    // An empty answer is stored as well, so a font that resolves to nothing is looked up once.
    if (it == resolvedFonts_.end()) it = resolvedFonts_.emplace(key, fonts_.resolve(font)).first;
    if (!it->second) return nullptr;
    return scaledFont(*it->second, FontLibrary::pixelSizeOf(font, scale));
}

// Has to be called after every request for a region, with the size from before it. A reset loses
// the stored glyphs, so the glyph caches go along with the rows. A mere change of size keeps the
// glyph entries but drops the rows, whose texture coordinates were worked out for the old size.
// Either way the flag tells buildDrawData that rows already gathered in this pass cannot be used.
void TerminalRenderer::handleAtlasChange(GlyphAtlas& atlas, int previousSize) {
    if (atlas.didReset()) {
        glyphCache_.clear();
        customGlyphCache_.clear();
        rowCache_.clear();
        atlasInvalidatedDuringBuild_ = true;
    } else if (atlas.size() != previousSize) {
        rowCache_.clear();
        atlasInvalidatedDuringBuild_ = true;
    }
}

std::optional<GlyphEntry> TerminalRenderer::glyphEntry(const std::shared_ptr<RasterFont>& font, std::uint32_t glyph,
                                                       int acrossPx) {
    if (!font) return std::nullopt;
    // acrossPx is part of the key because the same glyph is rasterized differently for different
    // widths.
    GlyphKey key{font->postscriptName(), font->pixelSize(), static_cast<std::uint16_t>(glyph), acrossPx};
    if (auto it = glyphCache_.find(key); it != glyphCache_.end()) return it->second;
    auto bitmap = rasterizer_.rasterize(*font, glyph, acrossPx);
    if (!bitmap) return std::nullopt;
    GlyphAtlas& atlas = bitmap->isColor ? *colorAtlas_ : *grayscaleAtlas_;
    const int before = atlas.size();
    auto region = atlas.ensureRegion(bitmap->width, bitmap->height);
    // Comes before the entry is stored, since a reset clears glyphCache_ and would take the new
    // entry with it. It also comes before the region check, so that a change is noticed even when
    // no room was found.
    handleAtlasChange(atlas, before);
    // Nothing is cached for a glyph that found no room, so a later frame asks for it again.
    if (!region) return std::nullopt;
    atlas.write(*region, bitmap->pixels, bitmap->width, bitmap->height);
    GlyphEntry entry{*region,
                     bitmap->width,
                     bitmap->height,
                     bitmap->bearingX,
                     bitmap->bearingY,
                     bitmap->isColor,
                     bitmap->isColor ? GlyphAtlasKind::color : GlyphAtlasKind::grayscale,
                     bitmap->inkLeft,
                     bitmap->inkRight};
    glyphCache_[key] = entry;
    return entry;
}

// Copies what a frame needs from the terminal inside a single withTerminalState call, so that
// rows, cursor, images, palette and selection belong to the same moment. The later steps work from
// this copy.
std::optional<FrameInput> TerminalRenderer::captureFrameInput(bool full) {
    TerminalHost& host = source_.renderHost();
    return host.withTerminalState([&]() -> std::optional<FrameInput> {
        Terminal& terminal = source_.renderTerminal();
        // Returns before the exchange below, so a waiting request for a full frame survives until
        // output is no longer held back.
        if (terminal.synchronizedOutputActive()) return std::nullopt;
        // Reads and clears the request in one step, so one made just afterwards is not lost. It
        // runs whatever `full` is, so a full capture also uses up a waiting request.
        const bool wasForced = host.renderDamage().forceFull.exchange(0) == 1;
        const bool isFull = full || wasForced;
        FrameInput input;
        // A null key map leaves the host nothing to compare with. That is wanted for a full
        // capture and for the first one, when no earlier keys exist.
        input.snapshot = host.takeRenderSnapshotLocked(
            terminal, isFull, isFull || !lastSnapshotKeys_ ? nullptr : &*lastSnapshotKeys_, 1);
        Buffer& buffer = terminal.buffer();
        auto& lines = buffer.lines();
        // Rows that came back as a key have no entry here; runRows treats a missing entry as no
        // cells.
        for (const RenderRow& row : input.snapshot.rows)
            if (auto* cells = std::get_if<std::vector<RenderCell>>(&row.payload)) input.rowCells[row.viewportRow] = *cells;
        if (buffer.linesWithImagesCount() > 0) {
            for (const RenderRow& row : input.snapshot.rows) {
                const int index = buffer.yDisp() + row.viewportRow;
                // The viewport can reach past the lines the buffer holds.
                if (index < 0 || index >= lines.count()) continue;
                const auto& images = lines[index].images();
                if (images && !images->empty()) input.rowImages[row.viewportRow] = *images;
            }
        }
        input.cursorAbsRow = buffer.y() + buffer.yBase();
        input.linesCount = lines.count();
        // A cursor column equal to the column count fails this test, and cursorCell then stays
        // unset.
        if (input.cursorAbsRow >= 0 && input.cursorAbsRow < lines.count() && buffer.x() >= 0 &&
            buffer.x() < buffer.cols()) {
            const BufferLine& line = lines[input.cursorAbsRow];
            input.cursorLineRenderMode = line.renderMode();
            const auto cells = resolveRenderCells(terminal, line, buffer.cols());
            // The index is held to the last cell: column 12 in a list of 10 cells reads cell 9.
            if (!cells.empty()) input.cursorCell = cells[std::min<std::size_t>(buffer.x(), cells.size() - 1)];
        }
        input.kitty = source_.kittyGraphicsLocked();
        input.cursorHidden = terminal.modes.cursorHidden;
        input.cursorStyle = terminal.options().cursorStyle;
        const auto palette = terminal.ansiColors();
        input.palette.assign(palette.begin(), palette.end());
        input.selection = source_.selectionSnapshotLocked();
        return input;
    });
}

std::optional<DrawData> TerminalRenderer::buildDrawData(double scale) {
    // Rows built before an atlas changed point at stale texture coordinates:
    // build again, up to five times, then once more with frozen atlases,
    // whose result stands whatever happens.
    lastBuildCount_ = 0;
    std::optional<DrawData> data;
    // A pass is repeated when an atlas changed during it. The last attempt does not look at the
    // flag, so the loop always ends.
    for (int attempt = 0;; ++attempt) {
        if (attempt == maxAtlasRebuilds) {
            TARNWICK_LOG(tarnwick::base::LogCategory::graphics,
                         "MetalAtlas: glyph working set exceeds max atlas capacity; some glyphs will be skipped "
                         "this frame");
            grayscaleAtlas_->frozen = colorAtlas_->frozen = true;
        }
        atlasInvalidatedDuringBuild_ = false;
        data = buildDrawDataPass(scale);
        lastBuildCount_ = attempt + 1;
        if (!data) {
            // The captures of this frame may already have used up a request for a full redraw, so
            // it is made again for the next frame.
            source_.renderHost().renderDamage().requestFull();
            break;
        }
        if (atlasInvalidatedDuringBuild_ && attempt < maxAtlasRebuilds) {
            data.reset();
            // The empty cache also makes the next pass capture in full, so the rows arrive with
            // cells and not as keys to entries that no longer exist.
            rowCache_.clear();
            TARNWICK_LOG(tarnwick::base::LogCategory::graphics, "MetalAtlas: glyph atlas changed during frame build; "
                         "rebuild pass ", std::to_string(attempt + 1), "/", std::to_string(maxAtlasRebuilds));
            continue;
        }
        break;
    }
    // The loop's exits all lead here, so a frozen atlas never carries over into the next frame.
    grayscaleAtlas_->frozen = colorAtlas_->frozen = false;
    return data;
}

std::optional<DrawData> TerminalRenderer::buildDrawDataPass(double scale) {
    PassStats stats;
    // With no cached rows a key could not be honoured, so the cells are requested for the whole
    // view.
    auto input = captureFrameInput(rowCache_.empty());
    if (!input) return std::nullopt;
    currentFrame_ = std::move(*input);
    // Needs the new currentFrame_, because textures are kept or dropped by the images that frame
    // holds.
    pruneKittyTextureCache();
    imageTextures_.purgeExpired();
    auto data = runRows(scale, stats);
    if (stats.reuseMiss > 0) {
        // A reused row whose cached entry is gone would be drawn empty for a
        // frame: take the rows again in full and build them now.
        const int misses = stats.reuseMiss;
        auto again = captureFrameInput(true);
        // If the second capture is refused, the first result stands, with the missed rows built
        // empty; the misses have already requested a full frame for next time.
        if (again) {
            currentFrame_ = std::move(*again);
            // The counters start over for the second run, and the miss count is put back so that
            // lastPass_ still shows why it was needed.
            stats = PassStats{};
            data = runRows(scale, stats);
            stats.reuseMiss = misses;
            stats.recaptured = true;
        }
    }
    lastPass_ = stats;
    return data;
}

// Produces the rows in snapshot order, then the thumbnail copy and the cursor. It returns nothing
// when there is no cell size, which buildDrawData answers with a request for a full redraw, and an
// empty result when no line is in view, which counts as a finished frame.
std::optional<DrawData> TerminalRenderer::runRows(double scale, PassStats& stats) {
    const FrameInput& input = *currentFrame_;
    const auto cell = source_.cellDimension();
    if (!cell) return std::nullopt;
    const QFont normal = source_.normalFont();
    const QSizeF bounds = source_.boundsSize();
    const GeometrySnapshot& g = input.snapshot.geometry;
    const int yDisp = g.yDisp, rows = g.rows, cols = g.cols;
    // The last row is limited by the lines that exist: yDisp 100 with 24 rows and 110 lines gives
    // 109, not 123.
    const int lastRow = std::min(yDisp + rows - 1, input.linesCount - 1);
    if (input.linesCount <= 0 || lastRow < yDisp) return DrawData{};

    const BufferingMode mode = source_.bufferingMode();
    if (cacheBufferingMode_ != mode) {
        // Aggregated frames do not use row buffers, so they are released. The row data stays, and
        // the buffers are made from it again if the mode switches back.
        if (mode == BufferingMode::perFrameAggregated)
            for (auto& [row, entry] : rowCache_) entry.buffers.reset();
        cacheBufferingMode_ = mode;
    }
    // Replacing an image under its old id leaves the image count as it was; a higher serial still
    // changes the signature.
    std::uint64_t newestSerial = 0;
    for (const auto& [id, image] : input.kitty.imagesById) newestSerial = std::max(newestSerial, image.serial);
    CacheSignature signature{
        .scale = scale,
        .cellWidth = cell->width(),
        .cellHeight = cell->height(),
        .viewWidth = bounds.width(),
        .viewHeight = bounds.height(),
        .yDisp = yDisp,
        .rows = rows,
        .cols = cols,
        .fontName = normal.key().toStdString(),
        .fontSize = normal.pointSizeF(),
        .isAltBuffer = g.alternate,
        .kittyStamp = {static_cast<int>(input.kitty.imagesById.size()),
                       static_cast<int>(input.kitty.placementsByKey.size()), input.kitty.nextImageId,
                       input.kitty.nextPlacementId, newestSerial},
    };
    // One differing field is enough: scrolling from yDisp 100 to 101 drops the cached rows. Rows
    // that the snapshot sent as keys then miss below, and buildDrawDataPass captures again in
    // full.
    if (cacheSignature_ != signature) {
        stats.signatureChanged = true;
        rowCache_.clear();
        cacheSignature_ = signature;
    }
    std::erase_if(rowCache_, [&](const auto& e) { return e.first < 0 || e.first >= rows; });

    VirtualPlacements virtualPlacements;
    for (const auto& [key, placement] : input.kitty.placementsByKey)
        if (placement.isVirtual && placement.isAlternateBuffer == g.alternate)
            virtualPlacements[key.imageId].push_back(placement);

    std::map<int, RenderRowKey> keys;
    DrawData out;
    // out.frame exists in aggregated mode alone; the append branch below dereferences it on that
    // basis.
    if (mode == BufferingMode::perFrameAggregated) out.frame.emplace();
    const LineMetrics line = FontLibrary::lineMetricsOf(normal);
    const double yOffset = std::ceil(line.descent + line.leading);
    const double viewWidthPx = scale * bounds.width();
    static const std::vector<RenderCell> noCells;

    for (const RenderRow& row : input.snapshot.rows) {
        const int vr = row.viewportRow, abs = vr + yDisp;
        if (abs < yDisp || abs > lastRow) continue;
        keys[vr] = row.key;
        auto entryIt = rowCache_.find(vr);
        const std::vector<RenderCell>* cells = nullptr;
        std::vector<RenderCell> missCells;
        if (const auto* reuseKey = std::get_if<RenderRowKey>(&row.payload)) {
            // The key must match as well as the row number, since another line's content may have
            // been cached at this position.
            const bool hit = entryIt != rowCache_.end() && entryIt->second.key == *reuseKey && entryIt->second.data;
            if (!hit) {
                source_.renderHost().renderDamage().requestFull();
                ++stats.reuseMiss;
                // The row is built from an empty list for now. The miss count makes
                // buildDrawDataPass take the rows again, and the full request covers the case
                // where that is refused.
                cells = &missCells;
            }
        } else {
            cells = &std::get<std::vector<RenderCell>>(row.payload);
        }
        const std::vector<std::shared_ptr<TerminalImage>>* images = nullptr;
        if (auto it = input.rowImages.find(vr); it != input.rowImages.end()) images = &it->second;
        if (cells) {
            // Rows that come as keys are not written here, so their cells from an earlier frame
            // stay for the thumbnail.
            thumbCells_[vr] = *cells;
            thumbModes_[vr] = row.renderMode;
        }
        auto build = [&](const std::vector<RenderCell>& from) {
            RowDrawData data = buildRowDrawData(abs, row, from, images, cols, yDisp, cell->width(), cell->height(),
                                                yOffset, viewWidthPx, scale, virtualPlacements);
            RowCacheEntry entry{row.key, data, std::nullopt};
            if (mode == BufferingMode::perRowPersistent) entry.buffers = makeRowBuffers(data);
            ++stats.rebuilt;
            // Inserted after the building is done, because a glyph added on the way can clear
            // rowCache_; the returned iterator is therefore valid when the row is appended below.
            return rowCache_.insert_or_assign(vr, std::move(entry)).first;
        };
        auto fromRowCells = [&]() -> const std::vector<RenderCell>& {
            auto it = input.rowCells.find(vr);
            return it != input.rowCells.end() ? it->second : noCells;
        };
        std::map<int, RowCacheEntry>::iterator used;
        entryIt = rowCache_.find(vr);
        if (cells) {
            used = build(*cells);
        } else if (entryIt != rowCache_.end() && entryIt->second.key == row.key &&
                   (mode == BufferingMode::perRowPersistent || entryIt->second.data)) {
            used = entryIt;
            if (!used->second.data) {
                used = build(fromRowCells());
            } else {
                // Buffers are missing after a switch from aggregated mode, while the data is still
                // there to make them from.
                if (mode == BufferingMode::perRowPersistent && !used->second.buffers)
                    used->second.buffers = makeRowBuffers(*used->second.data);
                ++stats.cached;
            }
        } else {
            used = build(fromRowCells());
        }
        if (mode == BufferingMode::perRowPersistent) {
            // Every path above has filled the buffers in this mode, so the dereference holds.
            out.rows.push_back(*used->second.buffers);
        } else {
            const RowDrawData& d = *used->second.data;
            FrameDrawData& f = *out.frame;
            // Rows are joined in snapshot order, separately for each layer, so a layer's records
            // stay together for the whole frame.
            auto append = [](auto& to, const auto& from) { to.insert(to.end(), from.begin(), from.end()); };
            append(f.backgroundCells, d.backgroundCells);
            append(f.glyphCellsGray, d.glyphCellsGray);
            append(f.glyphCellsColor, d.glyphCellsColor);
            append(f.decorationCells, d.decorationCells);
            append(f.underImageDraws, d.underImageDraws);
            append(f.placeholderImageDraws, d.placeholderImageDraws);
            append(f.overImageDraws, d.overImageDraws);
            append(f.otherImageDraws, d.otherImageDraws);
        }
    }
    stats.rows = static_cast<int>(input.snapshot.rows.size());
    if (RenderDebugLog::active() && (stats.reuseMiss > 0 || stats.signatureChanged)) {
        const std::string line = "render: buildDrawData sigChanged=" +
                                 std::string(stats.signatureChanged ? "true" : "false") +
                                 " reuseMiss=" + std::to_string(stats.reuseMiss) +
                                 " rebuilt=" + std::to_string(stats.rebuilt) + " cached=" +
                                 std::to_string(stats.cached) + " rows=" + std::to_string(stats.rows) + " view=" +
                                 std::to_string(static_cast<long long>(bounds.width())) + "x" +
                                 std::to_string(static_cast<long long>(bounds.height()));
        RenderDebugLog::write(line);
    }
    // Stored once the rows are in the cache. The early returns above leave the previous keys in
    // place.
    lastSnapshotKeys_ = std::move(keys);
    publishThumbnailRows(rows, cols);
    CursorDrawData cursor = buildCursorDrawData(scale, cell->width(), cell->height(), yOffset, yDisp, yDisp, lastRow);
    out.cursorColorVertices = std::move(cursor.colorVertices);
    out.cursorGlyphVerticesGray = std::move(cursor.glyphVerticesGray);
    out.cursorGlyphVerticesColor = std::move(cursor.glyphVerticesColor);
    return out;
}

RowDrawBuffers TerminalRenderer::makeRowBuffers(const RowDrawData& data) {
    RowDrawBuffers b;
    auto make = [&](const auto& records, std::shared_ptr<GpuBuffer>& buffer, int& count) {
        // An empty list gets no buffer and leaves the count at its initial value.
        if (records.empty()) return;
        buffer = backend_.makeBuffer(std::as_bytes(std::span(records)));
        // If the backend returns no buffer the count is zero, so the count never promises records
        // that have no storage.
        count = buffer ? static_cast<int>(records.size()) : 0;
    };
    make(data.backgroundCells, b.backgroundBuffer, b.backgroundCount);
    make(data.glyphCellsGray, b.glyphGrayBuffer, b.glyphGrayCount);
    make(data.glyphCellsColor, b.glyphColorBuffer, b.glyphColorCount);
    make(data.decorationCells, b.decorationBuffer, b.decorationCount);
    b.underImageBuffers = makeImageDrawBuffers(backend_, data.underImageDraws);
    b.placeholderImageBuffers = makeImageDrawBuffers(backend_, data.placeholderImageDraws);
    b.overImageBuffers = makeImageDrawBuffers(backend_, data.overImageDraws);
    b.otherImageBuffers = makeImageDrawBuffers(backend_, data.otherImageDraws);
    return b;
}

void TerminalRenderer::pruneKittyTextureCache() {
    // Without textures from such images there is nothing to compare against the frame.
    if (!currentFrame_ || imageTextures_.kittyEntries() == 0) return;
    imageTextures_.pruneKitty(currentFrame_->kitty.imagesById);
}

// Hands a complete copy of the visible cells to the source. It relies on thumbCells_ being filled
// by runRows over several frames, since a single frame may bring cells for a few rows only.
void TerminalRenderer::publishThumbnailRows(int rows, int cols) {
    if (rows <= 0) return;
    ThumbnailRows out;
    out.cols = cols;
    for (int r = 0; r < rows; ++r) {
        auto it = thumbCells_.find(r);
        // Nothing is published until every row has been seen: with 24 rows, a missing row 23 holds
        // the whole copy back.
        if (it == thumbCells_.end()) return;
        out.cells.push_back(it->second);
        auto m = thumbModes_.find(r);
        out.modes.push_back(m != thumbModes_.end() ? m->second : BufferLine::RenderLineMode::single);
    }
    // More entries than rows means that some are left from a taller view. Going from 24 rows to 20
    // drops 20 to 23.
    if (static_cast<int>(thumbCells_.size()) > rows) {
        std::erase_if(thumbCells_, [&](const auto& e) { return e.first >= rows; });
        std::erase_if(thumbModes_, [&](const auto& e) { return e.first >= rows; });
    }
    // The frame's own copies go with the cells, so that whoever draws them
    // colours them as this frame did without asking the terminal.
    if (currentFrame_) {
        const FrameInput& frame = *currentFrame_;
        out.palette = frame.palette;
        out.selection = frame.selection;
        out.yDisp = frame.snapshot.geometry.yDisp;
        out.alternate = frame.snapshot.geometry.alternate;
        const int cursorRow = frame.cursorAbsRow - out.yDisp;
        if (cursorRow >= 0 && cursorRow < rows) out.cursorRow = cursorRow;
    }
    source_.publishThumbnailRows(std::move(out));
}

}  // namespace ansiloom::render
