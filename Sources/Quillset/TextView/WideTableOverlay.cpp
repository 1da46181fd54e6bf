/*
 * Carries a table's picture in a scroll area and keeps its sideways offset in step with the owning
 * text view. A change of the scroller's value is written to the view's offset map under the
 * table's source id; a wanted offset comes in through scrollToOffset, which holds it back until
 * the scroll range can reach it. The overlay and the picture widget point to their owners through
 * guarded pointers, which turn null when the owner is destroyed, so each use checks them first. A
 * click on the picture bypasses the scroll area's own handling and moves the caret in the text
 * view.
 */
#include "Quillset/TextView/WideTableOverlay.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QStyleOptionSlider>
#include <QWheelEvent>
#include <cmath>

#include "Quillset/TextView/NativeTextView.h"

namespace quillset {

WideTableImageView::WideTableImageView(const Picture& image, QWidget* parent) : QWidget(parent) { setImage(image, 0); }

void WideTableImageView::setImage(const Picture& image, double leftInset) {
    image_ = image;
    leftInset_ = leftInset;
    const QSizeF s = image.size();
    // Rounded up so that a fractional size is not cut off: an inset of 10 and a picture 300.2 wide
    // give a widget 311 wide.
    resize(int(std::ceil(leftInset + s.width())), int(std::ceil(s.height())));
    update();
}

void WideTableImageView::paintEvent(QPaintEvent*) {
    if (image_.isNull()) return;
    QPainter painter(this);
    image_.draw(painter, QRectF(QPointF(leftInset_, 0), image_.size()));
}

void WideTableImageView::mousePressEvent(QMouseEvent* event) {
    NativeTextView* view = ownerOverlay ? ownerOverlay->ownerTextView.data() : nullptr;
    const int64_t anchor = ownerOverlay ? ownerOverlay->anchorTextLocation : -1;
    // The text may have changed since the anchor was stored, so it is checked at each click. An
    // anchor equal to the text's length still passes, as the caret may stand at the end.
    if (!view || anchor < 0 || anchor > view->string().size()) {
        QWidget::mousePressEvent(event);
        return;
    }
    // The caret enters the table, whose source the styler then shows.
    view->setFocus(Qt::MouseFocusReason);
    view->setSelectedRange({anchor, 0});
    event->accept();
}

SubtleScroller::SubtleScroller(QWidget* parent) : QScrollBar(Qt::Horizontal, parent) {
    setFixedHeight(12);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

// Within the 14 points the styler leaves below the table.
QSize SubtleScroller::sizeHint() const { return {QScrollBar::sizeHint().width(), 12}; }

QRectF SubtleScroller::knobRect() {
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRectF knob = style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this);
    // The empty rectangle tells paintEvent to draw nothing.
    if (knob.width() <= 1 || knob.height() <= 1) return {};
    // Centres a band 5 high in the style's slider: a height of 12 gives 3.5 off each side. A
    // slider lower than 5 keeps its height.
    const double dy = std::max(0.0, (knob.height() - 5) / 2);
    return knob.adjusted(2, dy, -2, -dy);
}

void SubtleScroller::paintEvent(QPaintEvent*) {
    const QRectF knob = knobRect();
    if (knob.isEmpty()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor colour = palette().color(QPalette::PlaceholderText);
    colour.setAlphaF(0.3);
    QPainterPath path;
    path.addRoundedRect(knob, knob.height() / 2, knob.height() / 2);
    painter.fillPath(path, colour);
}

WideTableOverlay::WideTableOverlay(int64_t sourceID, const Picture& image, NativeTextView* ownerTextView,
                                   int64_t anchorLocation)
    : sourceID(sourceID),
      anchorTextLocation(anchorLocation),
      ownerTextView(ownerTextView),
      tableImageView(new WideTableImageView(image)) {
    setFrameShape(QFrame::NoFrame);
    // The text view keeps the keyboard; the picture is no text.
    setFocusPolicy(Qt::NoFocus);
    viewport()->setCursor(Qt::ArrowCursor);
    setHorizontalScrollBar(new SubtleScroller(this));
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    setWidgetResizable(false);
    setWidget(tableImageView);
    tableImageView->setAutoFillBackground(false);
    tableImageView->ownerOverlay = this;
    // Connected after setHorizontalScrollBar, which deletes the bar it replaces; a connection made
    // earlier would go with the old bar.
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { scrollOffsetDidChange(); });
}

void WideTableOverlay::applyLeftInset() {
    // The constructor draws at inset 0, so a first inset of 0.5 or less changes nothing.
    if (std::abs(appliedInset_ - leftContentInset) <= 0.5) return;
    appliedInset_ = leftContentInset;
    tableImageView->setImage(tableImageView->image(), leftContentInset);
}

double WideTableOverlay::horizontalOffset() const { return horizontalScrollBar()->value(); }

void WideTableOverlay::scrollToOffset(double x) {
    pendingOffset_ = int(std::lround(x));
    horizontalScrollBar()->setValue(*pendingOffset_);
    // setValue clamps to the current range. Asked for 40 while the maximum is still 0, the bar
    // stays at 0 and the 40 remains pending for resizeEvent to try again.
    if (horizontalScrollBar()->value() == *pendingOffset_) pendingOffset_.reset();
}

void WideTableOverlay::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    // Comes after the base class, which brings the scroll range up to date with the new size.
    if (pendingOffset_) scrollToOffset(*pendingOffset_);
}

void WideTableOverlay::wheelEvent(QWheelEvent* event) {
    const QPoint d = event->angleDelta().isNull() ? event->pixelDelta() : event->angleDelta();
    // Equal shares count as vertical and go on to the page.
    if (std::abs(d.x()) > std::abs(d.y())) {
        QScrollArea::wheelEvent(event);
        event->accept();
        return;
    }
    // Mostly vertical: the page scrolls.
    event->ignore();
}

void WideTableOverlay::scrollContentsBy(int dx, int dy) {
    QScrollArea::scrollContentsBy(dx, dy);
    // Never a vertical offset.
    if (verticalScrollBar()->value() != 0) verticalScrollBar()->setValue(0);
}

void WideTableOverlay::scrollOffsetDidChange() {
    if (ownerTextView) ownerTextView->tableHorizontalScrollOffsets[sourceID] = horizontalOffset();
}

}  // namespace quillset
