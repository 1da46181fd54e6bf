/*
 * Stacks an optional header above the text view and sizes itself to hold both. Changes of header
 * and of width all end in restack(), which passes the width on when asked, places the two children
 * and then sets the container's own height. A flag keeps the resize events this causes from
 * starting another round.
 */
#include "Quillset/TextView/NativeTextViewContainer.h"

#include <cmath>

#include "Quillset/TextView/ClampedScrollView.h"
#include "Quillset/TextView/NativeTextView.h"

namespace quillset {

NativeTextViewContainer::NativeTextViewContainer(QWidget* parent) : QWidget(parent) {}

void NativeTextViewContainer::setTextView(NativeTextView* view) {
    textView = view;
    view->setParent(this);
    view->move(0, int(std::lround(headerHeight)));
    view->show();
}

void NativeTextViewContainer::setHeader(QWidget* header, double height) {
    // A replaced header is hidden, not deleted: it stays a child of the container.
    if (header_ && header_ != header) header_->hide();
    header_ = header;
    headerHeight = header ? height : 0;
    if (header) {
        header->setParent(this);
        header->show();
    }
    restack(false);
}

double NativeTextViewContainer::scrollableContentHeight() const {
    if (!textView) return headerHeight;
    return headerHeight + std::max(std::ceil(textView->baseContentHeight + textView->activeBottomOverscroll), 0.0);
}

void NativeTextViewContainer::resizeEvent(QResizeEvent*) { restack(true); }

void NativeTextViewContainer::restack(bool propagateWidth) {
    // resize() below leads to resizeEvent() and back here; the flag ends that loop.
    if (isRestacking || !textView) return;
    isRestacking = true;
    const MarkdownEditorConfiguration& config = textView->configuration();
    const double w = width();
    if (propagateWidth) {
        if (!config.readingWidth) {
            if (std::abs(textView->width() - w) > 0.5) textView->setFrameSize(QSizeF(w, textView->height()));
        } else {
            textView->centerReadingColumn(w);
        }
    }
    const int x = config.readingWidth ? textView->x() : 0;
    // Rounded: an animated height just short of a whole pixel is that pixel.
    const int top = int(std::lround(headerHeight));
    // Taken before the move, as the table overlays must shift by the same distance.
    const int dy = top - textView->y();
    if (textView->y() != top || textView->x() != x) textView->move(x, top);
    if (dy != 0) textView->shiftWideTableOverlays(dy);
    if (header_) header_->setGeometry(0, 0, int(w), top);
    const ClampedScrollView* scroll = textView->enclosingScrollView();
    const double clip = scroll ? scroll->clipHeight() : 0;
    const double natural = headerHeight + textView->height();
    const bool scrolls = config.heightBehavior == MarkdownEditorConfiguration::HeightBehavior::scrolls;
    // Fills the visible area when the content is shorter: with a clip of 600, a header of 50 and
    // text of 400, the natural 450 becomes 600.
    const double target = clip >= natural && scrolls ? clip : natural;
    if (std::abs(height() - target) > 0.5) resize(int(w), int(std::ceil(target)));
    isRestacking = false;
}

}  // namespace quillset
