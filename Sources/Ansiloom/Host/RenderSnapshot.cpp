/*
 * Builds the data for one frame from the rows now in view. Each row gets a key; when the caller's
 * previous key for the same viewport row is equal, the row carries just that key, otherwise its
 * cells are resolved. Cursor, geometry and counters are read in the same call, so they describe
 * the same terminal state as the rows as long as the host lock is held throughout.
 */
#include "Ansiloom/Host/RenderSnapshot.h"

#include "Ansiloom/Terminal/Terminal.h"
#include "Ansiloom/Host/TerminalHost.h"

namespace ansiloom {

// A line without cells resolves to blanks (BufferLine's reads give the null cell).
std::vector<RenderCell> resolveRenderCells(const Terminal& terminal, const BufferLine& line, int cols) {
    std::vector<RenderCell> cells;
    // A negative count cast to size_t would become huge and make reserve throw.
    cells.reserve(static_cast<std::size_t>(std::max(cols, 0)));
    for (int c = 0; c < cols; ++c) {
        const CharData cell = line[c];  // past the stored cells: the last one
        const std::int32_t code = cell.code();
        cells.push_back(RenderCell{
            .code = code,
            .character = code == 0 ? std::u32string(U" ") : terminal.character(code),
            .attribute = cell.attribute(),
            .width = cell.width(),
            .hasPayload = cell.hasPayload(),
            .protection = cell.protection(),
        });
    }
    return cells;
}

RenderSnapshot TerminalHost::takeRenderSnapshotLocked(Terminal& terminal, bool full,
                                                      const std::map<int, RenderRowKey>* previousKeys,
                                                      std::uint64_t hostGeneration) {
    RenderSnapshot snapshot;
    snapshot.snapshotSequence = ++snapshotSequence_;
    const int cols = terminal.cols();
    const int rows = terminal.rows();
    Buffer& buffer = terminal.buffer();
    const std::uint64_t styleRevision = styleRevision_;
    snapshot.isFullBaseline = full || !previousKeys;
    // The baseline test comes first because it covers a null map. An empty map has no row to
    // reuse, so every row is resolved although the snapshot is not marked as a baseline.
    const bool reuseAllowed = !snapshot.isFullBaseline && !previousKeys->empty();

    auto& lines = buffer.lines();
    snapshot.rows.reserve(static_cast<std::size_t>(std::max(rows, 0)));
    for (int i = 0; i < rows; ++i) {
        const int index = i + buffer.yDisp();
        // A row outside the buffer is left out, not sent blank, so a row's place in the vector may
        // differ from its viewportRow.
        if (index < 0 || index >= lines.count()) continue;
        const BufferLine& line = lines[index];
        const RenderRowKey key{hostGeneration, line.renderID(), line.generation(), styleRevision};
        RenderRowPayload payload;
        if (reuseAllowed) {
            // Looked up by viewport row, not by line: a line that moved from row 5 to row 4 is
            // compared with the key row 4 had before.
            if (auto it = previousKeys->find(i); it != previousKeys->end() && it->second == key) payload = key;
        }
        // A new payload holds the variant's first alternative, an empty cell vector, so anything
        // but a key here means the row still needs its cells.
        if (!std::holds_alternative<RenderRowKey>(payload)) payload = resolveRenderCells(terminal, line, cols);
        snapshot.rows.push_back(RenderRow{
            .viewportRow = i,
            .key = key,
            .renderMode = line.renderMode(),
            .isWrapped = line.isWrapped(),
            .payload = std::move(payload),
        });
    }
    // The cursor row counts from yBase, the view from yDisp. With y 5, yBase 100 and yDisp 90 the
    // cursor is at viewport row 15; with y 20 it would be at 30, below a 24-row view.
    snapshot.cursor = CursorSnapshot{
        .x = buffer.x(),
        .y = buffer.y() + buffer.yBase() - buffer.yDisp(),
        .hidden = terminal.modes.cursorHidden,
        .style = terminal.options().cursorStyle,
    };
    snapshot.geometry = GeometrySnapshot{
        .cols = cols,
        .rows = rows,
        .yDisp = buffer.yDisp(),
        .yBase = buffer.yBase(),
        .alternate = terminal.isCurrentBufferAlternate(),
        .revision = geometryRevision_,
    };
    snapshot.cacheEpoch = renderDamage_.epoch.load();
    snapshot.hostGeneration = hostGeneration;
    snapshot.styleRevision = styleRevision;
    snapshot.damageSeen = renderDamage_.seq.load();
    snapshot.syncOutputActive = terminal.synchronizedOutputActive();
    return snapshot;
}

}  // namespace ansiloom
