/*
 * Answers from a copied set of rows what a thumbnail needs: which rows hold text, and how they
 * look when painted. The copy supplies cells, palette and selection, while background, cell size
 * and row drawing still come from the view, held as a plain pointer that must outlive this object.
 */
#include "Ansiloom/View/TerminalThumbnail.h"

#include <QChar>

#include <algorithm>
#include <cmath>

#include "Ansiloom/View/TerminalView.h"

namespace ansiloom::view {

namespace {

// Code points above 0xFFFF count as text untested, since a QChar holds one UTF-16 unit; a cell
// with no characters shows none.
bool showsText(const RenderCell& cell) {
    return std::any_of(cell.character.begin(), cell.character.end(),
                       [](char32_t c) { return c > 0xFFFF || !QChar(static_cast<char16_t>(c)).isSpace(); });
}

}  // namespace

std::optional<TerminalThumbnail> TerminalThumbnail::lockFree(TerminalView& view) {
    auto rows = view.lockFreeThumbnailRows();
    if (!rows) return std::nullopt;
    return TerminalThumbnail(view, std::move(*rows));
}

int TerminalThumbnail::rowsWithText() const {
    for (int row = static_cast<int>(rows_.cells.size()) - 1; row >= 0; --row) {
        const auto& cells = rows_.cells[static_cast<std::size_t>(row)];
        // Cells past the column count are ignored, and a negative count reads as zero.
        const auto end = cells.begin() + std::min<std::ptrdiff_t>(std::max(rows_.cols, 0), cells.size());
        if (std::any_of(cells.begin(), end, showsText)) return row + 1;
    }
    return 0;
}

void TerminalThumbnail::draw(QPainter& painter, const QRect& area) const {
    const QColor background = view_->nativeBackgroundColor();
    painter.save();
    painter.setClipRect(area);
    // Source mode replaces the old pixels, so a translucent background does not blend with them.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(area, background);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    const auto cell = view_->cellDimension();
    if (cell && cell->height() > 0) {
        const double ch = cell->height();
        const int first = std::max(static_cast<int>(std::max(area.top(), 0) / ch), 0);
        // With 20-pixel cells, an area from 30 to 80 gives rows 1 to 4; row 4 starts at 80 and is
        // clipped.
        const int last =
            std::min(static_cast<int>((area.top() + area.height()) / ch), static_cast<int>(rows_.cells.size()) - 1);
        for (int row = first; row <= last; ++row) {
            const auto index = static_cast<std::size_t>(row);
            const auto mode = index < rows_.modes.size() ? rows_.modes[index] : BufferLine::RenderLineMode::single;
            view_->drawResolvedRow(painter, ch * row, rows_.yDisp + row, rows_.cells[index], mode, rows_.cols,
                                   rows_.selection, rows_.palette);
        }
    }
    painter.restore();
}

}  // namespace ansiloom::view
