/*
 * Answers a frame's questions by reading the view's members at the moment of the call, so fonts,
 * colours, caret and focus are not cached here. Selection and kitty graphics are turned into the
 * render types instead of being handed out as the terminal's own objects. The methods ending in
 * Locked take no lock themselves and count on the caller holding the host lock. Row building and
 * the published thumbnail rows are each guarded by a separate mutex.
 */
#include "Ansiloom/View/TerminalViewRenderSource.h"

#include "Ansiloom/Images/KittyGraphics.h"
#include "Ansiloom/View/TerminalView.h"

namespace ansiloom::view {

TerminalHost& TerminalViewRenderSource::renderHost() { return *view_.host_; }
Terminal& TerminalViewRenderSource::renderTerminal() { return *view_.terminal_; }

// A selection object can exist without being active; that gives the same empty snapshot as no
// selection. The column count is filled in either way.
render::SelectionSnapshot TerminalViewRenderSource::selectionSnapshotLocked() {
    const auto& selection = view_.core_->selection;
    const int cols = view_.terminal_->cols();
    if (selection && selection->active()) return {true, selection->start(), selection->end(), cols};
    return {false, {}, {}, cols};
}

render::KittyGraphicsState TerminalViewRenderSource::kittyGraphicsLocked() {
    // A hook that is set replaces the terminal's state entirely; the two are not merged.
    if (kittyGraphics) return kittyGraphics();
    // Only placeholder cells read the frame's kitty state: copy the virtual
    // placements and just the images they show.
    render::KittyGraphicsState out;
    const KittyGraphics* graphics = kittyGraphicsIfAny(*view_.terminal_);
    if (!graphics) return out;
    for (const auto& [key, record] : graphics->state.placementsByKey) {
        if (!record.isVirtual) continue;
        out.placementsByKey[{key.imageId, key.placementId}] = render::KittyPlacementRecord{
            .imageId = record.imageId,
            .placementId = record.placementId,
            .pixelOffsetX = record.pixelOffsetX,
            .pixelOffsetY = record.pixelOffsetY,
            .cols = record.cols,
            .rows = record.rows,
            .isVirtual = true,
            .isAlternateBuffer = record.isAlternateBuffer,
        };
        // Several placements may show one image: with placements 1 and 2 of image 7, the second
        // stops here and the image is entered once.
        if (out.imagesById.contains(key.imageId)) continue;
        const auto stored = graphics->state.imagesById.find(key.imageId);
        // The placement stays in the result although its image is not stored, so readers must
        // allow for an id without an image.
        if (stored == graphics->state.imagesById.end()) continue;
        const KittyGraphicsPayload& payload = *stored->second.payload;
        out.imagesById[key.imageId] =
            render::KittyGraphicsImage{.id = key.imageId,
                                       .payload = {.kind = payload.kind == KittyGraphicsPayload::Kind::png
                                                               ? render::KittyGraphicsPayload::Kind::png
                                                               : render::KittyGraphicsPayload::Kind::rgba,
                                                   .bytes = payload.bytes,
                                                   .width = payload.width,
                                                   .height = payload.height},
                                       .serial = stored->second.serial};
    }
    return out;
}

std::optional<QSizeF> TerminalViewRenderSource::cellDimension() { return view_.cellDimension_; }
QSizeF TerminalViewRenderSource::boundsSize() { return QSizeF(view_.width(), view_.height()); }
QFont TerminalViewRenderSource::normalFont() { return view_.fontSet_.normal; }

// The wide font wins over the face, but only if the view has one; otherwise a wide cell falls back
// to the font for its face.
QFont TerminalViewRenderSource::fontFor(const render::CellAttributes& attributes) {
    if (attributes.wideFont && view_.wideFont_) return *view_.wideFont_;
    return view_.fontFor(attributes.face);
}

QColor TerminalViewRenderSource::nativeForegroundColor() { return view_.screenForeground(); }
QColor TerminalViewRenderSource::nativeBackgroundColor() { return view_.screenBackground(); }
bool TerminalViewRenderSource::antiAliasCustomBlockGlyphs() { return view_.antiAliasCustomBlockGlyphs_; }
bool TerminalViewRenderSource::fontSmoothing() { return view_.fontSmoothing; }
QColor TerminalViewRenderSource::caretColor() { return view_.caretColor(); }
std::optional<QColor> TerminalViewRenderSource::caretTextColor() { return view_.caretTextColor(); }
bool TerminalViewRenderSource::hasCaret() { return view_.caretView_ != nullptr; }
bool TerminalViewRenderSource::caretTracksFocus() { return view_.caretView_ && view_.caretView_->tracksFocus(); }
bool TerminalViewRenderSource::isFocused() { return view_.hasFocusForCaret(); }

render::ViewLineInfo TerminalViewRenderSource::buildAttributedString(int row, std::span<const RenderCell> cells,
                                                                     int cols,
                                                                     const render::SelectionSnapshot& selection,
                                                                     std::span<const Color> palette) {
    const RowBuildSettings settings = view_.rowBuildSettings();
    // The row builder is shared by all calls, so rows are built one at a time. The settings are
    // fetched before the lock is taken.
    std::lock_guard lock(view_.rowBuildLock_);
    // The selection comes from the caller's snapshot, cut down to this row's columns, so the live
    // selection is not read here.
    return view_.rowBuilder_.buildAttributedString(row, cells, cols, selectedColumnsRange(selection, row, cols),
                                                   settings, palette);
}

void TerminalViewRenderSource::publishThumbnailRows(render::ThumbnailRows rows) {
    std::lock_guard lock(thumbnailRowsLock_);
    latestThumbnailRows_ = std::move(rows);
}

// Hands out a copy made under the lock, which a later publish cannot change. Empty until the first
// publish.
std::optional<render::ThumbnailRows> TerminalViewRenderSource::latestThumbnailRows() {
    std::lock_guard lock(thumbnailRowsLock_);
    return latestThumbnailRows_;
}

}  // namespace ansiloom::view
