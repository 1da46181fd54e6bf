#include "Ansiloom/View/TerminalScrollBar.h"

#include <cmath>

#include <QGraphicsOpacityEffect>
#include <QPropertyAnimation>
#include <QProxyStyle>

#include "Ansiloom/View/TerminalView.h"

namespace ansiloom::view {

namespace {

// An overlay bar as the style draws transient ones: thin, with no arrows
// (which sat under whatever lies over the view's top right corner).
class TransientTerminalScrollBarStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        if (hint == SH_ScrollBar_Transient) return 1;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

QStyle* transientTerminalScrollBarStyle() {
    static auto* style = new TransientTerminalScrollBarStyle;
    return style;
}

}  // namespace

TerminalScrollBar::TerminalScrollBar(TerminalView* view, QWidget* parent)
    : QScrollBar(Qt::Vertical, parent), view_(view) {
    setRange(0, resolution);
    connect(view, &TerminalView::scrollerChanged, this, &TerminalScrollBar::sync);
    connect(this, &QScrollBar::valueChanged, this, [this](int value) {
        if (syncing_ || !view_) return;
        view_->scroll(static_cast<double>(value) / std::max(maximum(), 1));
    });
    rest_.setSingleShot(true);
    rest_.setInterval(restMs);
    connect(&rest_, &QTimer::timeout, this, &TerminalScrollBar::rested);
    opacity_ = new QGraphicsOpacityEffect(this);
    opacity_->setOpacity(1);
    opacity_->setEnabled(false);  // no offscreen pass while fully shown
    setGraphicsEffect(opacity_);
    fade_ = new QPropertyAnimation(opacity_, "opacity", this);
    fade_->setDuration(fadeMs);
    fade_->setStartValue(1.0);
    fade_->setEndValue(0.0);
    connect(fade_, &QPropertyAnimation::finished, this, [this] {
        hide();
        opacity_->setOpacity(1);
        opacity_->setEnabled(false);
    });
    sync();
}

void TerminalScrollBar::setTransient(bool transient) {
    if (transient == transient_) return;
    transient_ = transient;
    setStyle(transient_ ? transientTerminalScrollBarStyle() : nullptr);
    if (!transient_) {
        rest_.stop();
        fade_->stop();
        opacity_->setOpacity(1);
        opacity_->setEnabled(false);
    }
}

void TerminalScrollBar::flash() {
    fade_->stop();
    opacity_->setOpacity(1);
    opacity_->setEnabled(false);
    if (isHidden()) show();
    if (transient_) rest_.start();
}

void TerminalScrollBar::rested() {
    if (!transient_ || isHidden()) return;
    // Not while the user holds or points at it.
    if (underMouse() || isSliderDown()) {
        rest_.start();
        return;
    }
    opacity_->setEnabled(true);
    fade_->start();
}

void TerminalScrollBar::sync() {
    if (!view_) return;
    // What the view last read: the bar never waits for a parser.
    const auto state = view_->shownScroller();
    syncing_ = true;
    setEnabled(state.enabled);
    const double thumb = std::clamp(state.thumbsize, 0.01, 1.0);
    // QScrollBar sizes its thumb as pageStep / (range + pageStep).
    const int page = static_cast<int>(std::round(resolution * thumb / std::max(1.0 - thumb, 0.0001)));
    setPageStep(std::max(page, 1));
    setValue(static_cast<int>(std::round(state.position * resolution)));
    syncing_ = false;
}

}  // namespace ansiloom::view
