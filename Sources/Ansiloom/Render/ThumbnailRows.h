#pragma once
// The copy of a frame's visible rows the frame builder publishes after each
// complete frame, for pane thumbnails: everything a row needs to be drawn
// again (resolved cells, the palette and selection they were coloured with)
// without the terminal or its lock.

#include <optional>
#include <vector>

#include "Ansiloom/Host/RenderSnapshot.h"
#include "Ansiloom/Render/ViewTypes.h"
#include "Ansiloom/Terminal/Colors.h"

namespace ansiloom::render {

struct ThumbnailRows {
    std::vector<std::vector<RenderCell>> cells;  // one per viewport row, top first
    std::vector<BufferLine::RenderLineMode> modes;
    int cols = 0;
    // The frame's copies: the palette the cells were coloured from, the
    // selection drawn over them, and the buffer row of the top row.
    std::vector<Color> palette;
    SelectionSnapshot selection;
    int yDisp = 0;
    // The alternate screen was shown; the cursor's viewport row, absent
    // when it lies outside the viewport.
    bool alternate = false;
    std::optional<int> cursorRow;
};

}  // namespace ansiloom::render
