#include "Ansiloom/Host/OutputDrainBudget.h"

#include <algorithm>

namespace ansiloom {

std::chrono::nanoseconds OutputDrainBudget::grant(Clock::time_point now) {
    if (const auto since = now - windowStart_; since >= window_) {
        // A drain that overran (a slow machine, a thread kept off the
        // processor) is paid for by the windows after it: starting each
        // window afresh let drains take all of the thread's time.
        const auto windows = since / window_;
        spent_ = windows > 1000 ? std::chrono::nanoseconds(0)
                                : std::max(std::chrono::nanoseconds(0), spent_ - budget_ * windows);
        windowStart_ = now;
    }
    return std::max(std::chrono::nanoseconds(0), budget_ - spent_);
}

std::chrono::nanoseconds OutputDrainBudget::untilNextWindow(Clock::time_point now) const {
    return std::max(std::chrono::nanoseconds(0), windowStart_ + window_ - now);
}

OutputDrainBudget& OutputDrainBudget::shared() {
    static OutputDrainBudget budget(std::chrono::microseconds(16'667), std::chrono::milliseconds(8));
    return budget;
}

}  // namespace ansiloom
