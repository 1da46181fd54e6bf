// The render thread's scheduler (ticks, kicks and their rate limit, the
// in-flight bound, the trace) and the display ticker.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "Ansiloom/Render/RenderDebugLog.h"
#include "Ansiloom/Render/RenderScheduler.h"

using namespace ansiloom;
using namespace ansiloom::render;

namespace {

// A scheduler with a hand-turned clock whose frames record and report
// `submit`; completions are handed back by the test.
struct Rig {
    Rig() : scheduler(RenderScheduler::make("terminal-render")), damage(std::make_shared<RenderDamage>()) {
        // Time moves only when a test adds to `clock`, in nanoseconds, so the rate limit does not
        // depend on how fast the machine runs. Both hooks capture `this`, so the Rig has to
        // outlive any frame still queued.
        scheduler->now = [this] { return clock.load(); };
        scheduler->frameBody = [this] {
            ++frames;
            // Submission moves lastSubmitted to what the frame saw.
            if (submit) damage->lastSubmitted.store(damage->seq.load());
            // True keeps an in-flight slot taken until frameCompleted() is called; false is
            // counted as notSubmitted and gives the slot back at once.
            return submit.load();
        };
    }
    // Frames run on the scheduler's queue, so a test drains it before reading `frames` or the
    // stats.
    void settle() { scheduler->queue().drain(); }
    std::vector<std::string> events() {
        std::vector<std::string> out;
        for (const auto& e : scheduler->traceDump()) out.push_back(e.ev);
        return out;
    }
    // Atomic, as are the next two, because the test thread and the frame hooks both touch them.
    std::atomic<std::uint64_t> clock{1'000'000'000};
    std::atomic<bool> submit{true};
    std::atomic<int> frames{0};
    std::shared_ptr<RenderScheduler> scheduler;
    std::shared_ptr<RenderDamage> damage;
};

bool contains(const std::vector<std::string>& v, const std::string& s) {
    return std::find(v.begin(), v.end(), s) != v.end();
}

}  // namespace

TEST(RenderScheduler, KickSwitchIsOffOnlyForZero) {
    struct Case {
        const char* value;
        bool enabled;
    };
    // The whole text is compared, not its numeric value: "00" and the empty string leave kicks on,
    // and so does nullptr, which stands for an unset variable.
    for (const Case c : {Case{nullptr, true}, Case{"0", false}, Case{"1", true}, Case{"00", true}, Case{"", true}})
        EXPECT_EQ(RenderScheduler::kickEnabledFromEnvironment(c.value), c.enabled) << (c.value ? c.value : "unset");
}

TEST(RenderScheduler, WithKicksOffBumpsStartNothingAndTicksDraw) {
    Rig rig;
    rig.scheduler->kickEnabled = false;
    // With lastSubmitted still 0 a frame is due, so only the switch can be what stops the kick.
    // The tick below draws the same damage.
    rig.damage->seq.store(1);
    rig.scheduler->kick(rig.damage, "sliceEpilogue(source:)");
    rig.settle();
    EXPECT_EQ(rig.frames, 0);
    EXPECT_TRUE(rig.events().empty()) << "a refused kick leaves no trace";
    rig.scheduler->tick(rig.damage);
    rig.settle();
    EXPECT_EQ(rig.frames, 1);
}

TEST(RenderScheduler, ThirdKickWithinEightMillisecondsIsThrottled) {
    Rig rig;
    // The kicks come at 0, 2 and 4 ms. The first two start frames; the third finds two kicks
    // already inside the window and is refused.
    for (int i = 0; i < 3; ++i) {
        rig.damage->seq.fetchAdd(1);
        rig.scheduler->kick(rig.damage, "bump" + std::to_string(i));
        rig.settle();  // each arrives after the previous frame finished
        // Frees the slot each time, so the in-flight bound cannot be what holds back the third
        // kick.
        rig.scheduler->frameCompleted();
        rig.clock += 2'000'000;
    }
    EXPECT_EQ(rig.frames, 2);
    const auto ev = rig.events();
    EXPECT_TRUE(contains(ev, "kick:bump0"));
    EXPECT_TRUE(contains(ev, "kick:bump1"));
    EXPECT_TRUE(contains(ev, "kickThrottled:bump2"));
    EXPECT_EQ(rig.scheduler->stats().kicks, 2);
    rig.scheduler->tick(rig.damage);  // the tick draws it
    rig.settle();
    rig.scheduler->frameCompleted();
    EXPECT_EQ(rig.frames, 3);
    // Past the window kicks start frames again.
    rig.clock += 9'000'000;
    // The loop moved the clock 6 ms and the line above 9 more, so the two accepted kicks are now
    // 15 and 13 ms old.
    rig.damage->seq.fetchAdd(1);
    rig.scheduler->kick(rig.damage, "later");
    rig.settle();
    EXPECT_EQ(rig.frames, 4);
}

TEST(RenderScheduler, TickCountsWhyItDidNothing) {
    Rig rig;
    rig.scheduler->tick(rig.damage);  // nothing to do
    rig.scheduler->setPaused(true);
    rig.damage->seq.store(5);
    rig.scheduler->tick(rig.damage);  // paused
    rig.scheduler->setPaused(false);
    // Damage is still due here, so this tick gets past the need check and is stopped by the queued
    // frame instead.
    rig.damage->enqueued.store(1);  // a frame already queued
    rig.scheduler->tick(rig.damage);
    rig.settle();
    const auto s = rig.scheduler->stats();
    EXPECT_EQ(s.ticks, 3);
    // The idle tick and the paused one share this counter: while paused, even real damage counts
    // as no need.
    EXPECT_EQ(s.skippedNoNeed, 2);
    EXPECT_EQ(s.skippedEnqueued, 1);
    EXPECT_EQ(rig.frames, 0);
}

TEST(RenderScheduler, FailedFramesGiveTheirSlotBackAndTwoSubmittedOnesFillIt) {
    Rig rig;
    // A frame that fails also leaves lastSubmitted alone, so its damage stays due.
    rig.submit = false;
    for (int i = 0; i < 3; ++i) {
        rig.damage->seq.fetchAdd(1);
        rig.scheduler->tick(rig.damage);
        rig.settle();
    }
    EXPECT_EQ(rig.frames, 3);
    EXPECT_EQ(rig.scheduler->stats().notSubmitted, 3);
    EXPECT_EQ(rig.scheduler->inFlight(), 0);

    rig.submit = true;
    // No frameCompleted() in this loop: the first two frames hold both slots and the third tick is
    // skipped.
    for (int i = 0; i < 3; ++i) {
        rig.damage->seq.fetchAdd(1);
        rig.scheduler->tick(rig.damage);
        rig.settle();
    }
    EXPECT_EQ(rig.scheduler->stats().submitted, 2);
    EXPECT_EQ(rig.scheduler->stats().skippedInFlight, 1);
    EXPECT_EQ(rig.damage->enqueued.load(), 0u);
    rig.scheduler->frameCompleted();
    // Needs no new bump. seq reached 6 while the last submitted frame saw 5, so the skipped damage
    // is still waiting and one freed slot is enough to draw it.
    rig.scheduler->tick(rig.damage);
    rig.settle();
    EXPECT_EQ(rig.scheduler->stats().submitted, 3);
}

TEST(RenderScheduler, BumpDuringAFrameKicksAfterEncode) {
    Rig rig;
    rig.scheduler->frameBody = [&] {
        ++rig.frames;
        rig.damage->lastSubmitted.store(rig.damage->seq.load());
        // lastSubmitted is already 1 when seq becomes 2, so one more frame is due. The second
        // frame stores 2 and adds nothing, which ends the chain.
        if (rig.frames == 1) rig.damage->seq.fetchAdd(1);  // output while encoding
        // Completing inside the body keeps the in-flight bound from blocking the follow-up frame.
        rig.scheduler->frameCompleted();
        return true;
    };
    rig.damage->seq.store(1);
    rig.scheduler->tick(rig.damage);
    rig.settle();
    // The first drain may return with the follow-up frame only just queued; this one waits for it.
    rig.settle();
    EXPECT_EQ(rig.frames, 2);
    EXPECT_TRUE(contains(rig.events(), "kick:afterEncode"));
}

TEST(RenderScheduler, TraceKeepsTheNewest256OldestFirst) {
    Rig rig;
    // 300 events into 256 places drop the first 44, e0 to e43, so e44 is the oldest left. The
    // clock step gives each event its own time.
    for (int i = 0; i < 300; ++i) {
        rig.clock += 1;
        rig.scheduler->trace("e" + std::to_string(i));
    }
    const auto dump = rig.scheduler->traceDump();
    ASSERT_EQ(dump.size(), 256u);
    EXPECT_EQ(dump.front().ev, "e44");
    EXPECT_EQ(dump.back().ev, "e299");
    EXPECT_LT(dump.front().ns, dump.back().ns);
}

TEST(DisplayLinkHub, RunsWhileSubscribedAndRestartsAfterTheLastLeaves) {
    DisplayLinkHub hub;
    hub.setRefreshRateSource([] { return 240.0; });
    std::atomic<int> ticks{0};
    // Only the address matters: it is the key that unsubscribe() looks up.
    int owner = 0;
    hub.subscribe(&owner, [&] { ++ticks; });
    EXPECT_TRUE(hub.isRunning());
    while (ticks < 3) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    hub.unsubscribe(&owner);
    EXPECT_FALSE(hub.isRunning());
    hub.subscribe(&owner, [&] { ++ticks; });
    EXPECT_TRUE(hub.isRunning());
    // Subscribing again starts a second link; the stopped one is not revived.
    EXPECT_EQ(hub.linksStarted(), 2);
    hub.unsubscribe(&owner);
}

TEST(DisplayLinkHub, UnsubscribingInsideATickDoesNotJoinItsOwnThread) {
    DisplayLinkHub hub;
    hub.setRefreshRateSource([] { return 500.0; });
    std::promise<void> left;
    int owner = 0;
    std::atomic<bool> once{false};
    hub.subscribe(&owner, [&] {
        // A further tick may still arrive, and setting the promise twice would throw.
        if (once.exchange(true)) return;
        hub.unsubscribe(&owner);
        left.set_value();
    });
    // The time limit turns an unsubscribe that never returns into a failed expectation instead of
    // an endless wait on the future.
    EXPECT_EQ(left.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_FALSE(hub.isRunning());
}

TEST(RenderDebugLog, HookReplacedWhileThreadsWriteStaysValid) {
    std::atomic<int> lines{0};
    std::atomic<bool> stop{false};
    RenderDebugLog::setHook([&](std::string_view) { ++lines; });
    std::thread writer([&] {
        while (!stop) RenderDebugLog::write("render: test");
    });
    // Replace it over and over while the writer runs.
    while (lines < 2000) RenderDebugLog::setHook([&](std::string_view) { ++lines; });
    // The hook is shared by the whole process and refers to the local `lines`, so it is cleared,
    // and the writer joined, before the test returns.
    RenderDebugLog::setHook(nullptr);
    stop = true;
    writer.join();
    EXPECT_FALSE(RenderDebugLog::active());
    EXPECT_GT(lines.load(), 0);
}
