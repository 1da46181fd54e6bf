#pragma once
// When the X server's frame changes of top-level windows reached this
// process, stamped on a thread of its own. Under load the main thread gets to
// a resize long after it arrived (and Qt merges the ones it was late for),
// so a window-edge drag's pauses are judged by these times instead of by
// when the resize was handled. X11 only: elsewhere there is no instance.
// Any thread.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

namespace tarnwick {

class WindowFrameTimes {
public:
    using Clock = std::chrono::steady_clock;

    // The frame changes of one window so far: how many, when the last two came.
    struct Arrivals {
        std::uint64_t count = 0;
        Clock::time_point latest;
        std::optional<Clock::time_point> previous;
    };

    // nullptr off X11 or when the display cannot be reached.
    static WindowFrameTimes* instance();

    // Starts stamping `window`'s size changes (an X window id); repeats are free.
    void watch(std::uint32_t window);
    std::optional<Arrivals> arrivals(std::uint32_t window) const;

    ~WindowFrameTimes();
    WindowFrameTimes(const WindowFrameTimes&) = delete;
    WindowFrameTimes& operator=(const WindowFrameTimes&) = delete;

private:
    struct State;
    explicit WindowFrameTimes(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace tarnwick
