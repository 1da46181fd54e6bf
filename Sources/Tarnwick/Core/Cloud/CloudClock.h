#pragma once
// The one clock of the cloud suggestion throttles, the improvement queue's
// seven-day cutoff and the telemetry's "today": the system clock moved by an
// offset that tests and the tarnwick-cloud tool advance, so a day or a
// throttle window passes without waiting. Any thread.

#include <chrono>

namespace tarnwick {

class CloudClock {
public:
    CloudClock() = delete;

    using TimePoint = std::chrono::system_clock::time_point;

    static TimePoint now();
    // Moves every later now() forward (or back, for a negative amount).
    static void advance(std::chrono::milliseconds amount);
    // Tests: back to the system clock.
    static void reset();
};

}  // namespace tarnwick
