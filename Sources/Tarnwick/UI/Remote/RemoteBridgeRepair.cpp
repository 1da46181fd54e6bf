// After a lent view comes back at the host's size, a screen left blank by the
// shrink and regrow is scrolled up to show history, and back to the live
// bottom five seconds later unless the user scrolled meanwhile. Every step is
// tied to the lending generation of its release.

#include <QCoreApplication>
#include <QTimer>

#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/UI/Panes/Terminal/TerminalPaneBody.h"
#include "Tarnwick/UI/Remote/RemoteBridge.h"
#include "Tarnwick/UI/Terminal/Features/Resize/ResizeFeature.h"
#include "Tarnwick/UI/Terminal/SuggestingTerminalView.h"

namespace tarnwick {

namespace {

constexpr int firstCheckMs = 600;
constexpr int recheckMs = 400;
// Checks numbered 0 to 3 may each schedule another, so check 4 is the final look. With the delays
// above that is 600 + 4 × 400 = 2200 ms after the resize.
constexpr int lastAttempt = 3;
constexpr int scrollBackMs = 5000;
constexpr int minimumRows = 7;

// The timer is bound to the application object, not to a pane, so it still fires after a pane has
// closed. Work passed in must hold the pane weakly and look it up again.
void later(int ms, std::function<void()> work) {
    QTimer::singleShot(ms, QCoreApplication::instance(), std::move(work));
}

}  // namespace

void RemoteBridge::restoreHostSize(const std::shared_ptr<Pane>& pane, int lentCols, int lentRows) {
    // The epoch is captured at release time. Once revealEpoch_ moves on, the checks started here
    // compare unequal and end without touching the view.
    const int epoch = revealEpoch_;
    std::weak_ptr<Pane> weak = pane;
    later(0, [this, weak, lentCols, lentRows, epoch] {
        auto p = weak.lock();
        if (!p || !TerminalPaneBody::viewOf(*p)) return;
        TerminalPaneBody::viewOf(*p)->feature<ResizeFeature>().restoreSizeFromFrame();
        later(firstCheckMs,
              [this, weak, lentCols, lentRows, epoch] { blankCheck(weak, lentCols, lentRows, epoch, 0); });
    });
}

// Polls until the terminal has taken the host's size, then hands over to revealHistoryIfBlank. A
// closed pane, a newer epoch or a pane that is attached again ends the polling for good.
void RemoteBridge::blankCheck(std::weak_ptr<Pane> weak, int lentCols, int lentRows, int epoch, int attempt) {
    auto pane = weak.lock();
    if (!pane || !TerminalPaneBody::viewOf(*pane) || revealEpoch_ != epoch || pane == attachedPane_) return;
    SuggestingTerminalView* view = TerminalPaneBody::viewOf(*pane);
    if (!view->window() || !view->isVisible()) {
        // A hidden view is not polled. The check is parked in the view's callback and starts over
        // at attempt 0, with the full first delay, once a window is available.
        view->callbacks().onWindowAvailable = [this, weak, lentCols, lentRows, epoch] {
            if (!weak.lock() || revealEpoch_ != epoch) return;
            later(firstCheckMs,
                  [this, weak, lentCols, lentRows, epoch] { blankCheck(weak, lentCols, lentRows, epoch, 0); });
        };
        return;
    }
    const auto [cols, rows, sync] = view->withTerminalState([&] {
        const ansiloom::Terminal& t = view->getTerminal();
        return std::tuple(t.cols(), t.rows(), t.synchronizedOutputActive());
    });
    const int wantCols = view->requestedCols();
    const int wantRows = view->requestedRows();
    // Settled means the grid matches the requested size, the request is no longer the lent size,
    // and no synchronized output is in progress. Lent at 80×24 with a host of 120×40, a grid of
    // 80×24 fails while the request is still 80×24, and also after it becomes 120×40, until the
    // grid follows.
    const bool settled =
        cols == wantCols && rows == wantRows && (wantCols != lentCols || wantRows != lentRows) && !sync;
    if (!settled) {
        if (attempt > lastAttempt) return;
        later(recheckMs, [this, weak, lentCols, lentRows, epoch, attempt] {
            blankCheck(weak, lentCols, lentRows, epoch, attempt + 1);
        });
        return;
    }
    revealHistoryIfBlank(pane, epoch);
}

void RemoteBridge::revealHistoryIfBlank(const std::shared_ptr<Pane>& pane, int epoch) {
    SuggestingTerminalView* view = TerminalPaneBody::viewOf(*pane);
    const auto [eligible, blankTop, rows] = view->withTerminalState([&] {
        ansiloom::Terminal& t = view->getTerminal();
        const int rows = t.rows();
        // Only a normal buffer resting at the live bottom qualifies; a view already scrolled into
        // history is left where it is.
        if (t.isCurrentBufferAlternate() || rows < minimumRows || t.buffer().yDisp() != t.historyLineCount())
            return std::tuple(false, 0, rows);
        int blank = 0;
        for (; blank < rows; ++blank) {
            const ansiloom::BufferLine* line = t.getLine(blank);
            if (!line || !line->translateToString(true).empty()) break;
        }
        return std::tuple(true, blank, rows);
    });
    // At least two thirds of the rows must be blank from the top, kept in integers: of 24 rows, 16
    // pass (48 against 48) and 15 do not (45).
    if (!eligible || 3 * blankTop < 2 * rows) return;
    view->scrollUp(blankTop);
    // The position is read back after scrolling, not computed, because scrollBack compares against
    // it exactly.
    const int yDisp = view->withTerminalState([&] { return view->getTerminal().buffer().yDisp(); });
    revealed_ = std::pair(pane->dragID(), yDisp);
    TWDebugLog::log("remote: post-return blank screen — revealed " + std::to_string(blankTop) +
                    " rows (yDisp=" + std::to_string(yDisp) + ")");
    std::weak_ptr<Pane> weak = pane;
    later(scrollBackMs, [this, weak, epoch] { scrollBack(weak, epoch); });
}

// Undoes the reveal once. revealed_ holds a single pane, so a later reveal elsewhere makes this
// timer do nothing.
void RemoteBridge::scrollBack(std::weak_ptr<Pane> weak, int epoch) {
    auto pane = weak.lock();
    if (!pane || !TerminalPaneBody::viewOf(*pane) || revealEpoch_ != epoch || !revealed_ ||
        revealed_->first != pane->dragID())
        return;
    const int revealedYDisp = revealed_->second;
    revealed_.reset();
    SuggestingTerminalView* view = TerminalPaneBody::viewOf(*pane);
    const auto [yDisp, alternate] = view->withTerminalState([&] {
        const ansiloom::Terminal& t = view->getTerminal();
        return std::pair(t.buffer().yDisp(), t.isCurrentBufferAlternate());
    });
    // A changed position in the normal buffer means the view moved meanwhile, so it stays. The
    // largest int asks for the furthest row without working out where the bottom is.
    if (alternate || yDisp == revealedYDisp) view->scrollTo(std::numeric_limits<int>::max(), true);
}

}  // namespace tarnwick
