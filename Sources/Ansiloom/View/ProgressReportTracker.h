#pragma once
// What the progress bar shows after each OSC 9;4 report, and when a bar whose
// program went quiet disappears. Time is passed in, so the expiry can be
// checked without waiting.

#include <chrono>
#include <cstdint>
#include <optional>

#include "Ansiloom/Terminal/ProgressReport.h"

namespace ansiloom::view {

// The value a report shows, given the last value shown: a set report without
// a value shows 0; error keeps the last value; pause keeps it or shows 100.
std::optional<std::uint8_t> resolveProgress(const ProgressReport& report, std::optional<std::uint8_t> lastValue);

class ProgressReportTracker {
public:
    using Clock = std::chrono::steady_clock;
    // A bar whose program stops reporting goes this long after the last report.
    static constexpr std::chrono::seconds expiry{15};

    // The state and value to apply to the bar.
    ProgressReport report(const ProgressReport& report, Clock::time_point now);
    // True when the bar was shown and its time ran out; it is then removed.
    bool expire(Clock::time_point now);
    std::optional<Clock::time_point> deadline() const { return deadline_; }
    std::optional<std::uint8_t> lastValue() const { return lastValue_; }

private:
    std::optional<std::uint8_t> lastValue_;
    std::optional<Clock::time_point> deadline_;
};

}  // namespace ansiloom::view
