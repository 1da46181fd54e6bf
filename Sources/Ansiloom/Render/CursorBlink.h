#pragma once
// The blink of a cursor drawn by a renderer that is ticked by the display:
// the shown/hidden phase follows only the clock and the moment the renderer
// was made, so no timer runs, and a tick asks for a frame only when the phase
// of a visible blinking cursor has changed since the last frame.
//
// `beginFrame` runs on the frame-building thread; `needsFrame` and `active`
// on any thread (the display ticker asks on every tick). Only atomics are
// shared.

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>

namespace ansiloom::render {

class CursorBlink {
public:
    // Seconds on a monotonic clock.
    using Clock = std::function<double()>;
    static double monotonicSeconds();

    static constexpr double periodSeconds = 0.7;
    // The phase number at `now` for a blink that began at `origin`; even
    // phases show the cursor.
    static std::uint64_t phase(double now, double origin);

    explicit CursorBlink(Clock clock = monotonicSeconds);

    // At the start of a frame: notes the phase this frame is drawn in, and,
    // when the last frame's cursor is known, whether it was a visible
    // blinking one. Returns whether a blinking cursor shows in this frame.
    bool beginFrame(std::optional<bool> lastFrameBlinks);
    // A frame is wanted: the last frame showed a blinking cursor and the
    // phase has moved on since.
    bool needsFrame() const;
    bool active() const { return active_.load(std::memory_order_acquire) == 1; }
    std::uint64_t lastPhase() const { return lastPhase_.load(std::memory_order_acquire); }

private:
    Clock clock_;
    double origin_;
    std::atomic<std::uint64_t> active_{0};
    std::atomic<std::uint64_t> lastPhase_{0};
};

}  // namespace ansiloom::render
