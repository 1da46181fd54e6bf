// TerminalView grid sizing: the grid the widget's size asks for, held and
// managed sizes, and the ordered resizes submitted to the host.

#include <QResizeEvent>
#include <algorithm>
#include <utility>

#include "Ansiloom/Checkpoint/TerminalCheckpoint.h"
#include "Ansiloom/View/TerminalView.h"
#include "Ansiloom/View/GLTerminalSurface.h"

namespace ansiloom::view {

// --- Grid size

void TerminalView::submitOrderedResize(int cols, int rows, bool clearSelection, bool arm,
                                       std::uint64_t generation) {
    // The queued closure can outlive this view, so it holds weak pointers. A missing host or
    // terminal drops the resize; a missing core only skips the selection.
    std::weak_ptr<TerminalViewCore> weakCore = core_;
    std::weak_ptr<TerminalHost> weakHost = host_;
    host_->submitResize(uiCacheSnapshot(), [weakCore, weakHost, cols, rows, clearSelection, arm, generation] {
        auto h = weakHost.lock();
        auto core = weakCore.lock();
        if (!h || !h->terminalRef) return;
        Terminal& t = *h->terminalRef;
        if (clearSelection && core && core->selection) core->selection->setActive(false);
        t.resize(cols, rows, arm);
        // Stored after the resize and before SizeChanged goes out, so whoever handles the event
        // already finds this generation applied.
        h->appliedResizeGeneration.store(generation);
        // The size is read back from the terminal instead of repeating cols and rows, so the event
        // carries what the resize really gave.
        if (h->relay) h->relay->handle(t, events::SizeChanged{t.cols(), t.rows()});
    });
}

// Sizes that come from the widget or a hold pass through here: search results are invalidated and
// the selection is dropped. resizeTerminal does neither.
void TerminalView::postGridResize(int cols, int rows) {
    search_.invalidate();
    requestGrid(cols, rows, true);
}

void TerminalView::resizeTerminal(int cols, int rows) {
    requestGrid(std::max(cols, Terminal::minimumCols), std::max(rows, Terminal::minimumRows), false);
}

// The exchange reads the arm flag and clears it in one step, so a single request carries it and
// the next one goes out unarmed.
void TerminalView::requestGrid(int cols, int rows, bool clearSelection) {
    sendGridRequest(cols, rows, clearSelection, std::exchange(armRepaintOverflowOnNextResize, false));
}

// Each request takes a new generation and records its size at once, before anything is applied.
// processSizeChange compares with that record, so repeated layouts at one size ask only once. With
// managedResizeRequest set, the terminal is not resized here: applyManagedResize does that later.
void TerminalView::sendGridRequest(int cols, int rows, bool clearSelection, bool arm) {
    const std::uint64_t g = ++requestedGeneration_;
    requestedCols_ = cols;
    requestedRows_ = rows;
    if (managedResizeRequest) {
        // The arm waits for the matching answer. If request 7 was armed, applyManagedResize with
        // generation 7 arms the resize and generation 6 does not.
        if (arm) repaintOverflowArmGeneration = g;
        managedResizeRequest(cols, rows, g);
        return;
    }
    submitOrderedResize(cols, rows, clearSelection, arm, g);
}

// Returns true only if a new grid was posted. With cells of 8 by 16, an effective width of 645 and
// a height of 400 give 80 columns (80.6 cut down) and 25 rows.
bool TerminalView::processSizeChange(QSizeF size) {
    if (size.width() == 0 && size.height() == 0) return false;
    if (gridSizeHeld_ || !cellDimension_) return false;
    const QSizeF cell = *cellDimension_;
    // Less than one whole cell would come out as zero rows or columns, so the grid keeps its last
    // size.
    if (size.height() < cell.height()) return false;
    const double gridWidth = effectiveWidth(size.width());
    if (gridWidth < cell.width()) return false;
    const int rows = static_cast<int>(size.height() / cell.height());
    const int cols = static_cast<int>(gridWidth / cell.width());
    if (cols == requestedCols_ && rows == requestedRows_) return false;
    postGridResize(cols, rows);
    return true;
}

// While the flag is set processSizeChange refuses every size, so widget resizes leave the grid
// alone. The held size itself is posted directly and is not refused.
void TerminalView::holdGridSize(int cols, int rows) {
    gridSizeHeld_ = true;
    if (cols != requestedCols_ || rows != requestedRows_) postGridResize(cols, rows);
}

TerminalView::SizeSyncResult TerminalView::releaseGridSize() {
    // Has to be cleared before the sync, because processSizeChange returns false while the grid is
    // held.
    gridSizeHeld_ = false;
    return synchronizeTerminalSizeToFrame();
}

// deferred means that the cell size is unknown or the widget is smaller than one cell, so a later
// call has to settle the size. alreadyInSync stands for any false from processSizeChange, a held
// grid included.
TerminalView::SizeSyncResult TerminalView::synchronizeTerminalSizeToFrame() {
    if (!cellDimension_ || cellDimension_->width() <= 0 || cellDimension_->height() <= 0)
        return SizeSyncResult::deferred;
    if (height() < cellDimension_->height() || width() < cellDimension_->width())
        return SizeSyncResult::deferred;
    return processSizeChange(QSizeF(size())) ? SizeSyncResult::resized : SizeSyncResult::alreadyInSync;
}

void TerminalView::applyManagedResize(int cols, int rows, std::uint64_t generation,
                                      std::optional<int> scrollback, std::optional<bool> narrowFlags,
                                      std::optional<std::string> cursorStyle) {
    // Generation 0 never arms: sendGridRequest counts up before use, so its first request is 1.
    // The stored arm is used up here, on the calling side, and travels in the closure as a plain
    // bool.
    const bool arm = generation != 0 && repaintOverflowArmGeneration == generation;
    if (arm) repaintOverflowArmGeneration.reset();
    std::weak_ptr<TerminalViewCore> weakCore = core_;
    std::weak_ptr<TerminalHost> weakHost = host_;
    host_->submitResize(uiCacheSnapshot(), [weakCore, weakHost, cols, rows, generation, scrollback,
                                            narrowFlags, cursorStyle, arm] {
        auto h = weakHost.lock();
        auto core = weakCore.lock();
        if (!h || !h->terminalRef) return;
        Terminal& t = *h->terminalRef;
        if (core && core->selection) core->selection->setActive(false);
        if (scrollback) {
            // The keeper's count is outside input; a bounded history keeps memory bounded.
            constexpr int maxManagedScrollback = 100'000;
            // 250,000 becomes 100,000 and -5 becomes 0.
            const int n = std::clamp(*scrollback, 0, maxManagedScrollback);
            t.changeScrollback(n);
            t.options().scrollback = n;
            t.updateFullScreen();
        }
        if (narrowFlags)
            t.options().regionalIndicatorWidth =
                *narrowFlags ? RegionalIndicatorWidth::narrow : RegionalIndicatorWidth::wide;
        // As the default, so DECSCUSR 0 comes back to the managed style.
        if (cursorStyle)
            if (auto style = cursorStyleFrom(*cursorStyle)) t.setDefaultCursorStyle(*style);
        // Runs after the scrollback, the indicator width and the cursor style are set, so the
        // resize already works under the managed options.
        t.resize(cols, rows, arm);
        h->appliedResizeGeneration.store(generation);
        if (h->relay) h->relay->handle(t, events::SizeChanged{t.cols(), t.rows()});
    });
}

// Counts as a grid request of its own: it takes a new generation and records the checkpoint's
// size, but does not call managedResizeRequest. A size report for an older generation then no
// longer matches in applySizeChanged.
void TerminalView::restoreManagedCheckpoint(const TerminalCheckpoint& checkpoint) {
    const std::uint64_t generation = ++requestedGeneration_;
    requestedCols_ = static_cast<int>(checkpoint.cols);
    requestedRows_ = static_cast<int>(checkpoint.rows);
    std::weak_ptr<TerminalViewCore> weakCore = core_;
    std::weak_ptr<TerminalHost> weakHost = host_;
    // The checkpoint is captured by value, since the caller's object may be gone when the closure
    // runs.
    host_->submitResize(uiCacheSnapshot(), [weakCore, weakHost, checkpoint, generation] {
        auto h = weakHost.lock();
        auto core = weakCore.lock();
        if (!h || !h->terminalRef) return;
        Terminal& t = *h->terminalRef;
        if (core && core->selection) core->selection->setActive(false);
        t.restoreCheckpoint(checkpoint, true);
        h->appliedResizeGeneration.store(generation);
        if (h->relay) h->relay->handle(t, events::SizeChanged{t.cols(), t.rows()});
    });
}

std::optional<TerminalCheckpoint> TerminalView::idleCheckpoint() {
    // Callers get nothing while input is still being worked on and have to ask again later.
    if (!host_->inputStream().isIdle()) return std::nullopt;
    return host_->withTerminalState([this] { return host_->terminalRef->makeCheckpoint(); });
}

// The program changed the width itself (DECCOLM with column switching
// allowed, or a reset out of 132 columns). A pane shows only its own size, so
// the grid goes back to it at once; its delegate and the program's
// pseudo-terminal never hear of the other width. The screen the switch
// cleared stays cleared.
void TerminalView::followProgramSizeChange(int cols, int rows, std::uint64_t generation) {
    // Generation 0 means that this view has never asked for a size, so there is none to go back to
    // and the program's size is accepted.
    if (requestedGeneration_ == 0) return applySizeChanged(cols, rows, generation);
    // With 80 by 24 requested and the program at 132 by 24, 80 by 24 is requested again.
    // sendGridRequest is called directly so that a pending arm flag stays for the next
    // requestGrid.
    if (cols != requestedCols_ || rows != requestedRows_) sendGridRequest(requestedCols_, requestedRows_, false, false);
    refreshScroller();
    requestFullRedraw();
}

void TerminalView::applySizeChanged(int cols, int rows, std::uint64_t generation) {
    // Only a report for the newest request may change the record. If report 4 arrives after
    // request 5 went out, the size of request 5 stays; the delegate hears of the reported size
    // either way.
    if (generation == requestedGeneration_) {
        requestedCols_ = cols;
        requestedRows_ = rows;
    }
    if (terminalDelegate) terminalDelegate->sizeChanged(*this, cols, rows);
    refreshScroller();
    requestFullRedraw();
}

void TerminalView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (glSurface_) glSurface_->setGeometry(rect());
    layoutChrome();
    placeFindBar();
    if (!cellDimension_) return;
    // Often posts nothing, as a few pixels seldom change the cell count. The submit below runs
    // regardless, so the host still gets a fresh snapshot.
    processSizeChange(QSizeF(size()));
    // Pictures read the view's size on the parser side.
    host_->submitResize(uiCacheSnapshot(), {});
    update();
    updateCursorPosition();
}

}  // namespace ansiloom::view
