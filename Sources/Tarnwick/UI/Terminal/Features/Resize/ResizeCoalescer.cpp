/*
 * Runs a small state machine around one pending timer. A frame change during a drag takes the hold
 * and restarts the debounce; when that runs out, the grid is flushed, held longer, or left waiting
 * for synchronized output to end. The wait finishes through synchronizedOutputChanged or the
 * fallback timer, whichever comes first. Both timers share cancelTimer_, so arming one drops the
 * other.
 */
#include "Tarnwick/UI/Terminal/Features/Resize/ResizeCoalescer.h"

#include <utility>

namespace tarnwick {

ResizeCoalescer::ResizeCoalescer(Hooks hooks, std::function<double()> now, double debounce, double syncFallback,
                                 double maxHold)
    : debounce(debounce),
      syncFallback(syncFallback),
      maxHold(maxHold),
      hooks_(std::move(hooks)),
      now_(std::move(now)),
      self_(std::make_shared<ResizeCoalescer*>(this)) {}

ResizeCoalescer::~ResizeCoalescer() { cancelTimer(); }

void ResizeCoalescer::cancelTimer() {
    if (auto cancel = std::exchange(cancelTimer_, nullptr)) cancel();
}

bool ResizeCoalescer::frameWillChange() {
    if (!hooks_.isDragging()) return false;
    if (holding_) {
        armDebounce();
    } else if (hooks_.hold()) {
        holding_ = true;
        holdStarted_ = now_();
        log("resize coalesce: hold (drag)");
        armDebounce();
    }
    return true;
}

void ResizeCoalescer::armDebounce() {
    cancelTimer();
    awaitingSyncEnd_ = false;
    std::weak_ptr<ResizeCoalescer*> weak = self_;
    cancelTimer_ = hooks_.schedule(debounce, [weak] {
        auto self = weak.lock();
        if (!self) return;
        ResizeCoalescer& c = **self;
        // This timer has fired, so its canceller is dropped before anything arms another.
        c.cancelTimer_ = nullptr;
        if (!c.holding_) return;
        // A paused drag keeps the grid pinned until the hold grows old.
        if (c.hooks_.isDragging() && c.now_() - c.holdStarted_ < c.maxHold)
            c.armDebounce();
        else
            c.flushIfPossible();
    });
}

void ResizeCoalescer::flushIfPossible() {
    if (!holding_) return;
    if (!hooks_.isSyncActive()) {
        flushNow("debounce");
        return;
    }
    awaitingSyncEnd_ = true;
    cancelTimer();
    std::weak_ptr<ResizeCoalescer*> weak = self_;
    cancelTimer_ = hooks_.schedule(syncFallback, [weak] {
        auto self = weak.lock();
        if (!self) return;
        ResizeCoalescer& c = **self;
        c.cancelTimer_ = nullptr;
        if (c.awaitingSyncEnd_) c.flushNow("sync fallback");
    });
    log("resize coalesce: waiting for sync end");
}

void ResizeCoalescer::synchronizedOutputChanged(bool active) {
    if (!active && awaitingSyncEnd_) flushNow("sync ended");
}

void ResizeCoalescer::flushNow(const std::string& reason) {
    // All state is reset before the hook runs, so a frame change it causes would start a new hold.
    cancelTimer();
    holding_ = false;
    awaitingSyncEnd_ = false;
    log("resize coalesce: flush (" + reason + ")");
    hooks_.flush();
}

}  // namespace tarnwick
