/*
 * Derives the cursor's blink from elapsed time alone: beginFrame stores the phase a frame is drawn
 * in, and needsFrame compares the present phase with it.
 */
#include "Ansiloom/Render/CursorBlink.h"

#include <time.h>

#include <algorithm>
#include <cmath>

namespace ansiloom::render {

double CursorBlink::monotonicSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

std::uint64_t CursorBlink::phase(double now, double origin) {
    // With 0.7 s periods, 1.5 s after `origin` gives floor(2.14) = 2, an even phase; a `now`
    // before `origin` counts as phase 0.
    return static_cast<std::uint64_t>(std::floor(std::max(0.0, now - origin) / periodSeconds));
}

CursorBlink::CursorBlink(Clock clock) : clock_(clock ? std::move(clock) : monotonicSeconds), origin_(clock_()) {}

bool CursorBlink::beginFrame(std::optional<bool> lastFrameBlinks) {
    const std::uint64_t p = phase(clock_(), origin_);
    lastPhase_.store(p, std::memory_order_release);
    // An unknown last frame leaves the earlier answer standing.
    if (lastFrameBlinks) active_.store(*lastFrameBlinks ? 1 : 0, std::memory_order_release);
    return p % 2 == 0;
}

bool CursorBlink::needsFrame() const {
    if (!active()) return false;
    return phase(clock_(), origin_) != lastPhase_.load(std::memory_order_acquire);
}

}  // namespace ansiloom::render
