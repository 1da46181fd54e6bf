#pragma once
// How often a printing view shows its new output while many print at once.
// Sixteen bursting panes each repainted every frame kept the window thread
// painting output nobody could follow; the view with the focus keeps every
// frame, the others show theirs at most `unfocusedPeriod` apart. A view that
// waits keeps its changes and shows them all at its next frame.

#include <chrono>

namespace ansiloom::view {

struct BusyViewCadence {
    using Clock = std::chrono::steady_clock;

    // Fewer printing views than this all show every frame.
    static constexpr int manyViews = 4;
    // Twenty frames a second for the views without the focus.
    static constexpr std::chrono::milliseconds unfocusedPeriod{50};

    // Whether a view due in a frame of `viewsInFrame` printing views waits
    // for a later frame, having last shown its output at `lastShown`.
    static bool waits(int viewsInFrame, bool focused, Clock::time_point lastShown, Clock::time_point now) {
        return viewsInFrame >= manyViews && !focused && now >= lastShown && now - lastShown < unfocusedPeriod;
    }
};

}  // namespace ansiloom::view
