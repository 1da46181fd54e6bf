#pragma once
// The main thread's time for handing read output to the terminals, shared by
// every local process: each drain pass already yields after a short slice,
// but sixteen printing panes each taking their slice in one turn of the event
// loop kept driver requests, input and painting waiting for seconds. Together
// the drains take at most `budget` of every `window`; a drain that finds the
// budget spent waits for the next window, and what a drain spent beyond the
// budget is taken from the windows after it.
//
// Main thread only.

#include <chrono>

namespace ansiloom {

class OutputDrainBudget {
public:
    using Clock = std::chrono::steady_clock;

    OutputDrainBudget(std::chrono::nanoseconds window, std::chrono::nanoseconds budget)
        : window_(window), budget_(budget) {}

    // How long a drain starting at `now` may run; zero when the window's
    // budget is spent (wait `untilNextWindow(now)`).
    std::chrono::nanoseconds grant(Clock::time_point now);
    // Records a drain's time against the window it started in.
    void spend(std::chrono::nanoseconds used) { spent_ += used; }
    std::chrono::nanoseconds untilNextWindow(Clock::time_point now) const;

    // One frame at 60 Hz, half of it for output.
    static OutputDrainBudget& shared();

private:
    std::chrono::nanoseconds window_;
    std::chrono::nanoseconds budget_;
    Clock::time_point windowStart_{};
    std::chrono::nanoseconds spent_{0};
};

}  // namespace ansiloom
