// The resize coalescer on a fake clock and scheduler: what it logs and when
// it releases the grid, as traces of "<time> <line>".
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "Tarnwick/UI/Terminal/Features/Resize/ResizeCoalescer.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

// Stands in for the clock, the scheduler and the grid. The hooks capture `this`, so a world must
// stay in place and outlive the coalescer that uses it, which is why tests declare it first.
struct FakeWorld {
    double now = 0;
    bool dragging = false;
    bool sync = false;
    bool gridFree = true;
    int nextId = 0;
    std::map<int, std::pair<double, std::function<void()>>> timers;
    std::vector<std::string> trace;

    void note(const std::string& line) {
        // The two-decimal stamp hides floating-point residue in `now`, so a flush at 5.1200000001
        // still reads "5.12 ".
        char stamp[16];
        std::snprintf(stamp, sizeof stamp, "%.2f ", now);
        trace.push_back(stamp + line);
    }

    ResizeCoalescer::Hooks hooks() {
        return {.isDragging = [this] { return dragging; },
                .isSyncActive = [this] { return sync; },
                .hold = [this] { return gridFree; },
                .flush = [this] { note("flush"); },
                .schedule =
                    [this](double seconds, std::function<void()> action) {
                        // Ids are never reused, so a cancel that arrives after its timer ran
                        // erases nothing and cannot hit a newer timer.
                        const int id = nextId++;
                        timers[id] = {now + seconds, std::move(action)};
                        return std::function<void()>([this, id] { timers.erase(id); });
                    },
                .log = [this](const std::string& line) { note(line); }};
    }

    // Moves the clock to `t`, running due timers in order.
    void advance(double t) {
        // The search restarts after each action because an action may add or cancel timers; one it
        // schedules at or before `t` still runs in this call. The strict comparison lets the
        // lowest id win a tie, and 1e-9 absorbs rounding in summed times.
        for (;;) {
            auto next = timers.end();
            for (auto it = timers.begin(); it != timers.end(); ++it)
                if (it->second.first <= t + 1e-9 && (next == timers.end() || it->second.first < next->second.first))
                    next = it;
            if (next == timers.end()) break;
            // The clock stops at the timer's own due time, so trace lines carry that time and not
            // `t`.
            now = next->second.first;
            // Moved out and erased before the call, since the action may change the map and would
            // otherwise invalidate the iterator or destroy itself while running.
            auto action = std::move(next->second.second);
            timers.erase(next);
            action();
        }
        now = t;
    }

    // Frame changes every `step` seconds from now until `until`.
    void drag(ResizeCoalescer& c, double until, double step = 0.05) {
        // Stays true afterwards: a case models the button's release by clearing it. With `until`
        // equal to `now`, exactly one frame change is sent.
        dragging = true;
        for (double t = now; t <= until + 1e-9; t += step) {
            advance(t);
            c.frameWillChange();
        }
    }
};

