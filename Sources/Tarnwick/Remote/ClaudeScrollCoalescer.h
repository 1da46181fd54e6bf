#pragma once
// Scrolling a Claude pane: at most one burst per 1/30 s of the monotonic
// clock; lines arriving in between are added up, and a burst carries at most
// a hundred lines, the rest following a burst interval later. Main thread;
// the clock and the scheduler are injected so tests move time by hand.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tarnwick {

class ClaudeScrollCoalescer {
public:
    static constexpr double interval = 1.0 / 30.0;

    struct Hooks {
        std::function<double()> uptime;  // seconds, monotonic
        // Runs work once after a delay in seconds; the coalescer cancels by
        // generation, so the scheduler needs no handle.
        std::function<void(double delay, std::function<void()>)> schedule;
        // The attached pane's id, none when nothing is lent.
        std::function<std::optional<std::string>()> attachedPaneID;
        // Scrolls the attached pane by one burst.
        std::function<void(int lines)> perform;
    };

    explicit ClaudeScrollCoalescer(Hooks hooks);
    ~ClaudeScrollCoalescer();

    void enqueue(const std::string& paneID, int lines);
    void flush(double now);
    void reset();

    std::int64_t pendingLines() const { return pendingLines_; }
    const std::optional<std::string>& pendingPaneID() const { return pendingPaneID_; }
    double lastUptime() const { return lastUptime_; }
    bool flushScheduled() const { return flushScheduled_; }

private:
    void scheduleFlush(double delay);
    void cancelFlush();

    Hooks hooks_;
    std::int64_t pendingLines_ = 0;
    std::optional<std::string> pendingPaneID_;
    double lastUptime_ = 0;
    bool flushScheduled_ = false;
    std::uint64_t flushGeneration_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tarnwick
