// Around the engine's selection and scrolling: the selection copies itself
// to the clipboard, the overlays follow scrolls and changed rows, and a
// sideways wheel moves the wide-mode scroll area around the view.
#include <algorithm>
#include <chrono>

#include <QAbstractScrollArea>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>

#include "Tarnwick/UI/Terminal/SuggestingTerminalView.h"
#include "Tarnwick/UI/Terminal/SuggestingTerminalViewPrivate.h"

namespace tarnwick {

namespace {

constexpr std::chrono::milliseconds scrollGuard{500};

// The scroll area the view sits in (wide mode), or null.
QAbstractScrollArea* enclosingScrollArea(QWidget* view) {
    for (QWidget* w = view->parentWidget(); w; w = w->parentWidget())
        if (auto* area = qobject_cast<QAbstractScrollArea*>(w)) return area;
    return nullptr;
}

}  // namespace

void SuggestingTerminalView::selectionChanged() {
    LocalProcessTerminalView::selectionChanged();
    d_->features.selectionChanged();
}

void SuggestingTerminalView::mousePressEvent(QMouseEvent* event) {
    d_->features.mousePressed();
    LocalProcessTerminalView::mousePressEvent(event);
}

void SuggestingTerminalView::mouseReleaseEvent(QMouseEvent* event) {
    LocalProcessTerminalView::mouseReleaseEvent(event);
    d_->features.mouseReleased();
}

void SuggestingTerminalView::wheelEvent(QWheelEvent* event) {
    noteInputGuard(scrollGuard);
    const int delta = !event->pixelDelta().isNull() ? event->pixelDelta().x() : event->angleDelta().x() / 2;
    QAbstractScrollArea* area = enclosingScrollArea(this);
    if (area && delta != 0) {
        QScrollBar* bar = area->horizontalScrollBar();
        const auto* scroll = qobject_cast<QScrollArea*>(area);
        const int document = scroll && scroll->widget() ? scroll->widget()->width() : 0;
        const int most = std::max(0, document - area->viewport()->width());
        bar->setValue(std::clamp(bar->value() - delta, 0, most));
    }
    LocalProcessTerminalView::wheelEvent(event);
    // Moved here: the scroll area must not move it again.
    if (area && delta != 0) event->accept();
}

void SuggestingTerminalView::terminalScrolled(int yDisp, bool back) {
    // The gutter redraws in the follow-up of the scroll notice this queues.
    LocalProcessTerminalView::terminalScrolled(yDisp, back);
    d_->features.scroll();
    d_->features.terminalScrolled(back);
}

// The engine's view scrolled: the features hear, and the follow-up is queued.
void SuggestingTerminalViewPrivate::scrollNoticed(ansiloom::view::TerminalView& source) {
    features.scroll();
    if (scrollFollowUpPending) return;
    // Output's notice is itself a turn late, gathered over every slice
    // parsed in between: no second turn (a wake-up of the loop for every
    // delivery of a printing pane). A pane printing flat out delivers many
    // times a frame, and the follow-up (ghost, gutter, input method) cost a
    // fourteenth of the window thread's time in a sixteen-pane burst: at
    // most once a frame, the last notice's follow-up at the frame's end.
    if (source.deliveringScrollNotice()) {
        constexpr auto frame = std::chrono::microseconds(16'667);
        const auto since = std::chrono::steady_clock::now() - scrollFollowUpAt;
        if (since >= frame) {
            scrollFollowUp();
            return;
        }
        scrollFollowUpPending = true;
        QPointer<SuggestingTerminalView> self(&q);
        QTimer::singleShot(std::chrono::ceil<std::chrono::milliseconds>(frame - since), &q, [self] {
            if (!self) return;
            self->d_->scrollFollowUpPending = false;
            self->d_->scrollFollowUp();
        });
        return;
    }
    // Any number of other scrolls before the event loop turns: one follow-up.
    scrollFollowUpPending = true;
    QPointer<SuggestingTerminalView> self(&q);
    QMetaObject::invokeMethod(
        &q,
        [self] {
            if (!self) return;
            self->d_->scrollFollowUpPending = false;
            self->d_->scrollFollowUp();
        },
        Qt::QueuedConnection);
}

int SuggestingTerminalView::scrollFollowUpsRun() const { return d_->scrollFollowUpsRun; }

void SuggestingTerminalViewPrivate::scrollFollowUp() {
    ++scrollFollowUpsRun;
    scrollFollowUpAt = std::chrono::steady_clock::now();
    features.scrollSettled();
}

}  // namespace tarnwick
