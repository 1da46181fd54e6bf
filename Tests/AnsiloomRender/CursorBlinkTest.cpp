// The display-paced cursor blink: phases from the clock alone, and ticks that
// ask for a frame only when a visible blinking cursor changes phase.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>

#include "Ansiloom/Render/CursorBlink.h"
#include "Ansiloom/Render/RenderScheduler.h"

using namespace ansiloom;
using namespace ansiloom::render;

TEST(CursorBlink, PhaseCountsWholePeriodsSinceTheOrigin) {
    struct Case {
        double now, origin;
        std::uint64_t phase;
    };
    for (const Case c : {Case{10, 10, 0}, Case{10.69, 10, 0}, Case{10.71, 10, 1}, Case{11.45, 10, 2},
                         Case{9, 10, 0} /* a clock behind the origin stays in the first phase */})
        EXPECT_EQ(CursorBlink::phase(c.now, c.origin), c.phase) << c.now << " - " << c.origin;
}

TEST(CursorBlink, OnlyAVisibleBlinkingCursorWantsFramesAndOnlyOnPhaseChanges) {
    double now = 100;
    CursorBlink blink([&] { return now; });
    EXPECT_FALSE(blink.needsFrame()) << "no frame drawn yet";

    EXPECT_TRUE(blink.beginFrame(true));  // phase 0 shows the cursor
    now += 0.5;
    EXPECT_FALSE(blink.needsFrame()) << "same phase";
    now += 0.3;
    EXPECT_TRUE(blink.needsFrame());
    EXPECT_TRUE(blink.needsFrame()) << "asking does not consume it; the frame does";
    EXPECT_FALSE(blink.beginFrame(true)) << "phase 1 hides it";
    EXPECT_FALSE(blink.needsFrame());

    // Unknown last frame (none captured): the activity stays as it was.
    now += 0.7;
    blink.beginFrame(std::nullopt);
    EXPECT_TRUE(blink.active());

    // A steady, hidden or unfocused cursor: no frames, whatever the phase.
    blink.beginFrame(false);
    for (int i = 0; i < 5; ++i) {
        now += 0.7;
        EXPECT_FALSE(blink.needsFrame());
    }
}

TEST(CursorBlink, DisplayTicksDrawOneFramePerPhaseChange) {
    auto scheduler = RenderScheduler::make("terminal-render");
    auto damage = std::make_shared<RenderDamage>();
    std::atomic<double> now{50};
    auto blink = std::make_shared<CursorBlink>([&] { return now.load(); });
    std::atomic<int> frames{0};
    std::atomic<bool> blinking{true};
    scheduler->frameBody = [&] {
        ++frames;
        blink->beginFrame(blinking.load());
        damage->lastSubmitted.store(damage->seq.load());
        return false;  // nothing on the GPU: the slot comes back at once
    };
    scheduler->extraNeedsFrame = [blink] { return blink->needsFrame(); };

    damage->bump("output");
    scheduler->tick(damage);
    scheduler->queue().drain();
    ASSERT_EQ(frames, 1);

    // Two seconds of 60 Hz ticks over an unchanged screen: phases change
    // at 0.7 s and 1.4 s.
    for (int i = 0; i < 120; ++i) {
        now = now + 1.0 / 60;
        scheduler->tick(damage);
        scheduler->queue().drain();
    }
    EXPECT_EQ(frames, 3);

    // Once a frame reports a steady cursor, ticks draw nothing more.
    blinking = false;
    damage->bump("cursor style");
    scheduler->tick(damage);
    scheduler->queue().drain();
    const int afterSteady = frames;
    for (int i = 0; i < 120; ++i) {
        now = now + 1.0 / 60;
        scheduler->tick(damage);
        scheduler->queue().drain();
    }
    EXPECT_EQ(frames, afterSteady);
}
