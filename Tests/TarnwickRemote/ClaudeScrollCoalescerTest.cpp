#include "Tarnwick/Remote/ClaudeScrollCoalescer.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

// A hand-moved clock and a timer list ordered by due time.
struct Fixture {
    double now = 100.0;
    std::optional<std::string> attached = std::string("p1");
    std::vector<std::pair<double, std::function<void()>>> timers;
    std::vector<std::pair<double, int>> bursts;  // (time, lines)
    ClaudeScrollCoalescer c{
        {.uptime = [this] { return now; },
         .schedule = [this](double delay, std::function<void()> work) { timers.emplace_back(now + delay, work); },
         .attachedPaneID = [this] { return attached; },
         .perform = [this](int lines) { bursts.emplace_back(now, lines); }}};

    // Moves the clock to each due timer in turn, up to `until`.
    void advanceTo(double until) {
        for (;;) {
            auto next = std::min_element(timers.begin(), timers.end(),
                                         [](const auto& a, const auto& b) { return a.first < b.first; });
            if (next == timers.end() || next->first > until) break;
            auto [due, work] = *next;
            timers.erase(next);
            now = due;
            work();
        }
        now = until;
    }
};

TEST(ClaudeScrollCoalescerTest, FirstBurstGoesAtOnceAndTheNextWaitsForTheInterval) {
    Fixture f;
    f.c.enqueue("p1", 3);
    ASSERT_EQ(f.bursts.size(), 1u);
    EXPECT_EQ(f.bursts[0].second, 3);
    f.advanceTo(100.010);
    f.c.enqueue("p1", 3);
    EXPECT_EQ(f.bursts.size(), 1u);
    EXPECT_TRUE(f.c.flushScheduled());
    f.advanceTo(100.020);
    f.c.enqueue("p1", 2);  // added to the waiting lines, no second timer
    EXPECT_EQ(f.timers.size(), 1u);
    f.advanceTo(101);
    ASSERT_EQ(f.bursts.size(), 2u);
    EXPECT_NEAR(f.bursts[1].first, 100 + ClaudeScrollCoalescer::interval, 1e-9);  // about 23 ms after the second
    EXPECT_EQ(f.bursts[1].second, 5);
    EXPECT_FALSE(f.c.flushScheduled());
}

TEST(ClaudeScrollCoalescerTest, LargeBacklogLeavesInHundredsOneIntervalApart) {
    Fixture f;
    f.c.enqueue("p1", 1);
    f.advanceTo(100.001);
    for (int i = 0; i < 5; ++i) f.c.enqueue("p1", 50);
    f.advanceTo(102);
    ASSERT_EQ(f.bursts.size(), 4u);
    EXPECT_EQ(f.bursts[1].second, 100);
    EXPECT_EQ(f.bursts[2].second, 100);
    EXPECT_EQ(f.bursts[3].second, 50);
    EXPECT_NEAR(f.bursts[2].first - f.bursts[1].first, ClaudeScrollCoalescer::interval, 1e-9);
    EXPECT_NEAR(f.bursts[3].first - f.bursts[2].first, ClaudeScrollCoalescer::interval, 1e-9);
}

TEST(ClaudeScrollCoalescerTest, LinesForAnotherPaneOrAfterAResetAreDropped) {
    Fixture f;
    f.c.enqueue("p1", 1);
    f.advanceTo(100.005);
    f.c.enqueue("p1", 4);
    f.attached = "p2";  // lent pane switched before the flush
    f.advanceTo(101);
    EXPECT_EQ(f.bursts.size(), 1u);
    EXPECT_EQ(f.c.pendingLines(), 0);

    Fixture r;
    r.c.enqueue("p1", 1);
    r.advanceTo(100.005);
    r.c.enqueue("p1", 4);
    r.c.reset();
    EXPECT_FALSE(r.c.pendingPaneID());
    EXPECT_EQ(r.c.lastUptime(), 0);
    r.advanceTo(101);  // the cancelled timer does nothing
    EXPECT_EQ(r.bursts.size(), 1u);

    // Switching panes in the queue resets: the new pane's first burst is at once.
    Fixture s;
    s.attached = "p2";
    s.c.enqueue("p1", 1);
    s.advanceTo(100.005);
    s.c.enqueue("p2", 2);
    ASSERT_EQ(s.bursts.size(), 1u);
    EXPECT_EQ(s.bursts[0].second, 2);
}

}  // namespace
}  // namespace tarnwick
