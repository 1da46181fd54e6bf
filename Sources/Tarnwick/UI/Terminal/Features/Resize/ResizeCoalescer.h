#pragma once
// Pins a view's grid while the user drags a window edge or a split divider
// and applies the final size once: after a short pause, when the drag ends,
// or after a long hold at the next pause; never inside a synchronized-output
// frame unless that frame takes too long. Everything it needs from the view
// comes through its hooks and clock, so tests drive it with a fake clock and
// scheduler. Main thread.

#include <functional>
#include <memory>
#include <string>

namespace tarnwick {

class ResizeCoalescer {
public:
    struct Hooks {
        std::function<bool()> isDragging;
        std::function<bool()> isSyncActive;
        // Pins the grid; false when someone else holds it already.
        std::function<bool()> hold;
        // Releases the grid, which then takes the frame's size.
        std::function<void()> flush;
        // Runs `action` after `seconds`; returns what cancels it.
        std::function<std::function<void()>(double seconds, std::function<void()> action)> schedule;
        std::function<void(const std::string&)> log;
    };

    // Seconds.
    static constexpr double defaultDebounce = 0.12;
    static constexpr double defaultSyncFallback = 1.5;
    static constexpr double defaultMaxHold = 2.0;

    ResizeCoalescer(Hooks hooks, std::function<double()> now, double debounce = defaultDebounce,
                    double syncFallback = defaultSyncFallback, double maxHold = defaultMaxHold);
    ~ResizeCoalescer();
    ResizeCoalescer(const ResizeCoalescer&) = delete;
    ResizeCoalescer& operator=(const ResizeCoalescer&) = delete;

    // Before the frame changes: true while a drag is in progress (the grid
    // may then be pinned); false lets the grid follow at once.
    bool frameWillChange();
    // The interactive resize ended.
    void liveResizeEnded() { flushIfPossible(); }
    // Synchronized output switched on or off.
    void synchronizedOutputChanged(bool active);

    bool holding() const { return holding_; }
    bool awaitingSyncEnd() const { return awaitingSyncEnd_; }
    bool timerArmed() const { return static_cast<bool>(cancelTimer_); }

    const double debounce;
    const double syncFallback;
    const double maxHold;

private:
    void armDebounce();
    void flushIfPossible();
    void flushNow(const std::string& reason);
    void cancelTimer();
    void log(const std::string& line) {
        if (hooks_.log) hooks_.log(line);
    }

    Hooks hooks_;
    std::function<double()> now_;
    bool holding_ = false;
    bool awaitingSyncEnd_ = false;
    std::function<void()> cancelTimer_;
    double holdStarted_ = 0;
    // Timer actions hold this weakly, so one that outlives the coalescer does nothing.
    std::shared_ptr<ResizeCoalescer*> self_;
};

}  // namespace tarnwick
