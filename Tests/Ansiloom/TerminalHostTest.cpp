/*
 * Checks in what order, on which thread and under which lock a host runs submitted bytes,
 * controls, user operations, fences, timers and gestures. Callbacks note themselves in a Trace, a
 * Gate holds the parser at a chosen point, and the main thread pumps until a condition holds,
 * because an off-main host does its work elsewhere. Where just the scheduling matters, bytesRunner
 * stands in for the parser and no terminal is needed; timers, resizes and nested locking use a
 * HostedTerminal. MainThreadScope comes before the hosts in a test, so it outlives them.
 */
#include "Ansiloom/Host/TerminalHost.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "HostTestSupport.h"

using namespace ansiloom;
using namespace ansiloom::testing;
using Mode = TerminalHost::Mode;

namespace {

// A host without a terminal whose bytes runner records slice sizes.
struct SliceRecorder {
    std::shared_ptr<TerminalHost> host;
    Trace trace;
    SliceRecorder(Mode mode, std::shared_ptr<ParseAdmission> admission) {
        host = TerminalHost::create({mode, nullptr, std::move(admission)});
        // The runner captures this, so a recorder has to stay at its address while the host lives;
        // tests that need several keep them behind unique_ptr. Returning the full size reports the
        // whole slice as consumed.
        host->bytesRunner = [this](std::span<const std::uint8_t> s) {
            trace.add("slice " + std::to_string(s.size()));
            return s.size();
        };
    }
};

}  // namespace

// A set environment value beats the setting: "1" with false gives offMain, and "true" with true
// still gives inlineMain. A null value lets the setting decide, and with neither present the
// result is offMain.
TEST(TerminalHostMode, ParserThreadSwitch) {
    const struct {
        const char* env;
        std::optional<bool> setting;
        Mode expected;
    } cases[] = {
        {"1", false, Mode::offMain},       {"0", true, Mode::inlineMain},  {"true", true, Mode::inlineMain},
        {"", true, Mode::inlineMain},      {nullptr, false, Mode::inlineMain}, {nullptr, true, Mode::offMain},
        {nullptr, std::nullopt, Mode::offMain},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.env ? c.env : "(unset)");
        EXPECT_EQ(TerminalHost::decideMode(c.env, c.setting), c.expected);
    }
}

