/*
 * Draws a highlight with a label over the page and, while inspecting, takes the mouse, wheel and
 * keyboard input meant for it. setInspectEnabled switches between letting input through and
 * catching it. Caught input goes out through the onInspect and onScrollWheel callbacks, and the
 * owner answers with setInspectHighlight, which repaints. A press, its moves and its release share
 * inspectDown_ and inspectDragged_, which decide whether it was a click.
 */
#include "Tarnwick/UI/Browser/AnnotationOverlayView.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>

#include <cmath>

namespace tarnwick {

namespace {
// Measured per axis: a move of (3, 3) still counts as a click, (4, 0) as a drag.
constexpr double dragSlop = 3;
}

AnnotationOverlayView::AnnotationOverlayView(QWidget* parent) : QWidget(parent) {
    // Starts out letting the mouse through to what lies below, until inspecting is turned on.
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
    setAttribute(Qt::WA_NoSystemBackground);
    setMouseTracking(true);
    setFocusPolicy(Qt::NoFocus);
}

QColor AnnotationOverlayView::accent() { return QColor::fromRgbF(0.26f, 0.52f, 0.96f, 1); }

QFont AnnotationOverlayView::labelFont() {
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setPointSizeF(10);
    f.setWeight(QFont::Medium);
    return f;
}

void AnnotationOverlayView::setInspectEnabled(bool on) {
    // Repeating the current state must not clear the highlight or a press in progress.
    if (on == inspectEnabled_) return;
    inspectEnabled_ = on;
    // Both directions start clean, so a press begun before the switch cannot end as a click after
    // it.
    inspectHighlight_.reset();
    inspectDown_.reset();
    inspectDragged_ = false;
    setAttribute(Qt::WA_TransparentForMouseEvents, !on);
    setFocusPolicy(on ? Qt::StrongFocus : Qt::NoFocus);
    if (on)
        setCursor(Qt::CrossCursor);
    else
        unsetCursor();
    update();
}

void AnnotationOverlayView::setInspectHighlight(std::optional<Highlight> highlight) {
    inspectHighlight_ = std::move(highlight);
    update();
}

void AnnotationOverlayView::mousePressEvent(QMouseEvent* event) {
    if (!inspectEnabled_) return QWidget::mousePressEvent(event);
    setFocus(Qt::MouseFocusReason);
    inspectDown_ = event->position();
    inspectDragged_ = false;
}

void AnnotationOverlayView::mouseMoveEvent(QMouseEvent* event) {
    if (!inspectEnabled_) return QWidget::mouseMoveEvent(event);
    if (event->buttons() != Qt::NoButton) {
        if (!inspectDown_) return;
        const QPointF d = event->position() - *inspectDown_;
        // Once set, this stays until the next press or release, so moving back to the start does
        // not turn a drag into a click.
        if (std::abs(d.x()) > dragSlop || std::abs(d.y()) > dragSlop) inspectDragged_ = true;
        return;
    }
    if (onInspectHover) onInspectHover(event->position());
}

void AnnotationOverlayView::mouseReleaseEvent(QMouseEvent* event) {
    if (!inspectEnabled_) return QWidget::mouseReleaseEvent(event);
    // A release without a press seen here, such as one begun before inspecting was on, is no
    // click.
    if (!inspectDown_) {
        inspectDragged_ = false;
        return;
    }
    // Copied and cleared before the callback, which may itself turn inspecting off.
    const bool dragged = inspectDragged_;
    inspectDown_.reset();
    inspectDragged_ = false;
    if (!dragged && onInspectClick) onInspectClick(event->position());
}

void AnnotationOverlayView::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    // No position tells the owner that the pointer has left.
    if (inspectEnabled_ && onInspectHover) onInspectHover(std::nullopt);
}

void AnnotationOverlayView::wheelEvent(QWheelEvent* event) {
    if (!inspectEnabled_) return QWidget::wheelEvent(event);
    if (onScrollWheel) onScrollWheel(event);
    // Accepted even without a handler, so the wheel event does not travel on to the parent.
    event->accept();
}

void AnnotationOverlayView::keyPressEvent(QKeyEvent* event) {
    if (!inspectEnabled_) return QWidget::keyPressEvent(event);
    if (event->key() == Qt::Key_Escape && onInspectEscape) onInspectEscape();
    // While inspecting, keys other than Escape are swallowed too.
    event->accept();
}

// Places the label 2 pixels above the rectangle: with its top at 100 and text 14 high, the box
// runs from 80 to 98. If that would leave the view at the top, it moves inside the rectangle.
QRectF AnnotationOverlayView::labelBox(const QRectF& r, QSizeF text, double width) {
    QRectF box(r.left(), r.top() - text.height() - 6, text.width() + 10, text.height() + 4);
    if (box.top() < 0) box.moveTop(r.top() + 2);
    // In a view 300 wide, a box 80 wide at 250 moves to 220. One wider than the view starts at 0
    // and runs over on the right.
    if (box.right() > width) box.moveLeft(std::max(width - box.width(), 0.0));
    return box;
}

void AnnotationOverlayView::paintEvent(QPaintEvent*) {
    if (!inspectHighlight_) return;
    const QRectF r = inspectHighlight_->rect;
    QPainter p(this);
    QColor fill = accent();
    fill.setAlphaF(0.14f);
    p.fillRect(r, fill);
    p.setPen(QPen(accent(), 1));
    p.setBrush(Qt::NoBrush);
    // The half-pixel inset puts the one-pixel line inside the rectangle's edge.
    p.drawRect(r.adjusted(0.5, 0.5, -0.5, -0.5));
    const QFont font = labelFont();
    const QFontMetricsF metrics(font);
    const QSizeF text(metrics.horizontalAdvance(inspectHighlight_->label), metrics.height());
    const QRectF box = labelBox(r, text, width());
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath rounded;
    rounded.addRoundedRect(box, 3, 3);
    p.fillPath(rounded, QColor::fromRgbF(0.14f, 0.16f, 0.22f, 0.96f));
    p.setFont(font);
    p.setPen(Qt::white);
    // The offsets 5 and 2 are half of the padding labelBox adds, which centres the text in the
    // box.
    p.drawText(QRectF(box.left() + 5, box.top() + 2, text.width() + 1, text.height()), Qt::AlignLeft | Qt::AlignTop,
               inspectHighlight_->label);
}

}  // namespace tarnwick
