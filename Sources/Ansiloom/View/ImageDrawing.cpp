/*
 * Paints two kinds of picture with QPainter: strips attached to a row, and kitty images seen
 * through placeholder cells. Strips are first sorted into layers and then drawn from the row's top
 * edge. For placeholders, a PlaceholderFrame gathers the virtual placements once, and its draw
 * then takes each cell from placement to stored image to fitted rectangle to the part that cell
 * shows. Positions are in painter units with y down; `scale` is device pixels per unit and divides
 * offsets, so it must not be zero.
 */
#include "Ansiloom/View/ImageDrawing.h"

#include <algorithm>
#include <cmath>

#include "Ansiloom/Images/ImagePlacement.h"
#include "Ansiloom/Images/KittyGraphics.h"
#include "Ansiloom/Terminal/Terminal.h"
#include "Ansiloom/View/InlineImages.h"

namespace ansiloom::view {

// The result holds plain pointers into `images`, so it must not outlive the line's own list.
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
    // Testing for an id before comparing values keeps a strip without one ahead of a strip whose
    // id is 0. At equal z, strips with no id, id 3 and id 7 come out in that order.
    auto order = [](const render::RenderableImage* a, const render::RenderableImage* b) {
        if (a->kittyZIndex != b->kittyZIndex) return a->kittyZIndex < b->kittyZIndex;
        if (a->kittyImageId.has_value() != b->kittyImageId.has_value()) return !a->kittyImageId.has_value();
        return a->kittyImageId.value_or(0) < b->kittyImageId.value_or(0);
    };
    // Only the kitty layers are sorted; the plain strips keep the order in which they were
    // attached.
    std::stable_sort(out.below.begin(), out.below.end(), order);
    std::stable_sort(out.above.begin(), out.above.end(), order);
    return out;
}

// With cells 8 wide, a kitty strip in column 3 with a pixel offset of 5 at scale 2 starts at x =
// 24 + 2.5 = 26.5.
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
    // Steps back from the cell to the placement's top left corner. A cell in column 12 showing
    // placeholder column 2 puts the left edge ten cells in, so every cell of one placement arrives
    // at the same rectangle.
    return QRectF(record.pixelOffsetX / scale + cellSize.width() * (cell.col - cell.placeholderCol),
                  record.pixelOffsetY / scale + rowTop - cellSize.height() * cell.placeholderRow,
                  cellSize.width() * record.cols, cellSize.height() * record.rows);
}

PlaceholderFrame::PlaceholderFrame(Terminal& terminal, PictureCache& pictures)
    : terminal_(terminal), pictures_(pictures) {
    const KittyGraphics* graphics = kittyGraphicsIfAny(terminal);
    if (!graphics) {
        pictures_.clear();
        return;
    }
    // The cache is pruned against the stored images before any cell asks for a picture.
    pictures_.prune(graphics->state.imagesById);
    // Records are copied for the active buffer only, so a frame is built anew after a buffer
    // switch or a placement change.
    const bool alternate = terminal.isCurrentBufferAlternate();
    for (const auto& [key, record] : graphics->state.placementsByKey)
        if (record.isVirtual && record.isAlternateBuffer == alternate) placements_[key.imageId].push_back(record);
}

const KittyPlacementRecord* PlaceholderFrame::placementFor(const render::KittyPlaceholderCell& cell) const {
    const auto found = placements_.find(cell.imageId);
    if (found == placements_.end()) return nullptr;
    // The first record that fits wins. The cell must lie inside it: a record of 4 columns takes
    // placeholder columns 0 to 3. With placement id 0, a cell outside one record can still match a
    // later one.
    for (const auto& record : found->second)
        if ((cell.placementId == 0 || cell.placementId == record.placementId) && cell.placeholderCol < record.cols &&
            cell.placeholderRow < record.rows && record.cols > 0 && record.rows > 0)
            return &record;
    return nullptr;
}

// The pointer leads into the terminal's own map, so it holds only while the stored images stay
// unchanged.
const KittyGraphicsImage* PlaceholderFrame::storedImage(std::uint32_t imageId) const {
    const KittyGraphics* graphics = kittyGraphicsIfAny(terminal_);
    if (!graphics) return nullptr;
    const auto stored = graphics->state.imagesById.find(imageId);
    return stored == graphics->state.imagesById.end() ? nullptr : &stored->second;
}

void PlaceholderFrame::draw(QPainter& painter, const std::vector<render::KittyPlaceholderCell>& cells, QSizeF cellSize,
                            double rowTop, double scale) {
    auto device = [scale](double points) { return static_cast<int>(std::lround(points * scale)); };
    for (const auto& cell : cells) {
        const KittyPlacementRecord* record = placementFor(cell);
        if (!record) continue;
        const KittyGraphicsImage* image = storedImage(cell.imageId);
        if (!image || image->payload->width <= 0 || image->payload->height <= 0) continue;
        const QRectF whole = placeholderPlacementRect(cell, *record, cellSize, rowTop, scale);
        if (whole.width() <= 0 || whole.height() <= 0) continue;
        const ImageRect fit = kittyAspectFitRect(image->payload->width, image->payload->height,
                                                 ImageRect{whole.x(), whole.y(), whole.width(), whole.height()});
        // The fitted picture on whole device pixels, scaled once for every
        // cell and frame; each cell copies its own part of it.
        const QRect picture(device(fit.x), device(fit.y), std::max(1, device(fit.x + fit.width) - device(fit.x)),
                            std::max(1, device(fit.y + fit.height) - device(fit.y)));
        const double left = cellSize.width() * cell.col;
        // A QRect built from two points includes both, hence the - 1. At scale 1.5 a cell 8 wide
        // in column 3 spans pixels 36 to 47, and its neighbour starts at 48: both round the same
        // shared edge, leaving no gap or overlap.
        const QRect cellPixels(QPoint(device(left), device(rowTop)),
                               QPoint(device(left + cellSize.width()) - 1, device(rowTop + cellSize.height()) - 1));
        const QRect visible = picture.intersected(cellPixels);
        // Cells lying wholly in the margin left by the aspect fit have nothing to draw.
        if (visible.isEmpty()) continue;
        const QImage scaled = pictures_.scaled(cell.imageId, *image, picture.size());
        if (!scaled.isNull()) {
            // The target goes back to painter units, while the source is the same area counted
            // from the picture's own corner.
            painter.drawImage(
                QRectF(visible.x() / scale, visible.y() / scale, visible.width() / scale, visible.height() / scale),
                scaled, QRectF(visible.translated(-picture.topLeft())));
            continue;
        }
        // Too large to keep scaled: the whole picture under the cell's clip.
        const QImage original = pictures_.original(cell.imageId, *image);
        if (original.isNull()) continue;
        painter.save();
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // Intersecting keeps whatever clip the caller has already set.
        painter.setClipRect(QRectF(left, rowTop, cellSize.width(), cellSize.height()), Qt::IntersectClip);
        painter.drawImage(QRectF(fit.x, fit.y, fit.width, fit.height), original);
        painter.restore();
    }
}

}  // namespace ansiloom::view