// Each side is multiplied by the scale and then rounded: 16.2 * 2 = 32.4 gives 32. The second
// case, 14.5 and 32.5, tells the rounding apart from half-to-even, which would give 14 and 32. A
// zero side yields no size at all rather than a size of zero.
TEST(TerminalHostUICache, CellSizeInDevicePixels) {
    const struct {
        double w, h, scale;
        std::optional<PixelSize> expected;
    } cases[] = {
        {7.5, 16.2, 2, PixelSize{15, 32}},
        {7.25, 16.25, 2, PixelSize{15, 33}},  // halves round away from zero
        {0, 16, 2, std::nullopt},
        {8, 0, 1, std::nullopt},
        {8, 16, 1, PixelSize{8, 16}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        EXPECT_EQ((UICacheSnapshot{c.w, c.h, c.scale, true}.cellSizePx()), c.expected);
    }
}

TEST(TerminalHostLock, ReentrantForTheHolderAndRecordsTheOwner) {
    HostLock lock;
    EXPECT_EQ(lock.owner(), 0u);
    std::uint64_t seenInside = 0, seenNested = 0;
    bool otherThreadSawHeld = false;
    // The owner is 0 while the lock is free and the holder's thread identity while it is held.
    // Nested entry by the holder must leave that identity in place.
    lock.lockedRun([&] {
        seenInside = lock.owner();
        lock.lockedRun([&] { seenNested = lock.owner(); });
        lock.executorEntry([&] {});  // runs in place rather than deadlocking
        // Runs after both nested entries have ended, so it also shows that leaving them did not
        // release the outer hold. The thread only looks at the owner: taking the lock here would
        // deadlock, since the holder is waiting in join.
        std::thread([&] { otherThreadSawHeld = !lock.heldByCurrentThread() && lock.owner() != 0; }).join();
    });
    EXPECT_EQ(seenInside, currentThreadIdentity());
    EXPECT_EQ(seenNested, currentThreadIdentity());
    EXPECT_TRUE(otherThreadSawHeld);
    EXPECT_EQ(lock.owner(), 0u);
}

TEST(TerminalHostSlices, BytesAreParsedInBoundedSlices) {
    MainThreadScope mainThread;
    // 40000 splits into 16384 + 16384 + 7232. An exact multiple leaves no empty slice at the end,
    // while empty input still goes through the runner once, and its completion is still called.
    const struct {
        std::size_t size;
        std::vector<std::string> slices;
    } cases[] = {
        {40000, {"slice 16384", "slice 16384", "slice 7232", "done"}},
        {16384, {"slice 16384", "done"}},
        {0, {"slice 0", "done"}},
    };
    for (Mode mode : {Mode::offMain, Mode::inlineMain}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(modeName(mode)) + " " + std::to_string(c.size));
            SliceRecorder r(mode, std::make_shared<ParseAdmission>(8));
            std::atomic<bool> mainAfter{false};
            r.host->submitBytes(
                std::vector<std::uint8_t>(c.size, 'x'), [&] { r.trace.add("done"); }, [&] { mainAfter = true; });
            // The main-thread callback comes after the completion, so once it has run the trace is
            // final and can be compared.
            ASSERT_TRUE(mainThread.pumpUntil([&] { return mainAfter.load(); }));
            EXPECT_EQ(r.trace.items(), c.slices);
            // The executor marks the operation done after handing the main
            // thread its epilogue, so idleness may follow a moment later.
            EXPECT_TRUE(mainThread.pumpUntil([&] { return r.host->inputStream().isIdle(); }));
        }
    }
}

TEST(TerminalHostOrdering, UserOperationRunsBetweenSlicesOfEarlierBytes) {
    MainThreadScope mainThread;
    SliceRecorder r(Mode::offMain, std::make_shared<ParseAdmission>(8));
    Gate firstSliceMayEnd;
    std::atomic<bool> firstSliceStarted{false};
    r.host->bytesRunner = [&](std::span<const std::uint8_t> s) {
        // The exchange returns false just once, so the first slice waits at the gate and the later
        // ones run through.
        if (!firstSliceStarted.exchange(true)) firstSliceMayEnd.wait();
        r.trace.add("slice " + std::to_string(s.size()));
        return s.size();
    };
    r.host->submitBytes(std::vector<std::uint8_t>(40000, 'x'), [&] { r.trace.add("done"); });
    // The control and the user operation must be queued while slice one of three is still running;
    // submitted earlier, they would not show which of them overtakes the remaining bytes.
    ASSERT_TRUE(mainThread.pumpUntil([&] { return firstSliceStarted.load(); }));
    r.host->submitOrdered([&] { r.trace.add("control"); });
    r.host->submitUser([&] { r.trace.add("user"); });
    firstSliceMayEnd.open();
    // Six entries: three slices, their completion, the control and the user operation. The user
    // operation gets in after the slice in progress, while the control waits for the completion of
    // the bytes before it.
    ASSERT_TRUE(mainThread.pumpUntil([&] { return r.trace.size() == 6; }));
    EXPECT_EQ(r.trace.items(),
              (std::vector<std::string>{"slice 16384", "user", "slice 16384", "slice 7232", "done", "control"}));
}

