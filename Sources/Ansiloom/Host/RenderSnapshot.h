#pragma once
// What a renderer draws one frame from: the visible rows of a hosted terminal,
// each either resolved to cells or a reference to a row the renderer already
// holds, with the cursor and geometry. Taken under the host lock.

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "Ansiloom/Screen/Attribute.h"
#include "Ansiloom/Screen/BufferLine.h"
#include "Ansiloom/Terminal/TerminalOptions.h"

namespace ansiloom {

class Terminal;

// One cell resolved for drawing.
struct RenderCell {
    std::int32_t code = 0;
    std::u32string character;  // the text to draw; a space for an empty cell
    Attribute attribute;
    std::int8_t width = 1;
    bool hasPayload = false;
    std::uint8_t protection = 0;
    bool operator==(const RenderCell&) const = default;
};

// Identifies the content a row was drawn from: equal keys draw the same.
struct RenderRowKey {
    std::uint64_t hostGeneration = 0;
    std::uint64_t renderID = 0;
    std::uint64_t lineGeneration = 0;
    std::uint64_t styleRevision = 0;
    bool operator==(const RenderRowKey&) const = default;
};

// Resolved cells, or the key of the renderer's still valid cached row.
using RenderRowPayload = std::variant<std::vector<RenderCell>, RenderRowKey>;

struct RenderRow {
    int viewportRow = 0;
    RenderRowKey key;
    BufferLine::RenderLineMode renderMode = BufferLine::RenderLineMode::single;
    bool isWrapped = false;
    RenderRowPayload payload;
};

struct CursorSnapshot {
    int x = 0;
    int y = 0;  // viewport row; outside the screen while scrolled away from it
    bool hidden = false;
    CursorStyle style = CursorStyle::blinkBlock;
    bool operator==(const CursorSnapshot&) const = default;
};

struct GeometrySnapshot {
    int cols = 0, rows = 0;
    int yDisp = 0, yBase = 0;
    bool alternate = false;
    std::uint64_t revision = 0;
    bool operator==(const GeometrySnapshot&) const = default;
};

struct RenderSnapshot {
    std::uint64_t snapshotSequence = 0;
    std::uint64_t cacheEpoch = 0;
    std::uint64_t hostGeneration = 0;
    bool isFullBaseline = true;
    std::vector<RenderRow> rows;
    CursorSnapshot cursor;
    GeometrySnapshot geometry;
    std::uint64_t styleRevision = 0;
    std::uint64_t damageSeen = 0;
    bool syncOutputActive = false;
};

// The cells of `line` for `cols` columns: columns past the stored cells repeat
// the last stored one; a line with no cells gives blank cells.
std::vector<RenderCell> resolveRenderCells(const Terminal& terminal, const BufferLine& line, int cols);

}  // namespace ansiloom
