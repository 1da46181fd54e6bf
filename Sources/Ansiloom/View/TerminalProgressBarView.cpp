/*
 * Draws the progress bar from one rectangle, bar_, which two animations change: one its width, the
 * other its left edge. Each report passes through apply, which picks the mode by whether a value
 * is present, while the state picks only the colour, so a paused report without a value sweeps in
 * orange. The two animations must not run together, so each mode stops the other's before it sets
 * the rectangle.
 */
#include "Ansiloom/View/TerminalProgressBarView.h"

#include <QPainter>
#include <QVariantAnimation>

namespace ansiloom::view {

TerminalProgressBarView::TerminalProgressBarView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    widthAnimation_ = new QVariantAnimation(this);
    widthAnimation_->setDuration(determinateDurationMs);
    widthAnimation_->setEasingCurve(QEasingCurve::InOutQuad);
    connect(widthAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        bar_.setWidth(value.toDouble());
        update();
    });
    sweepAnimation_ = new QVariantAnimation(this);
    // There and back again: one sweep each way.
    sweepAnimation_->setDuration(2 * indeterminateDurationMs);
    sweepAnimation_->setStartValue(0.0);
    sweepAnimation_->setKeyValueAt(0.5, 1.0);
    sweepAnimation_->setEndValue(0.0);
    sweepAnimation_->setLoopCount(-1);
    sweepAnimation_->setEasingCurve(QEasingCurve::InOutQuad);
    connect(sweepAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        // The animated value is a share of the free space: in a widget 400 wide with a bar of 100,
        // a value of 0.5 puts the left edge at 150.
        bar_.moveLeft(value.toDouble() * (width() - bar_.width()));
        update();
    });
    hide();
}

QColor TerminalProgressBarView::color() const {
    switch (state_) {
        case ProgressReportState::pause: return QColor(255, 149, 0);
        case ProgressReportState::error: return QColor(255, 59, 48);
        default: return palette().color(QPalette::Highlight);
    }
}

bool TerminalProgressBarView::sweeping() const {
    return sweepAnimation_->state() == QAbstractAnimation::Running;
}

QRectF TerminalProgressBarView::targetBarRect() const {
    // Without a value there is no end position, so the current rectangle is returned.
    if (!progress_) return bar_;
    return QRectF(0, 0, width() * double(*progress_) / 100.0, height());
}

void TerminalProgressBarView::apply(ProgressReportState state, std::optional<std::uint8_t> progress) {
    // Both fields are stored before anything else because color and the resize handling read them
    // later.
    state_ = state;
    progress_ = progress;
    if (state == ProgressReportState::remove) {
        // Both animations are stopped before hiding, or the endless sweep would go on ticking
        // behind a hidden widget.
        sweepAnimation_->stop();
        widthAnimation_->stop();
        hide();
        return;
    }
    show();
    if (parentWidget()) raise();
    if (progress)
        updateDeterminate(true);
    else
        updateIndeterminate();
    update();
}

void TerminalProgressBarView::updateDeterminate(bool animated) {
    trackVisible_ = false;
    sweepAnimation_->stop();
    widthAnimation_->stop();
    // Above 100 the widget's edge cuts the bar.
    const double target = width() * double(progress_.value_or(0)) / 100.0;
    // A bar already at the left edge grows or shrinks from its present width: at width 400, going
    // from 25 to 50 percent runs from 100 to 200. One caught in mid-sweep starts again from zero.
    const double from = bar_.left() == 0 ? bar_.width() : 0.0;
    bar_ = QRectF(0, 0, from, height());
    if (animated && from != target) {
        widthAnimation_->setStartValue(from);
        widthAnimation_->setEndValue(target);
        widthAnimation_->start();
    } else {
        bar_.setWidth(target);
    }
}

void TerminalProgressBarView::updateIndeterminate() {
    trackVisible_ = true;
    widthAnimation_->stop();
    const double w = width() * barWidthRatio;
    bar_ = QRectF(0, 0, w, height());
    // A sweep needs room to move, so a widget of zero width gets none. One already running is left
    // to continue, so repeated reports do not restart it.
    if (w > 0 && w < width()) {
        if (!sweeping()) sweepAnimation_->start();
    } else {
        sweepAnimation_->stop();
    }
}

void TerminalProgressBarView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (!isVisible()) return;
    // Bar widths are held in pixels and must be worked out again for the new size; a determinate
    // bar jumps there without animation.
    if (progress_)
        updateDeterminate(false);
    else
        updateIndeterminate();
}

void TerminalProgressBarView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QColor c = color();
    if (trackVisible_) {
        QColor track = c;
        track.setAlphaF(0.3);
        painter.fillRect(rect(), track);
    }
    painter.fillRect(bar_.intersected(QRectF(rect())), c);
}

}  // namespace ansiloom::view
