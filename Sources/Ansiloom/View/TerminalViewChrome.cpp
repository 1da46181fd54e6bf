// TerminalView's children along its edges: the scroll bar on the right and
// the progress bar along the top, with the progress reports that drive it.

#include <QStyle>
#include <QTimer>

#include <algorithm>

#include "Ansiloom/View/TerminalProgressBarView.h"
#include "Ansiloom/View/TerminalScrollBar.h"
#include "Ansiloom/View/TerminalView.h"

namespace ansiloom::view {

void TerminalView::setupScroller() {
    if (!scrollBar_) {
        lastScroller_ = scrollerState();
        scrollBar_ = new TerminalScrollBar(this, this);
        connect(this, &TerminalView::scrollerChanged, this, [this] { updateScrollerVisibility(); });
    }
    if (progressBar_) progressBar_->raise();
    updateScrollerVisibility();
    layoutChrome();
}

void TerminalView::updateScrollerVisibility() {
    if (!scrollBar_) return;
    // An overlay bar lies over the last columns: shown only while the view
    // looks back into the scrollback, so the live screen is never covered,
    // and there only after a move until scrolling rests.
    const bool overlay = scrollerStyle_ == ScrollerStyle::overlay;
    scrollBar_->setTransient(overlay);
    if (overlay && !(lastScroller_.enabled && lastScroller_.position < 1))
        scrollBar_->hide();
    else
        scrollBar_->flash();
}

void TerminalView::setupProgressBar() {
    progressBar_ = new TerminalProgressBarView(this);
    progressBar_->raise();
    progressReportTimer_ = new QTimer(this);
    progressReportTimer_->setSingleShot(true);
    progressReportTimer_->setTimerType(Qt::PreciseTimer);
    connect(progressReportTimer_, &QTimer::timeout, this, [this] { expireProgress(); });
    layoutChrome();
}

void TerminalView::layoutChrome() {
    if (scrollBar_) {
        const int w = scrollBar_->sizeHint().width();
        scrollBar_->setGeometry(std::max(width() - w, 0), 0, w, height());
    }
    if (progressBar_) progressBar_->setGeometry(0, 0, width(), TerminalProgressBarView::barHeight);
}

void TerminalView::setScrollerStyle(ScrollerStyle style) {
    if (style == scrollerStyle_) return;
    scrollerStyle_ = style;
    updateScrollerVisibility();
    // The grid may gain or lose a column.
    if (cellDimension_) processSizeChange(QSizeF(size()));
    update();
}

double TerminalView::effectiveWidth(double width) const {
    double taken = 0;
    if (scrollerStyle_ == ScrollerStyle::legacy && (!scrollBar_ || !scrollBar_->isHidden()))
        taken = scrollBar_ ? scrollBar_->sizeHint().width() : style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    return std::max(width - taken, 0.0);
}

QSizeF TerminalView::optimalFrameSize() const {
    const QSizeF cell = cellDimension_.value_or(QSizeF(0, 0));
    return QSizeF(cell.width() * requestedCols_ + (width() - effectiveWidth(width())),
                  cell.height() * requestedRows_);
}

void TerminalView::handleProgressReport(const ProgressReport& report) {
    const auto now = ProgressReportTracker::Clock::now();
    const ProgressReport shown = progressTracker_.report(report, now);
    progressBar_->apply(shown.state, shown.progress);
    if (const auto deadline = progressTracker_.deadline()) {
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(*deadline - now);
        progressReportTimer_->start(static_cast<int>(std::max<std::int64_t>(ms.count(), 0)));
    } else {
        progressReportTimer_->stop();
    }
}

void TerminalView::expireProgress() {
    if (progressTracker_.expire(ProgressReportTracker::Clock::now()))
        progressBar_->apply(ProgressReportState::remove, std::nullopt);
    else if (const auto deadline = progressTracker_.deadline())
        progressReportTimer_->start(static_cast<int>(std::max<std::int64_t>(
            std::chrono::ceil<std::chrono::milliseconds>(*deadline - ProgressReportTracker::Clock::now()).count(),
            1)));
}

}  // namespace ansiloom::view
