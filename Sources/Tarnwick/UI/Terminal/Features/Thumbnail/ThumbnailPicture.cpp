/*
 * Gives a thumbnail's width, row count and pixels from one of two sources. The constructor tries
 * for a lock-free copy once, and every later call follows that choice. With a copy, all answers
 * describe the same frame; without one, each call reads the live view anew.
 */
#include "Tarnwick/UI/Terminal/Features/Thumbnail/ThumbnailPicture.h"

#include <QPainter>

#include "Ansiloom/View/TerminalView.h"
#include "Tarnwick/Core/Grid/AgentGridReads.h"

namespace tarnwick {

ThumbnailPicture::ThumbnailPicture(ansiloom::view::TerminalView& view)
    : view_(view), copy_(ansiloom::view::TerminalThumbnail::lockFree(view)) {}

int ThumbnailPicture::cols() const {
    if (copy_) return copy_->rows().cols;
    return view_.withTerminalState([&] { return view_.getTerminal().cols(); });
}

std::optional<int> ThumbnailPicture::contentRows() const {
    if (!copy_)
        return view_.withTerminalState([&] { return AgentGridReads::thumbnailContentRows(view_.getTerminal()); });
    const auto& rows = copy_->rows();
    return AgentGridReads::thumbnailRowsNeeded({.rows = static_cast<int>(rows.cells.size()),
                                                .rowsWithText = copy_->rowsWithText(),
                                                .cursorRow = rows.cursorRow,
                                                .alternate = rows.alternate});
}

void ThumbnailPicture::draw(QImage& into, const QRect& band) const {
    if (!copy_) {
        view_.render(&into, QPoint(), QRegion(band), QWidget::DrawChildren);
        return;
    }
    QPainter painter(&into);
    // Shifts view coordinates so the band's corner lands on the image's origin: with a band
    // starting at y 40, view row 40 paints at image row 0.
    painter.translate(-band.topLeft());
    copy_->draw(painter, band);
}

}  // namespace tarnwick
