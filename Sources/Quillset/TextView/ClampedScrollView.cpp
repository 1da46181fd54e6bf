/*
 * Keeps the scroll position in the hidden inner scroll bar and mirrors it in a floating one.
 * Positions elsewhere are in clip coordinates, which clipY and scrollClipTo convert by the top
 * inset. Wheel events scroll first and are clamped afterwards. A resize saves the position, lays
 * out the container, and restores and clamps the position once the timer runs out. When
 * fitsContent is set, clamping, saving and restoring are off and the host scrolls.
 */
#include "Quillset/TextView/ClampedScrollView.h"

#include <QResizeEvent>
#include <QScrollBar>
#include <QWheelEvent>
#include <cmath>

#include "Quillset/TextView/NativeTextView.h"
#include "Quillset/TextView/NativeTextViewContainer.h"

namespace quillset {

ClampedScrollView::ClampedScrollView(QWidget* parent) : QScrollArea(parent) {
    // The container is sized by hand in resizeEvent, so QScrollArea must not resize it too.
    setWidgetResizable(false);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    floatingBar_ = new QScrollBar(Qt::Vertical, this);
    floatingBar_->hide();
    QScrollBar* inner = verticalScrollBar();
    // The two bars drive each other without looping, because a Qt slider signals valueChanged only
    // when its value really changes.
    connect(inner, &QScrollBar::rangeChanged, floatingBar_, &QScrollBar::setRange);
    connect(inner, &QScrollBar::valueChanged, floatingBar_, &QScrollBar::setValue);
    connect(floatingBar_, &QScrollBar::valueChanged, inner, &QScrollBar::setValue);
    connect(inner, &QScrollBar::valueChanged, this, &ClampedScrollView::flashScroller);
    fade_.setSingleShot(true);
    fade_.setInterval(1200);
    connect(&fade_, &QTimer::timeout, this, [this] {
        // The timer fires once, so it is started again for as long as the pointer is over the bar
        // or drags it.
        if (floatingBar_->underMouse() || floatingBar_->isSliderDown()) return fade_.start();
        floatingBar_->hide();
    });
    liveResizeEnd_.setSingleShot(true);
    liveResizeEnd_.setInterval(200);
    connect(&liveResizeEnd_, &QTimer::timeout, this, &ClampedScrollView::viewDidEndLiveResize);
}

NativeTextViewContainer* ClampedScrollView::container() const {
    return qobject_cast<NativeTextViewContainer*>(widget());
}

double ClampedScrollView::clipY() const { return verticalScrollBar()->value() - topContentInset; }

double ClampedScrollView::clipHeight() const { return viewport()->height(); }

// Scroll bars hold whole numbers, so the position is rounded: y 99.6 with an inset of 20 sets 120,
// and clipY then reads 100.
void ClampedScrollView::scrollClipTo(double y) { verticalScrollBar()->setValue(int(std::lround(y + topContentInset))); }

void ClampedScrollView::clampToInsets() {
    if (fitsContent || !widget()) return;
    const double top = topContentInset;
    NativeTextViewContainer* c = container();
    double contentHeight = c ? c->scrollableContentHeight() : widget()->height();
    const double y = clipY();
    if (c && c->textView && y > contentHeight - clipHeight()) {
        // Scrolled past the end: the text may have shrunk, so measure again.
        c->textView->pendingFullLayoutMeasure = true;
        c->textView->recalcOverscroll(this, std::nullopt, QStringLiteral("?"));
        contentHeight = c->scrollableContentHeight();
    }
    // With content 1000, a visible height of 400 and an inset of 20, y 700 becomes 600. Content of
    // only 300 fits, so every y becomes -20, the top.
    const double target = std::min(std::max(contentHeight - clipHeight(), -top), std::max(y, -top));
    if (target != y) scrollClipTo(target);
}

void ClampedScrollView::wheelEvent(QWheelEvent* event) {
    if (fitsContent) {
        event->ignore();  // the host around the editor scrolls
        return;
    }
    QScrollArea::wheelEvent(event);
    clampToInsets();
}

void ClampedScrollView::resizeEvent(QResizeEvent* event) {
    // Must come before the timer starts and before the base class resizes: only the first event of
    // a burst saves the position, while it is still undisturbed.
    if (!liveResizeEnd_.isActive()) viewWillStartLiveResize();
    liveResizeEnd_.start();
    QScrollArea::resizeEvent(event);
    const int barWidth = floatingBar_->sizeHint().width();
    floatingBar_->setGeometry(width() - barWidth, 0, barWidth, height());
    NativeTextViewContainer* c = container();
    if (!c) return;
    // A change of height alone leaves the container's width as it is, so the stack is redone
    // directly.
    if (c->width() != viewport()->width()) {
        c->resize(viewport()->width(), c->height());
    } else {
        c->restack(true);
    }
    // The overscroll follows the visible height.
    if (NativeTextView* tv = c->textView) {
        tv->reapplyOverscrollPolicy(this);
        tv->applyManagedFrameSize(tv->width());
        c->restack(false);
    }
}

void ClampedScrollView::flashScroller() {
    if (fitsContent || verticalScrollBar()->maximum() <= 0) return floatingBar_->hide();
    // The connections carry range and value but not the page step, so it is copied each time the
    // bar shows.
    floatingBar_->setPageStep(verticalScrollBar()->pageStep());
    floatingBar_->show();
    floatingBar_->raise();
    fade_.start();
}

void ClampedScrollView::viewWillStartLiveResize() {
    if (!fitsContent) scrollYBeforeLiveResize = clipY();
}

void ClampedScrollView::viewDidEndLiveResize() {
    if (!fitsContent && scrollYBeforeLiveResize) {
        // The new width can change the content height, so the restored position may lie past the
        // end and is clamped.
        scrollClipTo(*scrollYBeforeLiveResize);
        clampToInsets();
    }
    scrollYBeforeLiveResize.reset();
    Q_EMIT liveResizeEnded();
}

QSize ClampedScrollView::sizeHint() const {
    const NativeTextViewContainer* c = container();
    if (!fitsContent || !c) return QScrollArea::sizeHint();
    // Rounded up so that a fraction of a pixel does not cut off the last line: 240.2 asks for 241.
    return {QScrollArea::sizeHint().width(), int(std::ceil(c->scrollableContentHeight()))};
}

}  // namespace quillset
