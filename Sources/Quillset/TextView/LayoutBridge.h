#pragma once
// Where a range of characters is drawn in the text view's document, in the
// document's coordinates (the text view's, as it never scrolls itself).

#include <QPointer>
#include <QRectF>
#include <QTextDocument>
#include <QWidget>

#include "Quillset/Parse/TextRange.h"

namespace quillset {

class LayoutBridge {
public:
    // `viewport` is the widget the document is drawn on; it may be null.
    explicit LayoutBridge(QTextDocument* document, QWidget* viewport = nullptr);

    // The union of the range's per-line segments (an empty range: the caret's
    // segment); the zero rectangle when the range lies outside the document.
    // The layout is what it is: nothing is laid out here.
    QRectF boundingRect(Range range) const;
    // Redraws the visible area when the range maps onto the document.
    void relayoutViewport(Range range) const;
    QTextDocument* document() const { return document_; }

private:
    bool maps(Range range) const;
    QPointer<QTextDocument> document_;
    QPointer<QWidget> viewport_;
};

}  // namespace quillset
