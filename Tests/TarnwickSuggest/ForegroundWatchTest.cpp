// Foreground reports: long commands from 3 s on, one report per change, and
// output during the echo of the user's own action.
#include "Tarnwick/Core/TypedLine/ForegroundWatch.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

using namespace std::chrono_literals;
using Clock = ForegroundWatch::Clock;

TEST(ForegroundWatchTest, LongCommandsAreReportedFromThreeSeconds) {
    struct Case {
        std::string_view name;
        std::chrono::milliseconds held;
        bool reported;
    };
    const Case cases[] = {{"2.9 s", 2900ms, false}, {"3 s", 3000ms, true}, {"12 s", 12000ms, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ForegroundWatch watch;
        const Clock::time_point t0{};
        EXPECT_EQ(watch.sample(false, "sleep", t0).foreground, "sleep");
        const auto back = watch.sample(true, std::nullopt, t0 + c.held);
        EXPECT_EQ(back.commandSeconds.has_value(), c.reported);
        if (c.reported) EXPECT_DOUBLE_EQ(*back.commandSeconds, std::chrono::duration<double>(c.held).count());
        EXPECT_TRUE(back.foregroundChanged);
        EXPECT_EQ(back.foreground, std::nullopt);
    }
}

TEST(ForegroundWatchTest, EachChangeIsReportedOnce) {
    ForegroundWatch watch;
    const Clock::time_point t0{};
    EXPECT_FALSE(watch.sample(true, std::nullopt, t0).foregroundChanged);  // the shell, as it started
    EXPECT_TRUE(watch.sample(false, "vim", t0 + 1s).foregroundChanged);
    EXPECT_FALSE(watch.sample(false, "vim", t0 + 2s).foregroundChanged);
    const auto next = watch.sample(false, "less", t0 + 3s);
    EXPECT_TRUE(next.foregroundChanged);
    EXPECT_EQ(next.foreground, "less");
    // The child's start is the first sample that found it, not the switch.
    EXPECT_EQ(watch.childActiveSince(), t0 + 1s);
}

TEST(ForegroundWatchTest, OutputInsideTheGuardIsNotActivity) {
    struct Case {
        std::string_view name;
        std::chrono::milliseconds after;
        bool counts;
    };
    const Case cases[] = {{"0.2 s after a key", 200ms, false}, {"0.4 s after a key", 400ms, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OutputGuard guard;
        const Clock::time_point key = Clock::time_point{} + 10s;
        guard.extend(300ms, key);
        guard.extend(100ms, key);  // never moves back
        guard.noteChunk(key + c.after);
        EXPECT_EQ(guard.lastChunkAt, key + c.after);
        EXPECT_EQ(guard.lastOutputAt == key + c.after, c.counts);
    }
}

}  // namespace
}  // namespace tarnwick
