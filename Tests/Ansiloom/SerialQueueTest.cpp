/*
 * Runs real threads against SerialQueue and PumpMainQueue to check order, delays, cancelling,
 * stopping and which thread counts as the queue's own. Many tests hold the queue with a Gate, pile
 * work up behind it and then open it, so the outcome does not depend on how fast the test thread
 * posts. An empty sync then serves as a barrier, since it returns once the ready work ahead of it
 * has run. Trace collects labels in the order in which the tasks ran.
 */
#include "Ansiloom/Host/MainQueue.h"
#include "Ansiloom/Host/SerialQueue.h"
#include "TestDoubles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace ansiloom;
using namespace std::chrono_literals;

namespace {

using ansiloom::testing::Trace;

// Holds a queue busy until opened, so work piles up behind it.
struct Gate {
    std::promise<void> opened;
    // A shared future can be copied, so each blocking task holds its own copy and does not refer
    // back to the Gate.
    std::shared_future<void> wait = opened.get_future().share();
    void block(SerialQueue& q) {
        q.async([w = wait] { w.wait(); });
    }
    // May be called once for each Gate: setting a promise a second time throws.
    void open() { opened.set_value(); }
};

}  // namespace

TEST(SerialQueue, RunsEachProducersWorkInSubmissionOrderOneAtATime) {
    SerialQueue q("order");
    constexpr int producers = 4, perProducer = 500;
    // Tasks append to these vectors without a lock, relying on the queue to run one task at a
    // time. Order is checked within each producer only, as the interleaving between producers is
    // left open.
    std::vector<std::vector<int>> seen(producers);
    std::atomic<int> running{0};
    std::atomic<bool> overlapped{false};
    std::vector<std::thread> threads;
    for (int p = 0; p < producers; ++p) {
        threads.emplace_back([&, p] {
            for (int i = 0; i < perProducer; ++i) {
                q.async([&, p, i] {
                    // fetch_add returns the value before the addition, so anything but 0 means
                    // another task was inside at that moment.
                    if (running.fetch_add(1) != 0) overlapped = true;
                    seen[p].push_back(i);
                    running.fetch_sub(1);
                });
            }
        });
    }
    // The joins come first so that all 2000 tasks are submitted before the empty sync queues up
    // behind them. Only then may the test thread read what they wrote.
    for (auto& t : threads) t.join();
    ASSERT_TRUE(q.sync([] {}));
    EXPECT_FALSE(overlapped.load());
    for (int p = 0; p < producers; ++p) {
        SCOPED_TRACE(p);
        ASSERT_EQ(seen[p].size(), static_cast<std::size_t>(perProducer));
        for (int i = 0; i < perProducer; ++i) ASSERT_EQ(seen[p][i], i);
    }
}

TEST(SerialQueue, DelayedWorkRunsByDueTimeAfterReadyWork) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, int>> posts;  // label, delay in ms (-1: async)
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        // Gaps are wide so that slow posting under sanitizers and load
        // cannot reorder the due times.
        {"due order, not submission order", {{"c", 600}, {"a", 200}, {"b", 400}}, {"a", "b", "c"}},
        {"ready work before delayed", {{"later", 30}, {"now", -1}}, {"now", "later"}},
        {"equal delays keep submission order", {{"x", 30}, {"y", 30}, {"z", 30}}, {"x", "y", "z"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SerialQueue q("delayed");
        Trace trace;
        Gate gate;
        gate.block(q);  // everything is queued before anything runs
        // The token from asyncAfter is dropped, yet the work is still expected to run: letting go
        // of a token does not cancel.
        for (const auto& [label, ms] : c.posts) {
            if (ms < 0)
                q.async([&trace, l = label] { trace.add(l); });
            else
                (void)q.asyncAfter(std::chrono::milliseconds(ms), [&trace, l = label] { trace.add(l); });
        }
        gate.open();
        // Polls until all the labels have arrived, giving up after about ten seconds (2000 rounds
        // of 5 ms), so that lost work fails the comparison instead of hanging the test.
        for (int i = 0; i < 2000 && trace.items().size() < c.expected.size(); ++i) std::this_thread::sleep_for(5ms);
        EXPECT_EQ(trace.items(), c.expected);
    }
}

