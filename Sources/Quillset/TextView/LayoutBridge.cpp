/*
 * Turns a character range into a rectangle by walking the text blocks it touches and uniting the
 * piece of each laid-out line that falls inside it. Measuring and redrawing both check the range
 * against the document first, and one outside it gives a null rectangle or no redraw.
 */
#include "Quillset/TextView/LayoutBridge.h"

#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextLayout>

namespace quillset {

LayoutBridge::LayoutBridge(QTextDocument* document, QWidget* viewport) : document_(document), viewport_(viewport) {}

bool LayoutBridge::maps(Range range) const {
    // The document's last position is the end of its text (its final
    // paragraph separator is not part of the string).
    return document_ && range.loc >= 0 && range.len >= 0 && range.loc + range.len <= document_->characterCount() - 1;
}

QRectF LayoutBridge::boundingRect(Range range) const {
    if (!maps(range)) return {};
    QAbstractTextDocumentLayout* layout = document_->documentLayout();
    const int64_t start = range.loc, end = range.loc + range.len;
    QRectF united;
    for (QTextBlock b = document_->findBlock(int(start)); b.isValid() && b.position() <= end; b = b.next()) {
        const QTextLayout* tl = b.layout();
        if (!tl) continue;
        const QPointF origin = layout->blockBoundingRect(b).topLeft();
        for (int i = 0; i < tl->lineCount(); ++i) {
            const QTextLine line = tl->lineAt(i);
            const int64_t ls = b.position() + line.textStart(), le = ls + line.textLength();
            const int64_t s = std::max(start, ls), e = std::min(end, le);
            // For the range 3 to 8 and a line of 5 to 12 the piece is 5 to 8. A piece without
            // characters is skipped, as where a range ends at a line's start, but an empty range
            // wants just that: the caret's place on the first line that holds it.
            if (s > e || (s == e && range.len > 0)) continue;
            const double x0 = line.cursorToX(int(s - b.position())), x1 = line.cursorToX(int(e - b.position()));
            const QRectF seg(origin.x() + std::min(x0, x1), origin.y() + line.y(), std::abs(x1 - x0), line.height());
            united = united.isNull() ? seg : united.united(seg);
            if (range.len == 0) return united;
        }
    }
    return united;
}

void LayoutBridge::relayoutViewport(Range range) const {
    if (maps(range) && viewport_) viewport_->update();
}

}  // namespace quillset
