// Foreground reports: long commands from 3 s on, one report per change, and
// output during the echo of the user's own action or that draws nothing.
#include "Tarnwick/Core/TypedLine/ForegroundWatch.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

using namespace std::chrono_literals;
using Clock = ForegroundWatch::Clock;

// A view without a copy, so the text must outlive the use of the span.
std::span<const std::uint8_t> bytesOf(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The bound is inclusive: 3000 ms is reported and 2900 ms is not. Times are passed in, so the test
// never sleeps.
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
        // The first argument says whether the shell is in front. With false, the name is that of
        // the program holding the terminal.
        EXPECT_EQ(watch.sample(false, "sleep", t0).foreground, "sleep");
        // One sample, the shell's return, carries both the change and the duration of the command
        // that just ended.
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
    // One program follows another with no shell in between. That is a change of name, but the
    // period in which a child is active continues.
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
        // Well away from the clock's zero point, so a time that was never set cannot pass for the
        // expected one.
        const Clock::time_point key = Clock::time_point{} + 10s;
        // The first call guards up to 10.3 s. The second would end at 10.1 s and must not shorten
        // it, or the chunk at 10.2 s would wrongly count as activity.
        guard.extend(300ms, key);
        guard.extend(100ms, key);  // never moves back
        guard.noteChunk(bytesOf("x"), key + c.after);
        // The chunk time moves in both cases. Only the output time depends on the guard.
        EXPECT_EQ(guard.lastChunkAt, key + c.after);
        EXPECT_EQ(guard.lastOutputAt == key + c.after, c.counts);
    }
}

// Each case is one program's output, chunk by chunk, and whether each chunk
// shows the program at work.
TEST(ForegroundWatchTest, OutputThatDrawsNothingIsNoActivity) {
    struct Case {
        std::string_view name;
        // Fed in order to one OutputActivity, so a case can cut a sequence at any byte.
        std::vector<std::string> chunks;
        std::vector<bool> shows;
    };
    // Queries, titles, notifications and the bell leave the screen as it is and give false. Cursor
    // moves, erasing, mode changes and pictures give true, as does plain text after a query in the
    // same chunk. A split sequence is judged in the chunk that completes it: `ESC [` gives false
    // and the `H` after it true. The literal for `ESC 7` is written in two pieces because a hex
    // escape takes in all hex digits that follow, and `7` is one.
    const Case cases[] = {
        {"text", {"hi"}, {true}},
        {"a line end", {"\r\n"}, {true}},
        {"background colour query, ended by BEL and by ST", {"\x1b]11;?\x07", "\x1b]11;?\x1b\\"}, {false, false}},
        {"the query with device attributes after it", {"\x1b]11;?\x1b\\\x1b[c"}, {false}},
        {"a padded title", {"\x1b]0;\xe2\x97\x87  Ready (work)" + std::string(70, ' ') + "\x07"}, {false}},
        {"progress and a notification", {"\x1b]9;4;0\x07\x1b]777;notify;a;b\x07"}, {false}},
        {"reports asked for",
         {"\x1b[6n", "\x1b[?2026$p", "\x1b[>q", "\x1b[?u", "\x1b[14t", "\x1b[22;0t", "\x1b[>0c"},
         {false, false, false, false, false, false, false}},
        {"a capability and a setting asked for", {"\x1bP+q544e\x1b\\", "\x1bP$qm\x1b\\"}, {false, false}},
        {"a bell", {"\x07"}, {false}},
        {"what draws or moves",
         {"\x1b[H", "\x1b[2J", "\x1b[?25l", "\x1b[2 q", "\x1b[8;24;80t",
          "\x1b"
          "7",
          "\x1b[?1049h"},
         {true, true, true, true, true, true, true}},
        {"a picture", {"\x1bPq#0;2;0;0;0~-\x1b\\"}, {true}},
        {"a query and then text", {"\x1b[6nx"}, {true}},
        // Split anywhere, a sequence is followed into the next chunk.
        {"a query split", {"\x1b]11;", "?\x1b", "\\"}, {false, false, false}},
        {"a title split, then text", {"\x1b]0;long ti", "tle\x07", "x"}, {false, false, true}},
        {"a report split", {"\x1b[?20", "26$p"}, {false, false}},
        {"a cursor move split", {"\x1b[", "H"}, {false, true}},
        {"a title cut short by a cursor move", {"\x1b]0;t\x1b[H"}, {true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One object per case, because it remembers an unfinished sequence between chunks. Sharing
        // it would let one case's leftover change the next.
        OutputActivity activity;
        std::vector<bool> shows;
        for (const auto& chunk : c.chunks) shows.push_back(activity.shows(bytesOf(chunk)));
        EXPECT_EQ(shows, c.shows);
    }

    // The guard: a query arrives, only the chunk time moves.
    OutputGuard guard;
    const Clock::time_point t = Clock::time_point{} + 10s;
    guard.noteChunk(bytesOf("prompt$ "), t);
    // No guard period was set, so it is the content alone that keeps this chunk from counting. The
    // output time stays at `t`, a minute behind.
    guard.noteChunk(bytesOf("\x1b]11;?\x1b\\"), t + 60s);
    EXPECT_EQ(guard.lastChunkAt, t + 60s);
    EXPECT_EQ(guard.lastOutputAt, t);
}

}  // namespace
}  // namespace tarnwick
