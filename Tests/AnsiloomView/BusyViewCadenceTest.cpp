/*
 * Checks that a view skips a frame just when many views are printing, it lacks the focus and it
 * was shown too recently; times are passed in, so nothing sleeps.
 */
#include "Ansiloom/View/BusyViewCadence.h"

#include <gtest/gtest.h>

using ansiloom::view::BusyViewCadence;
using namespace std::chrono_literals;

TEST(BusyViewCadence, OnlyUnfocusedViewsAmongManyPrintingWaitBetweenFrames) {
    const auto t0 = BusyViewCadence::Clock::now();
    struct Case {
        const char* name;
        int printing;
        bool focused;
        std::chrono::milliseconds sinceShown;
        bool waits;
    };
    // The limits are tested from the side that does not wait: one view fewer than manyViews, and
    // exactly unfocusedPeriod since the last frame.
    const Case cases[] = {
        {"few views print: every frame", BusyViewCadence::manyViews - 1, false, 16ms, false},
        {"many print: the focused view keeps every frame", 16, true, 16ms, false},
        {"many print: an unfocused view shown a frame ago waits", 16, false, 16ms, true},
        {"until its period has passed", 16, false, BusyViewCadence::unfocusedPeriod, false},
        {"a view that has not printed for long shows at once", 16, false, 10s, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BusyViewCadence::waits(c.printing, c.focused, t0, t0 + c.sinceShown), c.waits);
    }
    // A view never shown has nothing to wait for.
    EXPECT_FALSE(BusyViewCadence::waits(16, false, {}, t0));
}