TEST(TerminalHostOrdering, ControlStartsAfterEarlierBytesAndHoldsBackLaterBytes) {
    MainThreadScope mainThread;
    for (Mode mode : {Mode::offMain, Mode::inlineMain}) {
        SCOPED_TRACE(modeName(mode));
        SliceRecorder r(mode, std::make_shared<ParseAdmission>(8));
        // 20000 bytes take two slices, 16384 and 3616. The control has to wait for both and for "A
        // done", and it runs with the state lock held.
        r.host->submitBytes(std::vector<std::uint8_t>(20000, 'a'), [&] { r.trace.add("A done"); });
        r.host->submitOrdered([&] {
            r.trace.add(r.host->stateLock().heldByCurrentThread() ? "control locked" : "control unlocked");
        });
        r.host->submitBytes(std::vector<std::uint8_t>(10, 'b'), [&] { r.trace.add("B done"); });
        ASSERT_TRUE(mainThread.pumpUntil([&] { return r.trace.size() == 6; }));
        EXPECT_EQ(r.trace.items(), (std::vector<std::string>{"slice 16384", "slice 3616", "A done", "control locked",
                                                             "slice 10", "B done"}));
        // Three submissions were made, bytes, control and bytes, so the stream must be complete
        // through number 3.
        EXPECT_EQ(r.host->inputStream().completedThrough(), 3u);
    }
}

TEST(TerminalHostOrdering, TwoFencesBothRunWhenTheFirstPasses) {
    MainThreadScope mainThread;
    SliceRecorder r(Mode::offMain, std::make_shared<ParseAdmission>(8));
    Gate aMayEnd, bMayEnd;
    // The first byte picks the gate, which lets the test finish a while b stays blocked in the
    // parser.
    r.host->bytesRunner = [&](std::span<const std::uint8_t> s) {
        (s[0] == 'a' ? aMayEnd : bMayEnd).wait();
        r.trace.add(std::string("parsed ") + char(s[0]));
        return s.size();
    };
    r.host->submitBytes(bytesOf("a"));
    r.host->submitReplayEndFence([&] { r.trace.add("fence 1"); });
    r.host->submitBytes(bytesOf("b"));
    // The label depends on the thread, so a callback run off the main thread would fail the
    // comparison below.
    r.host->submitReplayEndFence([&] { r.trace.add(mainThread.main->isMainThread() ? "fence 2" : "fence 2 off main"); });
    aMayEnd.open();
    // The first fence runs both callbacks while b is still parsing.
    ASSERT_TRUE(mainThread.pumpUntil([&] { return r.trace.size() == 3; }));
    EXPECT_EQ(r.trace.items(), (std::vector<std::string>{"parsed a", "fence 1", "fence 2"}));
    bMayEnd.open();
    // Two byte submissions and two fences make four. Running what is still pending afterwards
    // shows that the second fence, on passing, does not call its callback again.
    ASSERT_TRUE(mainThread.pumpUntil([&] { return r.host->inputStream().completedThrough() == 4; }));
    mainThread.main->runPending();
    EXPECT_EQ(r.trace.items(), (std::vector<std::string>{"parsed a", "fence 1", "fence 2", "parsed b"}));
}

TEST(TerminalHostOrdering, ClosedStreamStillCompletesCallersWork) {
    MainThreadScope mainThread;
    for (Mode mode : {Mode::offMain, Mode::inlineMain}) {
        SCOPED_TRACE(modeName(mode));
        SliceRecorder r(mode, std::make_shared<ParseAdmission>(8));
        // Closing comes before the submissions. The byte callbacks and the fence still run,
        // because callers depend on them, but "user" and "finish" are missing from both expected
        // lists: those operations are dropped.
        r.host->inputStream().close();
        r.host->submitBytes(bytesOf("x"), [&] { r.trace.add("onDone"); }, [&] { r.trace.add("onMainAfter"); });
        r.host->submitReplayEndFence([&] { r.trace.add("fence"); });
        r.host->submitUser([&] { r.trace.add("user"); });
        r.host->finishSelectionGesture(r.host->beginSelectionGesture(), [&] { r.trace.add("finish"); });
        mainThread.main->runPending();
        // No slice was parsed; the completion ran at once (an off-main host
        // still posts onMainAfter), the fence's callback directly on the main thread.
        EXPECT_EQ(r.trace.items(), mode == Mode::offMain
                                       ? (std::vector<std::string>{"onDone", "fence", "onMainAfter"})
                                       : (std::vector<std::string>{"onDone", "onMainAfter", "fence"}));
    }
}