TEST(ResizeCoalescerTest, DragsPausesAndReleases) {
    struct Case {
        const char* name;
        std::function<void(FakeWorld&, ResizeCoalescer&)> run;
        std::vector<std::string> trace;
    };
    const std::vector<Case> cases = {
        {"programmatic change resizes at once",
         [](FakeWorld& w, ResizeCoalescer& c) {
             EXPECT_FALSE(c.frameWillChange());
             // Time passes so that a timer wrongly left behind would show up in the empty trace.
             w.advance(1);
         },
         {}},
        {"five-second drag stays pinned; the divider's release flushes after the debounce",
         [](FakeWorld& w, ResizeCoalescer& c) {
             // The last frame change comes at 5.00, and the flush at 5.12 puts the debounce at
             // 0.12 s.
             w.drag(c, 5.0);
             EXPECT_TRUE(c.holding());
             w.dragging = false;
             w.advance(6);
         },
         {"0.00 resize coalesce: hold (drag)", "5.12 resize coalesce: flush (debounce)", "5.12 flush"}},
        {"end of live resize flushes at once",
         [](FakeWorld& w, ResizeCoalescer& c) {
             w.drag(c, 1.0);
             w.dragging = false;
             // Flushes at 1.00 without waiting for 1.12, though the log line gives the same reason
             // as a debounce.
             c.liveResizeEnded();
         },
         {"0.00 resize coalesce: hold (drag)", "1.00 resize coalesce: flush (debounce)", "1.00 flush"}},
        {"pause before two seconds keeps the pin; after two seconds it flushes and a new move holds again",
         [](FakeWorld& w, ResizeCoalescer& c) {
             w.drag(c, 1.0);
             // The debounce runs out at 1.12, only 1.12 s after the hold began, so the pin stays.
             // After the second drag it runs out at 2.62, past two seconds, and flushes although
             // the button is still down.
             w.advance(1.5);  // paused with the button held
             EXPECT_TRUE(c.holding());
             w.drag(c, 2.5);
             w.advance(2.7);
             w.drag(c, 2.8);
             EXPECT_TRUE(c.holding());
         },
         {"0.00 resize coalesce: hold (drag)", "2.62 resize coalesce: flush (debounce)", "2.62 flush",
          "2.70 resize coalesce: hold (drag)"}},
        {"synchronized output ending 0.3 s later flushes then",
         [](FakeWorld& w, ResizeCoalescer& c) {
             w.drag(c, 1.0);
             w.dragging = false;
             // Set before the debounce is due, so at 1.12 the coalescer starts waiting instead of
             // flushing.
             w.sync = true;
             w.advance(1.42);
             w.sync = false;
             c.synchronizedOutputChanged(false);
             w.advance(4);
         },
         {"0.00 resize coalesce: hold (drag)", "1.12 resize coalesce: waiting for sync end",
          "1.42 resize coalesce: flush (sync ended)", "1.42 flush"}},
        {"synchronized output that stays on is given 1.5 s",
         [](FakeWorld& w, ResizeCoalescer& c) {
             w.drag(c, 1.0);
             w.dragging = false;
             w.sync = true;
             // Nobody reports an end here, so the fallback fires 1.5 s after the wait began: 1.12
             // + 1.5 = 2.62.
             w.advance(4);
         },
         {"0.00 resize coalesce: hold (drag)", "1.12 resize coalesce: waiting for sync end",
          "2.62 resize coalesce: flush (sync fallback)", "2.62 flush"}},
        {"a new move cancels the wait for the frame's end",
         [](FakeWorld& w, ResizeCoalescer& c) {
             w.drag(c, 1.0);
             w.dragging = false;
             w.sync = true;
             w.advance(1.3);
             w.drag(c, 1.3);
             EXPECT_FALSE(c.awaitingSyncEnd());
             c.synchronizedOutputChanged(false);  // nothing waits for it now
             // Stops short of two seconds, so the debounce from the move at 1.3 keeps the hold
             // while the button is down.
             w.advance(1.9);
             EXPECT_TRUE(c.holding());
         },
         {"0.00 resize coalesce: hold (drag)", "1.12 resize coalesce: waiting for sync end"}},
        {"a grid held by someone else is left alone",
         [](FakeWorld& w, ResizeCoalescer& c) {
             // The hold hook now refuses, so the coalescer neither logs a hold nor flushes a grid
             // it does not own.
             w.gridFree = false;
             w.drag(c, 0.5);
             EXPECT_FALSE(c.holding());
             w.dragging = false;
             w.advance(2);
         },
         {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        FakeWorld w;
        ResizeCoalescer c(w.hooks(), [&w] { return w.now; });
        k.run(w, c);
        EXPECT_EQ(w.trace, k.trace);
        // Rescheduling must replace the pending timer: the five-second drag sends about a hundred
        // frame changes and may not leave a timer for each.
        EXPECT_LE(w.timers.size(), 1u);
    }
}

TEST(ResizeCoalescerTest, TimerOutlivingTheCoalescerDoesNothing) {
    FakeWorld w;
    std::function<void()> orphan;
    auto hooks = w.hooks();
    // Keeps the latest action outside the world's map and returns a cancel that does nothing, so
    // destroying the coalescer cannot withdraw it.
    hooks.schedule = [&](double, std::function<void()> action) {
        orphan = std::move(action);
        return std::function<void()>([] {});
    };
    {
        ResizeCoalescer c(hooks, [&w] { return w.now; });
        w.dragging = true;
        c.frameWillChange();
    }
    ASSERT_TRUE(orphan);
    // Runs after the coalescer's scope has closed; the action must notice that and not touch the
    // dead object. The trace keeps only the hold line.
    orphan();
    EXPECT_EQ(w.trace, std::vector<std::string>{"0.00 resize coalesce: hold (drag)"});
}

}  // namespace
}  // namespace tarnwick
