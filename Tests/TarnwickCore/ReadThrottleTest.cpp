// Back-pressure: suspend above 4 MiB, resume below 2 MiB, never after the end
// of the stream, and no switching once the reader is released.
#include <gtest/gtest.h>

#include "Tarnwick/Core/Keeper/ReadThrottle.h"

namespace {

using tarnwick::ReadThrottle;

// Keeps each switch in call order, so a test catches a repeated or needless call as well as a
// missing one.
struct RecordingSource : ReadThrottle::Source {
    std::vector<bool> calls;
    void setReading(bool on) override { calls.push_back(on); }
};

TEST(ReadThrottle, SuspendsAboveFourAndResumesBelowTwoMiB) {
    struct Step {
        const char* what;
        std::int64_t received, consumed;
        std::vector<bool> calls;  // all calls so far
    };
    // The steps build on one throttle and its running backlog. After the third step 4 MiB + 101
    // bytes are pending; consuming that total less 2 MiB leaves exactly 2 MiB, which does not
    // resume yet. Both limits are strict, so one byte past each is what switches.
    const Step steps[] = {
        {"exactly 4 MiB", ReadThrottle::suspendAbove, 0, {}},
        {"one byte more", 1, 0, {false}},
        {"more while suspended", 100, 0, {false}},
        {"down to exactly 2 MiB", 0, ReadThrottle::suspendAbove + 101 - ReadThrottle::resumeBelow, {false}},
        {"one byte below", 0, 1, {false, true}},
        {"consumed again", 0, 1, {false, true}},
    };
    ReadThrottle throttle;
    RecordingSource source;
    ASSERT_TRUE(throttle.setSource(&source));
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        if (s.received) throttle.noteReceived(s.received);
        if (s.consumed) throttle.noteConsumed(s.consumed);
        EXPECT_EQ(source.calls, s.calls);
    }
}

TEST(ReadThrottle, NeverResumesAfterTheEndOfTheStream) {
    ReadThrottle throttle;
    RecordingSource source;
    ASSERT_TRUE(throttle.setSource(&source));
    throttle.noteReceived(ReadThrottle::suspendAbove + 1);
    throttle.noteEOF();
    // Consuming the whole backlog would normally resume reading; the end noted just before is what
    // holds the source suspended.
    throttle.noteConsumed(ReadThrottle::suspendAbove + 1);
    EXPECT_EQ(source.calls, (std::vector<bool>{false}));
    EXPECT_TRUE(throttle.suspended());
}

TEST(ReadThrottle, ReleasedThrottleSwitchesNothingAndRefusesALateSource) {
    ReadThrottle throttle;
    RecordingSource source, late;
    ASSERT_TRUE(throttle.setSource(&source));
    throttle.noteReceived(ReadThrottle::suspendAbove + 1);
    throttle.releaseForCancel();
    // Drains the backlog and then refills it past the limit. Without the release this would record
    // a resume and a second suspend.
    throttle.noteConsumed(ReadThrottle::suspendAbove + 1);
    throttle.noteReceived(ReadThrottle::suspendAbove + 1);
    EXPECT_EQ(source.calls, (std::vector<bool>{false}));
    EXPECT_FALSE(throttle.setSource(&late));
    EXPECT_TRUE(late.calls.empty());
}

TEST(ReadThrottle, SourceAttachedLateStillSuspends) {
    ReadThrottle throttle;
    RecordingSource source;
    throttle.noteReceived(ReadThrottle::suspendAbove + 1);
    // The backlog passed the limit while no source was attached, so attaching has to deliver the
    // suspend itself.
    ASSERT_TRUE(throttle.setSource(&source));
    EXPECT_EQ(source.calls, (std::vector<bool>{false}));
}

}  // namespace