TEST(SerialQueue, DelayedWorkWaitsForItsDelay) {
    SerialQueue q("delay");
    std::promise<std::chrono::steady_clock::time_point> ran;
    // Taken before posting, so time spent posting can lengthen the measured span but not shorten
    // it.
    const auto start = std::chrono::steady_clock::now();
    (void)q.asyncAfter(50ms, [&] { ran.set_value(std::chrono::steady_clock::now()); });
    EXPECT_GE(ran.get_future().get() - start, 50ms);
}

TEST(SerialQueue, CancelledWorkNeverRunsAndIsReleasedAtOnce) {
    SerialQueue q("cancel");
    auto owned = std::make_shared<int>(1);
    std::weak_ptr<int> watch = owned;
    std::atomic<bool> ran{false};
    CancelToken token = q.asyncAfter(40ms, [&ran, owned] { ran = true; });
    // From here on the task's captured copy is the last owner, and the weak pointer shows when the
    // queue lets go of it.
    owned.reset();
    EXPECT_FALSE(watch.expired());
    token.cancel();
    EXPECT_TRUE(watch.expired()) << "cancelling must release what the task captured";
    // Twice the delay, so the work would have come due by now had it not been cancelled.
    std::this_thread::sleep_for(80ms);
    ASSERT_TRUE(q.sync([] {}));
    EXPECT_FALSE(ran.load());

    // Cancelling after the work ran, or twice, or an empty token, is harmless.
    std::promise<void> done;
    CancelToken fired = q.asyncAfter(1ms, [&] { done.set_value(); });
    done.get_future().wait();
    fired.cancel();
    fired.cancel();
    CancelToken().cancel();
}

TEST(SerialQueue, SyncWaitsForTheTaskAndRunsInlineOnTheQueue) {
    SerialQueue q("sync");
    EXPECT_FALSE(q.isOnExecutor());
    int value = 0;
    bool innerOnExecutor = false;
    ASSERT_TRUE(q.sync([&] {
        EXPECT_TRUE(q.isOnExecutor());
        // Re-entering from the queue's own thread would deadlock if queued.
        EXPECT_TRUE(q.sync([&] {
            innerOnExecutor = q.isOnExecutor();
            value = 2;
        }));
        // The inner sync has to finish its task before it returns, so the new value is already
        // visible here.
        EXPECT_EQ(value, 2);
    }));
    EXPECT_TRUE(innerOnExecutor);

    // Another queue's thread is not this queue's executor.
    SerialQueue other("other");
    // Starts as true so that a task that never ran would fail the check below.
    bool seenFromOther = true;
    ASSERT_TRUE(other.sync([&] { seenFromOther = q.isOnExecutor(); }));
    EXPECT_FALSE(seenFromOther);
}

