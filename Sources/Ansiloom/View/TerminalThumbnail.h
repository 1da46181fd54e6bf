#pragma once
// A terminal view's picture for pane thumbnails, drawn from a copy of its
// rows rather than the live terminal. A view drawing on a running render
// thread has such a copy (the rows, palette and selection of its last
// frame), so its thumbnail never waits for a parser holding the terminal's
// lock. Main thread.

#include <QPainter>
#include <QRect>

#include <optional>

#include "Ansiloom/Render/ThumbnailRows.h"

namespace ansiloom::view {

class TerminalView;

class TerminalThumbnail {
public:
    // The rows the view's render thread last published; nothing for a view
    // without a running render thread, which is drawn as it draws itself.
    static std::optional<TerminalThumbnail> lockFree(TerminalView& view);
    TerminalThumbnail(TerminalView& view, render::ThumbnailRows rows) : view_(&view), rows_(std::move(rows)) {}

    const render::ThumbnailRows& rows() const { return rows_; }
    // Rows from the top down to the last one showing any text; 0 when none does.
    int rowsWithText() const;
    // Paints `area` (view coordinates) as the view would: its background,
    // then the rows that meet it.
    void draw(QPainter& painter, const QRect& area) const;

private:
    TerminalView* view_;
    render::ThumbnailRows rows_;
};

}  // namespace ansiloom::view
