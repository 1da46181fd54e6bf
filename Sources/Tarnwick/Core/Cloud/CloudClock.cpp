/*
 * Adds one process-wide offset to the system time; the offset is atomic, so threads may read and
 * move it concurrently.
 */
#include "Tarnwick/Core/Cloud/CloudClock.h"

#include <atomic>

namespace tarnwick {

namespace {
std::atomic<long long> offsetMs{0};
}  // namespace

CloudClock::TimePoint CloudClock::now() {
    return std::chrono::system_clock::now() + std::chrono::milliseconds(offsetMs.load());
}

void CloudClock::advance(std::chrono::milliseconds amount) { offsetMs += amount.count(); }

void CloudClock::reset() { offsetMs = 0; }

}  // namespace tarnwick