TEST(TerminalHostTimers, CancellationTiming) {
    MainThreadScope mainThread;
    struct Case {
        const char* name;
        bool cancelInSameSlice;
        bool cancelInLaterSlice;
        bool fires;
    };
    const Case cases[] = {
        {"armed and left alone fires", false, false, true},
        {"cancelled in a later slice never fires", false, true, false},
        // A stale synchronized-output timeout must not end a later frame.
        {"requested and cancelled in one slice never fires", true, false, false},
    };
    for (Mode mode : {Mode::offMain, Mode::inlineMain}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(modeName(mode)) + ": " + c.name);
            HostedTerminal h({mode, nullptr, std::make_shared<ParseAdmission>(8)});
            Trace fired;
            std::uint64_t token = 0;
            h.host->submitUser([&] {
                // The hook is armed inside a user operation, so scheduling happens in a slice, as
                // it would during parsing. The token is written there and read by the cancelling
                // operation queued behind it.
                token = h.terminal->scheduleHook(0.05, [&] {
                    fired.add(h.host->stateLock().heldByCurrentThread() ? "fired locked" : "fired unlocked");
                });
                if (c.cancelInSameSlice) h.terminal->cancelScheduleHook(token);
            });
            if (c.cancelInLaterSlice) h.host->submitUser([&] { h.terminal->cancelScheduleHook(token); });
            // A later, longer timer: once it has fired, the first would have too.
            std::atomic<bool> sentinel{false};
            // The sentinel is armed last and for three times as long, 0.15 against 0.05 seconds.
            // Waiting for it turns "never fires" into something that can be checked, and keeps the
            // captured locals alive past the first timer's due time.
            h.host->submitUser([&] { h.terminal->scheduleHook(0.15, [&] { sentinel = true; }); });
            ASSERT_TRUE(mainThread.pumpUntil([&] { return sentinel.load(); }));
            // A timer that does fire must run with the state lock held, in both modes.
            EXPECT_EQ(fired.items(), c.fires ? std::vector<std::string>{"fired locked"} : std::vector<std::string>{});
        }
    }
}

TEST(TerminalHostTimers, FiredTimerIsFollowedBySliceEpilogue) {
    MainThreadScope mainThread;
    HostedTerminal h({Mode::offMain, nullptr, std::make_shared<ParseAdmission>(8)});
    std::atomic<bool> fired{false};
    std::atomic<std::uint64_t> seqAtFire{0};
    h.host->submitUser([&] {
        h.terminal->scheduleHook(0.01, [&] {
            // The sequence is stored before the flag. The pump tests the flag first, so the other
            // order could compare against the initial 0 and pass without any new damage.
            seqAtFire = h.host->renderDamage().seq.load();
            fired = true;
        });
    });
    // A sequence above the one seen inside the hook means damage was published after the hook ran.
    ASSERT_TRUE(mainThread.pumpUntil([&] { return fired && h.host->renderDamage().seq.load() > seqAtFire; }));
}

TEST(TerminalHostResize, StoresMetricsAndRaisesRevisionsInOrder) {
    MainThreadScope mainThread;
    for (Mode mode : {Mode::offMain, Mode::inlineMain}) {
        SCOPED_TRACE(modeName(mode));
        HostedTerminal h({mode, nullptr, std::make_shared<ParseAdmission>(8)});
        std::atomic<bool> parsed{false};
        Trace order;
        h.host->submitBytes(bytesOf("hello"), [&] { order.add("bytes"); });
        h.host->submitResize({7.5, 16.2, 2, false}, [&] {
            // The new metrics must already be in the UI cache when the mutation runs, since a
            // mutation may compute with the cell size.
            order.add(h.host->uiCache().cellWidth == 7.5 ? "mutation sees metrics" : "mutation early");
        });
        h.host->submitUser([&] { parsed = true; });
        ASSERT_TRUE(mainThread.pumpUntil([&] { return h.host->inputStream().completedThrough() == 3; }));
        EXPECT_EQ(order.items(), (std::vector<std::string>{"bytes", "mutation sees metrics"}));
        // The revisions are read under the state lock. One resize has raised each of them to 2 and
        // requested one full redraw.
        h.host->withTerminalState([&] {
            EXPECT_EQ(h.host->geometryRevision(), 2u);
            EXPECT_EQ(h.host->styleRevision(), 2u);
        });
        EXPECT_EQ(h.host->renderDamage().forceFull.load(), 1u);
        // 7.5 * 2 = 15 and 16.2 * 2 = 32.4, rounded to 32.
        EXPECT_EQ(h.host->uiCache().cellSizePx(), (PixelSize{15, 32}));
        EXPECT_FALSE(h.host->uiCache().processTrusted);
    }
}

