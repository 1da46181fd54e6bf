#pragma once
// What the frame builder reads of a terminal view. The view implements it;
// the frame builder never includes the view. Called on the frame-building
// thread; the `...Locked` calls run with the host lock held, the others read
// the view's settings under its own locks.

#include <QColor>
#include <QFont>
#include <QSizeF>

#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "Ansiloom/Host/RenderSnapshot.h"
#include "Ansiloom/Host/TerminalHost.h"
#include "Ansiloom/Render/KittyInputs.h"
#include "Ansiloom/Render/RenderKeys.h"
#include "Ansiloom/Render/ThumbnailRows.h"
#include "Ansiloom/Render/ViewTypes.h"
#include "Ansiloom/Terminal/Colors.h"

namespace ansiloom::render {

// The kitty graphics state of a terminal, copied under the host lock.
struct KittyGraphicsState {
    KittyImagesById imagesById;
    KittyPlacementsByKey placementsByKey;
    std::uint32_t nextImageId = 0;
    std::uint32_t nextPlacementId = 0;
};

class RenderSource {
public:
    virtual ~RenderSource() = default;

    virtual TerminalHost& renderHost() = 0;
    virtual Terminal& renderTerminal() = 0;
    // Host lock held.
    virtual SelectionSnapshot selectionSnapshotLocked() = 0;
    virtual KittyGraphicsState kittyGraphicsLocked() { return {}; }

    // Cell size in points; nothing before the view has its font.
    virtual std::optional<QSizeF> cellDimension() = 0;
    virtual QSizeF boundsSize() = 0;  // points
    virtual QFont normalFont() = 0;
    virtual QFont fontFor(const CellAttributes& attributes) = 0;
    virtual QColor nativeForegroundColor() = 0;
    virtual QColor nativeBackgroundColor() = 0;
    virtual bool antiAliasCustomBlockGlyphs() = 0;
    virtual bool fontSmoothing() = 0;
    virtual BufferingMode bufferingMode() = 0;

    // Caret: colour, the text colour under a block (the native foreground
    // when absent), whether a caret is shown at all, whether it follows
    // focus, focus itself, and marked text being composed.
    virtual QColor caretColor() = 0;
    virtual std::optional<QColor> caretTextColor() = 0;
    virtual bool hasCaret() = 0;
    virtual bool caretTracksFocus() = 0;
    virtual bool isFocused() = 0;
    virtual bool imeComposing() = 0;

    // One row as attributed runs, coloured from `palette` and `selection`
    // (the frame's captured copies) instead of the live terminal.
    virtual ViewLineInfo buildAttributedString(int row, std::span<const RenderCell> cells, int cols,
                                               const SelectionSnapshot& selection,
                                               std::span<const Color> palette) = 0;

    virtual void publishThumbnailRows(ThumbnailRows rows) = 0;
};

}  // namespace ansiloom::render
