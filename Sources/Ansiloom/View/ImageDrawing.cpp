#include "Ansiloom/View/ImageDrawing.h"

#include <algorithm>

#include "Ansiloom/Images/ImagePlacement.h"
#include "Ansiloom/Images/KittyGraphics.h"
#include "Ansiloom/Terminal/Terminal.h"
#include "Ansiloom/View/InlineImages.h"

namespace ansiloom::view {

RowImages sortRowImages(const std::optional<BufferLine::Images>& images) {
    RowImages out;
    if (!images) return out;
    for (const auto& image : *images) {
        const auto* strip = dynamic_cast<const render::RenderableImage*>(image.get());
        if (!strip) continue;
        if (!strip->kittyIsKitty)
            out.plain.push_back(strip);
        else
            (strip->kittyZIndex < 0 ? out.below : out.above).push_back(strip);
    }
    auto order = [](const render::RenderableImage* a, const render::RenderableImage* b) {
        if (a->kittyZIndex != b->kittyZIndex) return a->kittyZIndex < b->kittyZIndex;
        if (a->kittyImageId.has_value() != b->kittyImageId.has_value()) return !a->kittyImageId.has_value();
        return a->kittyImageId.value_or(0) < b->kittyImageId.value_or(0);
    };
    std::stable_sort(out.below.begin(), out.below.end(), order);
    std::stable_sort(out.above.begin(), out.above.end(), order);
    return out;
}

QRectF stripRect(const render::RenderableImage& strip, QSizeF cell, double rowTop, double scale) {
    QRectF rect(cell.width() * strip.column, rowTop, strip.stripWidth, strip.stripHeight);
    // Offsets are device pixels into the first cell, right and down.
    if (strip.kittyIsKitty) rect.translate(strip.kittyPixelOffsetX / scale, strip.kittyPixelOffsetY / scale);
    return rect;
}

void drawStrips(QPainter& painter, const std::vector<const render::RenderableImage*>& strips, QSizeF cell,
                double rowTop, double scale) {
    if (strips.empty()) return;
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    for (const auto* strip : strips) painter.drawImage(stripRect(*strip, cell, rowTop, scale), strip->image);
    painter.restore();
}

QRectF placeholderPlacementRect(const render::KittyPlaceholderCell& cell, const KittyPlacementRecord& record,
                                QSizeF cellSize, double rowTop, double scale) {
    return QRectF(record.pixelOffsetX / scale + cellSize.width() * (cell.col - cell.placeholderCol),
                  record.pixelOffsetY / scale + rowTop - cellSize.height() * cell.placeholderRow,
                  cellSize.width() * record.cols, cellSize.height() * record.rows);
}

PlaceholderFrame::PlaceholderFrame(Terminal& terminal) : terminal_(terminal) {
    const KittyGraphics* graphics = kittyGraphicsIfAny(terminal);
    if (!graphics) return;
    const bool alternate = terminal.isCurrentBufferAlternate();
    for (const auto& [key, record] : graphics->state.placementsByKey)
        if (record.isVirtual && record.isAlternateBuffer == alternate) placements_[key.imageId].push_back(record);
}

const KittyPlacementRecord* PlaceholderFrame::placementFor(const render::KittyPlaceholderCell& cell) const {
    const auto found = placements_.find(cell.imageId);
    if (found == placements_.end()) return nullptr;
    for (const auto& record : found->second)
        if ((cell.placementId == 0 || cell.placementId == record.placementId) && cell.placeholderCol < record.cols &&
            cell.placeholderRow < record.rows && record.cols > 0 && record.rows > 0)
            return &record;
    return nullptr;
}

const QImage* PlaceholderFrame::kittyPlaceholderImage(std::uint32_t imageId) {
    if (auto hit = images_.find(imageId); hit != images_.end()) return &hit->second;
    const KittyGraphics* graphics = kittyGraphicsIfAny(terminal_);
    if (!graphics) return nullptr;
    const auto stored = graphics->state.imagesById.find(imageId);
    if (stored == graphics->state.imagesById.end()) return nullptr;
    const KittyGraphicsPayload& payload = stored->second.payload;
    auto decoded = payload.kind == KittyGraphicsPayload::Kind::png
                       ? decodeInlineImage(payload.bytes)
                       : kittyImageFromRgba(payload.bytes, payload.width, payload.height);
    if (!decoded) return nullptr;  // asked again for the next cell
    return &images_.emplace(imageId, std::move(*decoded)).first->second;
}

void PlaceholderFrame::draw(QPainter& painter, const std::vector<render::KittyPlaceholderCell>& cells, QSizeF cellSize,
                            double rowTop, double scale) {
    for (const auto& cell : cells) {
        const KittyPlacementRecord* record = placementFor(cell);
        if (!record) continue;
        const QImage* picture = kittyPlaceholderImage(cell.imageId);
        if (!picture) continue;
        const QRectF whole = placeholderPlacementRect(cell, *record, cellSize, rowTop, scale);
        if (whole.width() <= 0 || whole.height() <= 0) continue;
        const ImageRect fit = kittyAspectFitRect(picture->width(), picture->height(),
                                                 ImageRect{whole.x(), whole.y(), whole.width(), whole.height()});
        painter.save();
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // Each cell shows only its own slice of the picture.
        painter.setClipRect(QRectF(cellSize.width() * cell.col, rowTop, cellSize.width(), cellSize.height()),
                            Qt::IntersectClip);
        painter.drawImage(QRectF(fit.x, fit.y, fit.width, fit.height), *picture);
        painter.restore();
    }
}

}  // namespace ansiloom::view