TEST(TerminalHostGestures, DragStepsCoalesceToTheNewestOfTheCurrentGesture) {
    MainThreadScope mainThread;
    SliceRecorder r(Mode::offMain, std::make_shared<ParseAdmission>(8));
    Gate busy;
    r.host->bytesRunner = [&](std::span<const std::uint8_t> s) {
        // Holding the executor here lets the drag steps pile up before any can run; on an idle
        // executor each might run by itself and nothing would be merged.
        busy.wait();
        return s.size();
    };
    r.host->submitBytes(bytesOf("x"));
    // Beginning the second gesture makes the first one stale, so the step submitted under the old
    // number is discarded.
    const auto old = r.host->beginSelectionGesture();
    const auto gesture = r.host->beginSelectionGesture();
    r.host->submitSelectionDrag(old, [&] { r.trace.add("old gesture"); });
    // The index is captured by value because the step runs after the loop has moved on. Of steps 1
    // to 3 just the newest survives.
    for (int i = 1; i <= 3; ++i) r.host->submitSelectionDrag(gesture, [&, i] { r.trace.add("drag " + std::to_string(i)); });
    std::atomic<bool> flushed{false};
    busy.open();
    // Queued behind the drag steps, so when it has run, any step that was going to run has done
    // so.
    r.host->submitUser([&] { flushed = true; });
    ASSERT_TRUE(mainThread.pumpUntil([&] { return flushed.load(); }));
    EXPECT_EQ(r.trace.items(), (std::vector<std::string>{"drag 3"}));
}

TEST(TerminalHostGestures, FinishRunsPendingDragThenFinalActionInOneOperation) {
    MainThreadScope mainThread;
    for (Mode mode : {Mode::offMain, Mode::inlineMain}) {
        SCOPED_TRACE(modeName(mode));
        SliceRecorder r(mode, std::make_shared<ParseAdmission>(8));
        const auto gesture = r.host->beginSelectionGesture();
        Gate busy;
        std::thread opener;
        if (mode == Mode::offMain) {
            // The executor stays busy until the finish is queued. The first
            // drag step then posts a newer one, whose operation comes after
            // the finish: only the finish taking the pending step runs it
            // before the final action.
            r.host->submitUser([&] { busy.wait(); });
            r.host->submitSelectionDrag(gesture, [&] {
                r.trace.add("drag");
                r.host->submitSelectionDrag(gesture, [&] { r.trace.add("newer drag"); });
            });
            // The finish below blocks this thread while it waits, so another thread has to open
            // the gate. The delay gives the finish time to be queued first.
            opener = std::thread([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                busy.open();
            });
        }
        r.host->finishSelectionGesture(gesture, [&] { r.trace.add("final"); });
        if (opener.joinable()) opener.join();
        if (mode == Mode::offMain) {
            // The finish may give up waiting before its operation has run, so the trace is pumped
            // for instead of being read at once.
            ASSERT_TRUE(mainThread.pumpUntil([&] { return r.trace.size() >= 3; }));
            EXPECT_EQ(r.trace.items(), (std::vector<std::string>{"drag", "newer drag", "final"}));
        } else {
            // Inline, the finish has done its work by the time it returns, so no pumping is
            // needed.
            EXPECT_EQ(r.trace.items(), (std::vector<std::string>{"final"}));
        }
    }
}

