// TerminalView scrolling: the scroll position over the scrollback, paging,
// and keeping the caret in sight.

#include <algorithm>
#include <utility>

#include "Ansiloom/Terminal/EscapeSequences.h"
#include "Ansiloom/View/TerminalView.h"
#include "Ansiloom/View/TerminalViewInternal.h"

namespace ansiloom::view {

namespace {

using detail::synchronizedOutputActive;

}  // namespace

// --- Scrolling

double TerminalView::scrollThumbsize() {
    return withTerminalState([&] {
        if (terminal_->isCurrentBufferAlternate()) return 0.0;
        return std::max(static_cast<double>(terminal_->rows()) / terminal_->buffer().lines().count(), 0.01);
    });
}

double TerminalView::scrollPosition() {
    return withTerminalState([&] {
        Buffer& b = terminal_->buffer();
        if (terminal_->isCurrentBufferAlternate() || b.yDisp() <= 0) return 0.0;
        const int m = b.lines().count() - terminal_->rows();
        // With 124 lines and 24 rows, m is 100 and a top row of 25 gives 0.25. The division is
        // safe from zero: yDisp is above 0 here, so being below m makes m positive.
        return b.yDisp() < m ? static_cast<double>(b.yDisp()) / m : 1.0;
    });
}

bool TerminalView::canScroll() {
    return withTerminalState([&] {
        Buffer& b = terminal_->buffer();
        return !terminal_->isCurrentBufferAlternate() && b.hasScrollback() &&
               b.lines().count() > terminal_->rows();
    });
}

// The three calls each enter withTerminalState again inside this hold, so the lock must allow
// nesting on one thread.
TerminalView::ScrollerState TerminalView::scrollerState() {
    // One hold of the lock rather than three: it is read for every display.
    return withTerminalState([&] { return ScrollerState{canScroll(), scrollPosition(), scrollThumbsize()}; });
}

// The signal fires only when the state differs from the last one shown, while the delegate hears
// of every owed notice, even at an unchanged position.
void TerminalView::showScroller(const ScrollerState& state) {
    const bool moved = !(state == lastScroller_);
    lastScroller_ = state;
    if (moved) Q_EMIT scrollerChanged();
    if (scrollNoticeOwed_) {
        // Cleared before the call, so a scroll made by the delegate can owe a new notice.
        scrollNoticeOwed_ = false;
        if (terminalDelegate) terminalDelegate->scrolled(*this, state.position);
    }
}

void TerminalView::refreshScroller() {
    ScrollerState state;
    // Tries the lock instead of waiting for it. If it is busy, an owed notice stays owed until a
    // later showScroller.
    if (host_->tryWithTerminalState([&] { state = scrollerState(); }))
        showScroller(state);
    else
        queueFrame();  // its display reads the state
}

void TerminalView::scrollTo(int row, bool notifyAccessibility) {
    const bool moved = withTerminalState([&] {
        Buffer& b = terminal_->buffer();
        const int m = std::max(b.lines().count() - terminal_->rows(), 0);
        const int target = std::clamp(row, 0, m);
        // Settled before the early return, so asking for the row already shown still updates both
        // flags. With m at 100, row 60 counts as user scrolling; row 150 is clamped to 100 and
        // does not.
        userScrolling_ = target < m;
        terminal_->userScrolling = userScrolling_;
        if (target == b.yDisp()) return false;
        b.setYDisp(target);
        terminal_->updateFullScreen();
        return true;
    });
    if (!moved) return;
    scrollNoticeOwed_ = true;
    updateDisplay(notifyAccessibility);
    update();
}

void TerminalView::scroll(double toPosition) {
    int target = 0, t = 0, m = 0;
    const bool same = withTerminalState([&] {
        Buffer& b = terminal_->buffer();
        m = std::max(b.lines().count() - terminal_->rows(), 0);
        // The fraction is cut down to a whole row: 0.257 of 100 gives 25. Below 0 ends at the top,
        // above 1 at the bottom.
        t = std::max(static_cast<int>(toPosition * m), 0);
        target = std::min(t, m);
        return target == b.yDisp();
    });
    if (same) {
        withTerminalState([&] {
            userScrolling_ = t < m;
            terminal_->userScrolling = userScrolling_;
        });
        return;
    }
    scrollTo(target, true);
}

void TerminalView::scrollUp(int lines) {
    const int target = withTerminalState([&] { return std::max(terminal_->buffer().yDisp() - lines, 0); });
    scrollTo(target, true);
}

void TerminalView::scrollDown(int lines) {
    const int target = withTerminalState([&] {
        Buffer& b = terminal_->buffer();
        // The outer max matters when the buffer is shorter than the screen: 10 lines on 24 rows
        // would give -14.
        return std::max(std::min(b.yDisp() + lines, b.lines().count() - terminal_->rows()), 0);
    });
    scrollTo(target, true);
}

// The alternate buffer is not scrolled here; the program gets the page key sequence instead.
// Otherwise a page is the full row count, with no line of overlap.
void TerminalView::pageUp() {
    if (withTerminalState([&] { return terminal_->isCurrentBufferAlternate(); }))
        send(std::span<const std::uint8_t>(EscapeSequences::cmdPageUp));
    else
        scrollUp(withTerminalState([&] { return terminal_->rows(); }));
}

void TerminalView::pageDown() {
    if (withTerminalState([&] { return terminal_->isCurrentBufferAlternate(); }))
        send(std::span<const std::uint8_t>(EscapeSequences::cmdPageDown));
    else
        scrollDown(withTerminalState([&] { return terminal_->rows(); }));
}

void TerminalView::changeScrollback(std::optional<int> lines) {
    withTerminalState([&] {
        terminal_->changeScrollback(lines);
        // No value is passed to the terminal as such, but recorded in the options as 0.
        terminal_->options().scrollback = lines.value_or(0);
        terminal_->updateFullScreen();
    });
    scrollNoticeOwed_ = true;
    showScroller(scrollerState());
    queuePendingDisplay();
}

void TerminalView::terminalScrolled(int, bool) {
    // Scrolls during event delivery are only noted; endEventDelivery turns them into one notice.
    if (deliveringEvents_) {
        scrollOwedAfterDelivery_ = true;
        return;
    }
    // Any number of scrolls within one main-queue turn: one update.
    if (pendingScrollNotify_) return;
    pendingScrollNotify_ = true;
    // The view may be gone by the time the posted call runs.
    QPointer<TerminalView> self(this);
    mainQueue_->post([self] {
        if (!self) return;
        // Reset first, so a scroll during the notice can queue another.
        self->pendingScrollNotify_ = false;
        self->deliverScrollNotice();
    });
}

void TerminalView::endEventDelivery() {
    deliveringEvents_ = false;
    // A queued notice still to come covers these scrolls too.
    if (std::exchange(scrollOwedAfterDelivery_, false) && !pendingScrollNotify_) deliverScrollNotice();
}

void TerminalView::deliverScrollNotice() {
    QPointer<TerminalView> self(this);
    scrollNoticeOwed_ = true;
    deliveringScrollNotice_ = true;
    refreshScroller();
    // Signal handlers and the delegate run inside refreshScroller and may destroy the view; no
    // member may be touched before this check.
    if (!self) return;
    deliveringScrollNotice_ = false;
    // The match moved with the rows: the find bar follows it.
    if (findMatch_ && findBar_ && findBar_->isVisible()) placeFindBar();
}

void TerminalView::synchronizedOutputChanged(bool active) {
    if (!active) {
        // When synchronized output ends, the scroller and display are brought up to date before
        // the callback runs; the callback hears of both start and end.
        scrollNoticeOwed_ = true;
        refreshScroller();
        queuePendingDisplay();
    }
    if (onSynchronizedOutputChanged) onSynchronizedOutputChanged(active);
}

void TerminalView::ensureCaretIsVisible() {
    const std::optional<int> target = withTerminalState([&]() -> std::optional<int> {
        if (synchronizedOutputActive(*terminal_)) return std::nullopt;
        Buffer& b = terminal_->buffer();
        // The caret's line counted from the top of the buffer. With yBase 100 and y 5 it is 105; a
        // view at 60 with 24 rows shows 60 to 83, so the target becomes 100.
        const int line = b.yBase() + b.y();
        if (line >= b.yDisp() && line < b.yDisp() + terminal_->rows()) return std::nullopt;
        return b.yBase();
    });
    if (target) scrollTo(*target, true);
}

}  // namespace ansiloom::view
