#pragma once
// The picture passes of the QPainter drawing path: strips attached to a row,
// below the text (kitty, z < 0) or above it (other kitty strips, then the
// rest), and kitty images shown through placeholder cells.
//
// Main thread, host lock held for the live terminal.

#include <QImage>
#include <QPainter>
#include <QRectF>
#include <QSizeF>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "Ansiloom/Images/KittyGraphicsTypes.h"
#include "Ansiloom/Render/ImageTextures.h"
#include "Ansiloom/Render/KittyInputs.h"
#include "Ansiloom/Screen/BufferLine.h"
#include "Ansiloom/View/PictureCache.h"

namespace ansiloom {
class Terminal;
}

namespace ansiloom::view {

// A row's strips in drawing order within each layer: ascending z, at equal
// z those without an image id first, then by id (a stable sort).
struct RowImages {
    std::vector<const render::RenderableImage*> below;
    std::vector<const render::RenderableImage*> above;
    std::vector<const render::RenderableImage*> plain;
};
RowImages sortRowImages(const std::optional<BufferLine::Images>& images);

// Where a strip goes in a row whose top edge is `rowTop` (y down): it hangs
// from the row's top; kitty strips move by their pixel offsets.
QRectF stripRect(const render::RenderableImage& strip, QSizeF cell, double rowTop, double scale);
void drawStrips(QPainter& painter, const std::vector<const render::RenderableImage*>& strips, QSizeF cell,
                double rowTop, double scale);

// The rectangle of a whole placement seen through the placeholder cell at
// `cell` of the row whose top edge is `rowTop`.
QRectF placeholderPlacementRect(const render::KittyPlaceholderCell& cell, const KittyPlacementRecord& record,
                                QSizeF cellSize, double rowTop, double scale);

// One frame's placeholder state: the virtual placements of the active buffer
// by image id. Pictures come from the view's `pictures`, decoded and scaled
// once for all frames; pictures of images no longer stored are dropped from it.
class PlaceholderFrame {
public:
    // Nothing to draw when the terminal keeps no virtual placements.
    PlaceholderFrame(Terminal& terminal, PictureCache& pictures);
    bool empty() const { return placements_.empty(); }
    // The placement a cell shows: its own id, or any when the cell's is 0.
    const KittyPlacementRecord* placementFor(const render::KittyPlaceholderCell& cell) const;
    void draw(QPainter& painter, const std::vector<render::KittyPlaceholderCell>& cells, QSizeF cellSize,
              double rowTop, double scale);

private:
    const KittyGraphicsImage* storedImage(std::uint32_t imageId) const;

    Terminal& terminal_;
    PictureCache& pictures_;
    std::map<std::uint32_t, std::vector<KittyPlacementRecord>> placements_;
};

}  // namespace ansiloom::view