TEST(TerminalHostGestures, FinishStopsWaitingForABusyParser) {
    MainThreadScope mainThread;
    SliceRecorder r(Mode::offMain, std::make_shared<ParseAdmission>(8));
    Gate busy;
    // The gate opens only after the finish has returned, so a finish that waited without limit
    // would hang the test here.
    r.host->submitUser([&] { busy.wait(); });
    const auto gesture = r.host->beginSelectionGesture();
    // Returns although the executor stays blocked until the gate opens below.
    r.host->finishSelectionGesture(gesture, [&] { r.trace.add("final"); });
    // Giving up must not run the final action on the calling thread. It stays queued and runs once
    // the executor is free, as the pump below shows.
    EXPECT_EQ(r.trace.size(), 0u);
    busy.open();
    ASSERT_TRUE(mainThread.pumpUntil([&] { return r.trace.size() == 1; }));
}

// Submitting a control or user operation while holding the lock in inline
// mode used to take the lock a second time on the same thread.
TEST(TerminalHostInline, WorkSubmittedWhileHoldingTheLockRunsInPlace) {
    MainThreadScope mainThread;
    HostedTerminal h({Mode::inlineMain, nullptr, std::make_shared<ParseAdmission>(8)});
    Trace trace;
    // Each submission must complete before the next line, so the trace follows the order of the
    // calls. "still held" shows that none of the nested runs released the outer hold, and the
    // owner of 0 afterwards that the releases balance.
    h.host->withTerminalState([&] {
        h.host->submitUser([&] { trace.add("user"); });
        h.host->submitResize({8, 16, 1, true}, [&] { trace.add("resize"); });
        h.host->finishSelectionGesture(h.host->beginSelectionGesture(), [&] { trace.add("finish"); });
        h.host->submitSelectionDrag(h.host->beginSelectionGesture(), [&] { trace.add("drag"); });
        trace.add(h.host->stateLock().heldByCurrentThread() ? "still held" : "lost");
    });
    EXPECT_EQ(trace.items(), (std::vector<std::string>{"user", "resize", "finish", "drag", "still held"}));
    EXPECT_EQ(h.host->stateLock().owner(), 0u);
}

TEST(TerminalHostAdmission, EightProcessorsLetFourOfFiveHostsParseAtOnce) {
    MainThreadScope mainThread;
    auto admission = std::make_shared<ParseAdmission>(8);
    constexpr int hostCount = 5;
    std::atomic<int> running{0}, mostAtOnce{0}, finished{0};
    std::vector<std::unique_ptr<Gate>> gates;
    std::vector<std::unique_ptr<SliceRecorder>> hosts;
    // Sized up front because atomics can be neither moved nor copied, so this vector could not
    // grow in the loop.
    std::vector<std::atomic<bool>> started(hostCount);
    for (int i = 0; i < hostCount; ++i) {
        gates.push_back(std::make_unique<Gate>());
        hosts.push_back(std::make_unique<SliceRecorder>(Mode::offMain, admission));
        hosts.back()->host->bytesRunner = [&, i](std::span<const std::uint8_t> s) {
            // Set before the count is raised: once the test has seen four running, the scan for
            // the host that has not started finds four flags set.
            started[static_cast<std::size_t>(i)] = true;
            const int now = ++running;
            int seen = mostAtOnce.load();
            // Raises the maximum without a lock. A failed exchange reloads seen: if now is 3 and
            // another thread has just stored 4, the loop ends and 4 stays.
            while (now > seen && !mostAtOnce.compare_exchange_weak(seen, now)) {
            }
            gates[static_cast<std::size_t>(i)]->wait();
            --running;
            return s.size();
        };
    }
    for (auto& h : hosts) h->host->submitBytes(bytesOf("x"), [&] { ++finished; });
    // Both conditions are needed: four hosts hold the slots, and the fifth has already asked for
    // one and is queued.
    ASSERT_TRUE(mainThread.pumpUntil([&] { return running.load() == 4 && admission->waiting() == 1; }));
    int waitingHost = -1;
    for (int i = 0; i < hostCount; ++i)
        if (!started[static_cast<std::size_t>(i)]) waitingHost = i;
    ASSERT_NE(waitingHost, -1);
    // Any slot given back goes to the waiting host.
    const int firstToEnd = waitingHost == 0 ? 1 : 0;
    // Just one gate opens, so a single slot comes free while three hosts keep theirs. If the
    // waiting host then starts, it got that slot.
    gates[static_cast<std::size_t>(firstToEnd)]->open();
    ASSERT_TRUE(mainThread.pumpUntil([&] { return started[static_cast<std::size_t>(waitingHost)].load(); }));
    for (int i = 0; i < hostCount; ++i)
        if (i != firstToEnd) gates[static_cast<std::size_t>(i)]->open();
    ASSERT_TRUE(mainThread.pumpUntil([&] { return finished.load() == hostCount; }));
    // The fifth host started only after another had ended, so the peak stays at 4, and in the end
    // the four slots are available again.
    EXPECT_EQ(mostAtOnce.load(), 4);
    EXPECT_EQ(admission->available(), 4);
}

