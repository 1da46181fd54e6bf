// Terminal resize, scrollback limit and the hooks of the repaint-overflow
// de-duplication.

#include <algorithm>
#include <chrono>

#include "Ansiloom/Terminal/Terminal.h"

namespace ansiloom {

namespace {

// Wall clocks jump (NTP, the user); the 2 s window must not.
double monotonicSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Frames starting later than this after a resize are not its repaint.
constexpr double repaintWindowSeconds = 2.0;

}  // namespace

void Terminal::resize(int cols, int rows, bool armRepaintOverflow) {
    modes.deccolmMode = false;
    // The upper bounds are the ones creation options are held to.
    cols = std::clamp(cols, minimumCols, TerminalOptions::maxCols);
    rows = std::clamp(rows, minimumRows, TerminalOptions::maxRows);
    if (cols == cols_ && rows == rows_) return;
    const int oldCols = cols_;
    resizeBuffers(cols, rows);
    cols_ = cols;
    rows_ = rows;
    options_.cols = cols;
    options_.rows = rows;
    normalBuffer_->setupTabStops(oldCols, tabStopWidth_);
    altBuffer_->setupTabStops(oldCols, tabStopWidth_);
    updateRange(0, rows_ - 1, false);
    if (armRepaintOverflow && !isCurrentBufferAlternate()) {
        const double now = repaintOverflowClock ? repaintOverflowClock() : monotonicSeconds();
        normalBuffer_->armRepaintOverflow(repaintFrameOpen_, now + repaintWindowSeconds);
    }
}

void Terminal::resizeBuffers(int newColumns, int newRows) {
    Buffer& normal = *normalBuffer_;
    // The saved row keeps its distance from the cursor row; restoring clamps it.
    const int distance = normal.savedY - normal.y();
    normal.resize(newColumns, newRows);
    normal.savedY = normal.y() + distance;
    altBuffer_->resize(newColumns, newRows);
}

void Terminal::changeScrollback(std::optional<int> lines) {
    if (lines) lines = std::clamp(*lines, 0, TerminalOptions::maxScrollback);
    normalBuffer_->changeHistorySize(lines);
    options_.scrollback = lines.value_or(0);
    updateRange(0, rows_ - 1, false);
}

void Terminal::repaintOverflowNoteEraseInLine(int mode, bool isPrivate) {
    Buffer& b = *buffer_;
    if (mode != 2 || isPrivate || charProtectionMode == CharProtectionMode::iso) {
        b.repaintOverflowDisarmIfPending();
        return;
    }
    const bool fullRegion = b.scrollTop() == 0 && b.scrollBottom() == rows_ - 1 &&
                            (!modes.marginMode || (b.marginLeft() == 0 && b.marginRight() == cols_ - 1));
    b.noteRepaintSweepEL2(b.y(), rows_, repaintFrameOpen_, fullRegion);
}

void Terminal::repaintOverflowNoteSynchronizedOutput(bool begins) {
    repaintFrameOpen_ = begins;
    if (begins) {
        buffer_->repaintOverflowFrameBegan(repaintOverflowClock ? repaintOverflowClock()
                                                                : monotonicSeconds());
        return;
    }
    if (!buffer_->repaintOverflowFrameEnded()) return;
    // Scrollback lines above the screen are gone: every row and the
    // viewport position must be drawn again.
    updateFullScreen();
    renderMailbox.fullInvalidate = true;
    notifyHost(events::Scrolled{buffer_->yDisp(), buffer_->yDisp() < buffer_->yBase()});
}

Terminal::RepaintOverflowDiagnostics Terminal::repaintOverflowDiagnostics() const {
    return {normalBuffer_->repaintOverflow().description(), normalBuffer_->repaintTrace};
}

}  // namespace ansiloom
