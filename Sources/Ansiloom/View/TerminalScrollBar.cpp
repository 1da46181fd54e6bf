#include "Ansiloom/View/TerminalScrollBar.h"

#include <cmath>

#include "Ansiloom/View/TerminalView.h"

namespace ansiloom::view {

TerminalScrollBar::TerminalScrollBar(TerminalView* view, QWidget* parent)
    : QScrollBar(Qt::Vertical, parent), view_(view) {
    setRange(0, resolution);
    connect(view, &TerminalView::scrollerChanged, this, &TerminalScrollBar::sync);
    connect(this, &QScrollBar::valueChanged, this, [this](int value) {
        if (syncing_ || !view_) return;
        view_->scroll(static_cast<double>(value) / std::max(maximum(), 1));
    });
    sync();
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