TEST(TerminalHostLifetime, QueuedWorkOfAGoneHostDoesNothingAndReturnsItsSlot) {
    MainThreadScope mainThread;
    auto admission = std::make_shared<ParseAdmission>(4);  // two slots
    Gate busy;
    std::atomic<int> ran{0};
    auto blocker = std::make_unique<SliceRecorder>(Mode::offMain, admission);
    // This host and the one called other share a gate and between them occupy both slots.
    blocker->host->bytesRunner = [&](std::span<const std::uint8_t> s) {
        busy.wait();
        return s.size();
    };
    auto doomed = std::make_unique<SliceRecorder>(Mode::offMain, admission);
    doomed->host->bytesRunner = [&](std::span<const std::uint8_t> s) {
        ++ran;
        return s.size();
    };
    auto other = std::make_unique<SliceRecorder>(Mode::offMain, admission);
    std::atomic<bool> otherDone{false};
    other->host->bytesRunner = [&](std::span<const std::uint8_t> s) {
        busy.wait();
        return s.size();
    };

    blocker->host->submitBytes(bytesOf("x"));
    other->host->submitBytes(bytesOf("x"), [&] { otherDone = true; });
    // Both slots have to be taken before the doomed host submits; otherwise it could get one
    // itself and parse.
    ASSERT_TRUE(mainThread.pumpUntil([&] { return admission->available() == 0; }));
    doomed->host->submitBytes(bytesOf("x"));  // waits for a slot
    ASSERT_EQ(admission->waiting(), 1);
    // The host goes away while its request is still in the admission queue. When the gate opens, a
    // slot may be offered to that request, which must pass it on without running the bytes.
    doomed.reset();
    busy.open();
    // Two available slots show that the abandoned request kept none, and the count of 0 that its
    // runner was not called.
    ASSERT_TRUE(mainThread.pumpUntil([&] { return otherDone.load() && admission->available() == 2; }));
    EXPECT_EQ(ran.load(), 0);
}