TEST(SerialQueue, StoppingDrainsReadyWorkOrDropsItAndRefusesNewWork) {
    struct Case {
        const char* name;
        SerialQueue::StopMode mode;
        bool readyRuns;
    };
    const Case cases[] = {{"drain", SerialQueue::StopMode::drain, true}, {"drop", SerialQueue::StopMode::drop, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Trace trace;
        auto delayedCapture = std::make_shared<int>(0);
        std::weak_ptr<int> delayedWatch = delayedCapture;
        {
            SerialQueue q("stop");
            Gate gate;
            gate.block(q);
            q.async([&] { trace.add("ready"); });
            (void)q.asyncAfter(10s, [&trace, delayedCapture] { trace.add("delayed"); });
            delayedCapture.reset();
            // The gate is still closed, so "ready" is waiting when the mode is applied: drain lets
            // it run and drop discards it. The call has to return while the first task is blocked,
            // because the gate is opened further down by this same thread.
            q.stop(c.mode);
            // Refusal is reported by the return value. The sync must come back at once too,
            // instead of waiting behind the closed gate.
            EXPECT_FALSE(q.async([&] { trace.add("late"); }));
            EXPECT_FALSE(q.sync([&] { trace.add("late sync"); }));
            gate.open();
        }  // destruction waits for the thread
        // The delayed task was due in ten seconds. Both modes discard it and release its capture,
        // and its label is missing from the expected trace even when draining.
        EXPECT_TRUE(delayedWatch.expired());
        EXPECT_EQ(trace.items(), c.readyRuns ? std::vector<std::string>{"ready"} : std::vector<std::string>{});
    }
}

TEST(SerialQueue, SyncWaitersAreReleasedWhenTheQueueStops) {
    struct Case {
        const char* name;
        SerialQueue::StopMode mode;
    };
    const Case cases[] = {{"drain", SerialQueue::StopMode::drain}, {"drop", SerialQueue::StopMode::drop}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Trace trace;
        std::thread waiter;
        // Stays at -1 until sync returns, which keeps "no answer yet" apart from a refusal (0) and
        // from a task that ran (1).
        std::atomic<int> syncResult{-1};
        {
            SerialQueue q("stop-sync");
            Gate gate;
            gate.block(q);
            waiter = std::thread([&] { syncResult = q.sync([&] { trace.add("sync"); }) ? 1 : 0; });
            std::this_thread::sleep_for(50ms);  // normally lets the waiter queue its task first
            q.stop(c.mode);
            gate.open();
        }
        waiter.join();  // a waiter left blocked would hang here
        // The sleep does not guarantee that the waiter got in before the stop. The check therefore
        // accepts either course when draining, and requires only that the result of sync agrees
        // with what ran.
        const bool ran = trace.items() == std::vector<std::string>{"sync"};
        EXPECT_EQ(syncResult.load(), ran ? 1 : 0);
        if (c.mode == SerialQueue::StopMode::drop) {
            EXPECT_FALSE(ran);
        }
    }
}

TEST(SerialQueue, MayBeDestroyedByItsOwnTask) {
    auto q = std::make_shared<SerialQueue>("self");
    std::promise<void> done;
    // The pointer is captured by reference. A copy inside the task would be a second owner, and
    // the reset would then not destroy the queue.
    q->async([&q, &done] {
        q.reset();  // the last owner lets go on the queue's own thread
        done.set_value();
    });
    // The time limit turns a queue that waits for its own thread into a failed check.
    EXPECT_EQ(done.get_future().wait_for(5s), std::future_status::ready);
}

TEST(SerialQueue, IfAliveSkipsWorkWhoseOwnerIsGone) {
    SerialQueue q("weak");
    struct Owner {
        int hits = 0;
    };
    auto alive = std::make_shared<Owner>();
    auto gone = std::make_shared<Owner>();
    std::weak_ptr<Owner> goneWatch = gone;
    Gate gate;
    // Holds both tasks back until one owner has been released; otherwise they could run while it
    // was still alive.
    gate.block(q);
    q.async(ifAlive(std::weak_ptr<Owner>(alive), [](Owner& o) { ++o.hits; }));
    q.async(ifAlive(goneWatch, [](Owner& o) { ++o.hits; }));
    gone.reset();  // queued work must not have kept it alive
    EXPECT_TRUE(goneWatch.expired());
    gate.open();
    ASSERT_TRUE(q.sync([] {}));
    EXPECT_EQ(alive->hits, 1);
}

TEST(PumpMainQueue, RunsPostedWorkOnThePumpingThreadInOrder) {
    PumpMainQueue main;
    EXPECT_TRUE(main.isMainThread());
    Trace trace;
    std::atomic<bool> workerSawMain{true};
    std::thread worker([&] {
        workerSawMain = main.isMainThread();
        // Posted before the other three but expected last, since its delay has not passed when
        // they are ready.
        main.postAfter(30ms, [&] { trace.add("delayed"); });
        for (int i = 0; i < 3; ++i) main.post([&, i] {
            EXPECT_TRUE(main.isMainThread());
            trace.add(std::to_string(i));
        });
    });
    // Joining before pumping means all four items are queued, so the pump only has to put them in
    // order.
    worker.join();
    EXPECT_FALSE(workerSawMain.load());
    EXPECT_TRUE(main.pumpUntil([&] { return trace.items().size() == 4; }, 5s));
    EXPECT_EQ(trace.items(), (std::vector<std::string>{"0", "1", "2", "delayed"}));
}

TEST(PumpMainQueue, PumpUntilTimesOutAndRunPendingLeavesFutureWork) {
    PumpMainQueue main;
    int ran = 0;
    main.postAfter(10s, [&] { ++ran; });
    main.post([&] {
        ++ran;
        main.post([&] { ++ran; });  // posted by running work: also runs now
    });
    main.runPending();
    // The posted task and the one it posted make 2. The work due in ten seconds stays behind, here
    // and after the short pump below.
    EXPECT_EQ(ran, 2);
    EXPECT_FALSE(main.pumpUntil([] { return false; }, 20ms));
    EXPECT_EQ(ran, 2);
}

TEST(MainQueue, InstalledQueueIsSharedProcessWide) {
    auto mine = std::make_shared<PumpMainQueue>();
    MainQueue::install(mine);
    EXPECT_EQ(MainQueue::shared(), mine);
    // Installing null makes shared() hand out a fallback, not null, and also keeps this test's
    // queue from staying installed for later tests.
    MainQueue::install(nullptr);
    auto fallback = MainQueue::shared();
    ASSERT_NE(fallback, nullptr);
    EXPECT_NE(fallback, mine);
    EXPECT_TRUE(fallback->isMainThread());
}

TEST(SerialQueue, TryRunHereLendsAnIdleQueueAndRefusesABusyOne) {
    SerialQueue q("lend");
    Trace trace;
    // Idle: the caller runs the task as the queue's; what it queues waits for it.
    q.sync([] {});
    bool ranHere = false;
    const auto caller = std::this_thread::get_id();
    // The queue's thread may still be leaving the task sync waited for.
    bool lent = false;
    for (const auto deadline = std::chrono::steady_clock::now() + 20s;
         !lent && std::chrono::steady_clock::now() < deadline;) {
        lent = q.tryRunHere([&] {
            // Two things must hold together: the task runs on the calling thread, and that thread
            // counts as the queue's executor for as long as the task lasts.
            ranHere = std::this_thread::get_id() == caller && q.isOnExecutor();
            // Queued before "lent" is recorded but expected after it: the queue's thread must not
            // start this while the queue is lent out.
            q.async([&] { trace.add(q.isOnExecutor() ? "queued meanwhile" : "queued meanwhile, off queue"); });
            trace.add("lent");
        });
        if (!lent) std::this_thread::yield();
    }
    ASSERT_TRUE(lent);
    EXPECT_TRUE(ranHere);
    EXPECT_FALSE(q.isOnExecutor());
    q.sync([] {});
    EXPECT_EQ(trace.items(), (std::vector<std::string>{"lent", "queued meanwhile"}));

    // Busy: a running task, or one ready to run, keeps the queue.
    Gate gate;
    gate.block(q);
    q.async([&] { trace.add("ready"); });
    bool ran = false;
    EXPECT_FALSE(q.tryRunHere([&] { ran = true; }));
    gate.open();
    q.sync([] {});
    // Checked after the barrier, so it also shows that a refused task was not kept to run later.
    EXPECT_FALSE(ran);
    EXPECT_EQ(trace.items().back(), "ready");
}
