#include "Ansiloom/Host/OutputDrainBudget.h"

#include <algorithm>

namespace ansiloom {

std::chrono::nanoseconds OutputDrainBudget::grant(Clock::time_point now) {
    if (now - windowStart_ >= window_) {
        windowStart_ = now;
        spent_ = std::chrono::nanoseconds(0);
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