// An echo parsed by the submitting thread in the idle parser's place keeps
// its place in the stream: nothing overtakes it, it overtakes nothing, and
// each byte is parsed once.
TEST(TerminalHostEcho, ParsedHereOnlyWhenTheParserIsIdleAndAlwaysInOrder) {
    MainThreadScope mainThread;
    SliceRecorder r(Mode::offMain, std::make_shared<ParseAdmission>(8));
    const auto caller = std::this_thread::get_id();
    r.host->bytesRunner = [&](std::span<const std::uint8_t> s) {
        // Tells parsing on the submitting thread from parsing on the parser's own. Even in the
        // first case the executor must regard the code as running on it, or the entry gets the
        // "outside" suffix and the comparison fails.
        const bool here = std::this_thread::get_id() == caller;
        r.trace.add(std::string(s.begin(), s.begin() + std::min<std::size_t>(s.size(), 8)) + (here ? " here" : "") +
                    (r.host->executor().isOnExecutor() ? "" : " outside the executor"));
        return s.size();
    };
    auto idle = [&] { return mainThread.pumpUntil([&] { return r.host->inputStream().isIdle(); }); };
    auto bytes = [](std::string_view s) {
        return std::make_shared<const std::vector<std::uint8_t>>(s.begin(), s.end());
    };

    // A busy parser: the echo waits for the bytes before it.
    Gate gate;
    // This operation keeps the parser busy, so the echo cannot be parsed by the caller and has to
    // queue behind "earlier".
    r.host->submitUser([&] {
        gate.wait();
        r.trace.add("user");
    });
    r.host->submitBytes(bytes("earlier"));
    r.host->submitEcho(bytes("echo1"));
    gate.open();
    ASSERT_TRUE(mainThread.pumpUntil([&] { return r.trace.size() == 3; }));
    ASSERT_TRUE(idle());
    EXPECT_EQ(r.trace.items(), (std::vector<std::string>{"user", "earlier", "echo1"}));

    // An idle parser: the echo is parsed before submitEcho returns (the
    // parser's thread may still be leaving its last task: then it parses).
    int tries = 0;
    // An idle stream does not yet mean an idle thread, so the echo is retried for up to 20 seconds
    // until one is parsed here. The break skips the increment, so tries counts the echoes the
    // parser took.
    for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
         std::chrono::steady_clock::now() < deadline; ++tries) {
        r.host->submitEcho(bytes("echo" + std::to_string(2 + tries)));
        ASSERT_TRUE(idle());
        const std::string last = r.trace.items().back();
        if (last.size() > 5 && last.compare(last.size() - 5, 5, " here") == 0) break;
    }
    ASSERT_TRUE(idle());
    auto items = r.trace.items();
    // Three entries from the busy part, one per failed try and the final one. With tries = 2 the
    // trace ends in echo2, echo3 and "echo4 here", 6 entries in all. If the deadline passes
    // without a success, one entry is missing and this fails.
    ASSERT_EQ(items.size(), static_cast<std::size_t>(4 + tries));
    for (int i = 0; i < tries; ++i) EXPECT_EQ(items[3 + i], "echo" + std::to_string(2 + i));
    EXPECT_EQ(items.back(), "echo" + std::to_string(2 + tries) + " here");

    // Work the echo's parse queues runs after it, on the parser.
    r.trace.clear();
    r.host->bytesRunner = [&](std::span<const std::uint8_t> s) {
        r.trace.add(std::string(s.begin(), s.end()));
        // The length tells "echoN", 5 bytes, from "later!", 6 bytes, so just the echo's parse
        // queues a user operation.
        if (s.size() == 5) r.host->submitUser([&] { r.trace.add("user"); });
        return s.size();
    };
    r.host->submitEcho(bytes("echoN"));
    r.host->submitBytes(bytes("later!"));
    ASSERT_TRUE(mainThread.pumpUntil([&] { return r.trace.size() == 3; }));
    ASSERT_TRUE(idle());
    EXPECT_EQ(r.trace.items(), (std::vector<std::string>{"echoN", "user", "later!"}));

    // More than an echo is the parser's.
    r.trace.clear();
    r.host->bytesRunner = [&](std::span<const std::uint8_t> s) {
        r.trace.add(std::this_thread::get_id() == caller ? "here" : "parser");
        return s.size();
    };
    // The parser is idle at this point, so the size alone decides: one byte over the limit already
    // goes to the parser's thread.
    r.host->submitEcho(std::make_shared<const std::vector<std::uint8_t>>(TerminalHost::echoBytesLimit + 1, 'x'));
    ASSERT_TRUE(mainThread.pumpUntil([&] { return r.trace.size() == 1; }));
    EXPECT_EQ(r.trace.items(), (std::vector<std::string>{"parser"}));
    ASSERT_TRUE(idle());
}
