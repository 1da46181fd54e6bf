/*
 * Turns a stream of scroll requests into spaced bursts. A request goes out at once if the interval
 * has passed; otherwise it is added to the pending sum and one timer is set for the rest of the
 * interval. Timers are never removed from the scheduler: each carries a generation number and does
 * nothing if that is out of date.
 */
#include "Tarnwick/Remote/ClaudeScrollCoalescer.h"

#include <algorithm>
#include <memory>

#include "Tarnwick/Remote/RemoteKeyMapping.h"

namespace tarnwick {

ClaudeScrollCoalescer::ClaudeScrollCoalescer(Hooks hooks) : hooks_(std::move(hooks)) {}

ClaudeScrollCoalescer::~ClaudeScrollCoalescer() { *alive_ = false; }

void ClaudeScrollCoalescer::enqueue(const std::string& paneID, int lines) {
    // Lines meant for another pane are dropped, and the cleared clock lets the new pane scroll at
    // once.
    if (pendingPaneID_ && *pendingPaneID_ != paneID) reset();
    pendingPaneID_ = paneID;
    pendingLines_ += lines;
    const double now = hooks_.uptime();
    if (lastUptime_ == 0 || now - lastUptime_ >= interval) {
        flush(now);
        return;
    }
    if (flushScheduled_) return;
    scheduleFlush(interval - (now - lastUptime_));
}

// Pending lines are taken out before the checks, so they are discarded when their pane is no
// longer attached. With 250 lines pending, bursts of 100, 100 and 50 go out one interval apart.
void ClaudeScrollCoalescer::flush(double now) {
    cancelFlush();
    const std::int64_t pending = std::exchange(pendingLines_, 0);
    const auto attached = hooks_.attachedPaneID();
    if (pending == 0 || !attached || !pendingPaneID_ || *pendingPaneID_ != *attached) return;
    const int chunk = remoteinput::clampScrollLines(pending);
    lastUptime_ = now;
    hooks_.perform(chunk);
    if (pending != chunk) {
        pendingLines_ = pending - chunk;
        scheduleFlush(interval);
    }
}

void ClaudeScrollCoalescer::reset() {
    cancelFlush();
    pendingLines_ = 0;
    pendingPaneID_.reset();
    lastUptime_ = 0;
}

void ClaudeScrollCoalescer::scheduleFlush(double delay) {
    flushScheduled_ = true;
    const std::uint64_t generation = ++flushGeneration_;
    std::weak_ptr<bool> alive = alive_;
    hooks_.schedule(std::max(0.0, delay), [this, alive, generation] {
        // The alive flag is tested first, because the other tests read members of an object that
        // may be gone.
        if (auto a = alive.lock(); !a || !*a || generation != flushGeneration_ || !flushScheduled_) return;
        flush(hooks_.uptime());
    });
}

void ClaudeScrollCoalescer::cancelFlush() {
    flushScheduled_ = false;
    ++flushGeneration_;
}

}  // namespace tarnwick
