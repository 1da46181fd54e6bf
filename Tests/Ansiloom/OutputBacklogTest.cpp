/*
 * Checks how output bytes are queued, cut into batches and timed, and how much time draining them
 * may take. Reads go in through append, which also says whether reading may go on, and leave in
 * order through takeBatch; consumed separately lowers the pending count that pauses and resumes
 * reading. deliveryWait weighs the undelivered bytes against the time since the last delivery. The
 * drain budget is a separate object that carries its balance from one call to the next, so its
 * steps depend on their order.
 */
#include "Ansiloom/Host/OutputBacklog.h"
#include "Ansiloom/Host/OutputDrainBudget.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <vector>

using ansiloom::OutputBacklog;
using ansiloom::OutputDrainBudget;

namespace {
// The parentheses matter: they ask for n copies of fill, where braces would be read as a list of
// two elements.
std::vector<std::uint8_t> bytesOf(std::size_t n, std::uint8_t fill) { return std::vector<std::uint8_t>(n, fill); }
}  // namespace

TEST(OutputBacklog, JoinsSmallReadsAndDeliversFewLargeSlices) {
    struct Case {
        const char* name;
        std::vector<std::size_t> reads;
        std::vector<std::size_t> entries;
        std::vector<std::size_t> slices;
    };
    // Small reads join until the next would make the entry too large: sixteen of 4000 give 64000,
    // and the last eight give 32000. A batch then takes whole entries until it holds at least
    // 131072 bytes, so two of 60000 (120000) are not enough and the third makes 180000. A read of
    // 70000 shares neither an entry nor a batch, even with 100 bytes on either side.
    const std::vector<Case> cases = {
        {"forty small reads", std::vector<std::size_t>(40, 4000), {64000, 64000, 32000}, {160000}},
        {"large reads travel alone", {70000, 70000}, {70000, 70000}, {70000, 70000}},
        {"a large read splits small ones", {100, 70000, 100}, {100, 70000, 100}, {100, 70000, 100}},
        {"a batch closes only after reaching 128 KiB", {60000, 60000, 60000}, {60000, 60000, 60000}, {180000}},
        {"batches close at 128 KiB", std::vector<std::size_t>(6, 60000), std::vector<std::size_t>(6, 60000),
         {180000, 180000}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OutputBacklog backlog;
        std::vector<std::uint8_t> expected;
        for (std::size_t i = 0; i < c.reads.size(); ++i) {
            // Each read is filled with its own index, so bytes delivered out of order fail the
            // comparison and not just lost ones.
            auto read = bytesOf(c.reads[i], static_cast<std::uint8_t>(i));
            expected.insert(expected.end(), read.begin(), read.end());
            EXPECT_TRUE(backlog.append(read, true));
        }
        // Has to be read before the loop below, since taking batches empties this list.
        EXPECT_EQ(backlog.undeliveredSizes(), c.entries);
        std::vector<std::size_t> slices;
        std::vector<std::uint8_t> delivered;
        while (auto batch = backlog.takeBatch()) {
            slices.push_back(batch->size());
            delivered.insert(delivered.end(), batch->begin(), batch->end());
        }
        EXPECT_EQ(slices, c.slices);
        EXPECT_EQ(delivered, expected);
        EXPECT_FALSE(backlog.hasUndelivered());
    }
}

TEST(OutputBacklog, KeepsOrderAcrossCompactionAndAppendsAfterDelivery) {
    OutputBacklog backlog;
    std::vector<std::uint8_t> expected, delivered;
    // Deliver in rounds, appending between them, past several compactions.
    for (int round = 0; round < 5; ++round) {
        for (int i = 0; i < 20; ++i) {
            // The fill runs from 0 to 99 over the five rounds, so it fits a byte and no two reads
            // look alike.
            auto read = bytesOf(70000, static_cast<std::uint8_t>(round * 20 + i));
            expected.insert(expected.end(), read.begin(), read.end());
            // Nothing is acknowledged in this test. Passing false for the ended flag keeps append
            // from pausing, so it returns true however much is pending.
            ASSERT_TRUE(backlog.append(read, false));
        }
        // Reads of 70000 travel alone, so fifteen batches are fifteen reads. Each round leaves
        // five more behind, and the loop after the rounds drains the last 25.
        for (int i = 0; i < 15; ++i) {
            auto batch = backlog.takeBatch();
            ASSERT_TRUE(batch);
            delivered.insert(delivered.end(), batch->begin(), batch->end());
        }
    }
    while (auto batch = backlog.takeBatch()) delivered.insert(delivered.end(), batch->begin(), batch->end());
    EXPECT_EQ(delivered, expected);
    // A read after everything was delivered starts a new entry, never joins a delivered one.
    backlog.reset();
    ASSERT_TRUE(backlog.append(bytesOf(10, 1), false));
    EXPECT_EQ(backlog.undeliveredSizes(), std::vector<std::size_t>{10});
}

TEST(OutputBacklog, PausesAtTheHighMarkAndResumesAtTheLowMark) {
    constexpr auto high = OutputBacklog::highWaterBytes;
    constexpr auto low = OutputBacklog::lowWaterBytes;
    struct Case {
        const char* name;
        std::int64_t pending;        // reached by one read
        bool readEnded;
        bool paused;                 // after the read
        std::int64_t acknowledged;   // then
        bool resumes;
    };
    // The bounds are inclusive on both sides. Exactly high pauses; acknowledging high - low - 1
    // leaves low + 1 and stays paused, while one byte more leaves exactly low and resumes.
    const Case cases[] = {
        {"below the high mark", high - 1, true, false, 0, false},
        {"at the high mark", high, true, true, 0, false},
        {"a read that has not ended never pauses", high + 10, false, false, 0, false},
        {"ack leaving one byte over the low mark", high, true, true, high - low - 1, false},
        {"ack reaching the low mark", high, true, true, high - low, true},
        {"ack past everything floors at zero", high, true, true, high * 2, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OutputBacklog backlog;
        EXPECT_EQ(backlog.append(bytesOf(static_cast<std::size_t>(c.pending), 0), c.readEnded), !c.paused);
        EXPECT_EQ(backlog.readPaused(), c.paused);
        // True only when this call lifts the pause, so the cases that never paused expect false.
        // No batch has been taken: acknowledging alone moves the pending count.
        EXPECT_EQ(backlog.consumed(c.acknowledged), c.resumes);
        EXPECT_EQ(backlog.readPaused(), c.paused && !c.resumes);
        EXPECT_GE(backlog.pendingBytes(), 0);
    }
}

TEST(OutputBacklog, LessThanABatchWaitsOutTheGapSinceTheLastDelivery) {
    using namespace std::chrono_literals;
    const auto t0 = std::chrono::steady_clock::now();
    struct Case {
        const char* what;
        std::vector<std::size_t> reads;
        std::chrono::milliseconds sinceLast, wait;
    };
    // The wait is the 16 ms gap less the time since the last delivery, and not below zero: 6 ms
    // gone leaves 10, 500 ms gone leaves none. Two reads of 65536 make a full 128 KiB batch, which
    // skips the wait after only 1 ms.
    const Case cases[] = {
        {"a keystroke's echo after a quiet spell goes at once", {3}, 500ms, 0ms},
        {"a few KiB right after a delivery wait for the rest of the gap", {4096, 4096}, 6ms, 10ms},
        {"the gap over: at once", {4096}, 16ms, 0ms},
        {"a whole batch ready: at once", {65536, 65536}, 1ms, 0ms},
        {"nothing waiting: still only the gap", {}, 2ms, 14ms},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        OutputBacklog backlog;
        for (std::size_t n : c.reads) backlog.append(bytesOf(n, 1), true);
        EXPECT_EQ(backlog.deliveryWait(t0, t0 - c.sinceLast, 16ms), c.wait);
    }
}

TEST(OutputBacklog, DeliveryWaitCountsOnlyWhatIsStillUndelivered) {
    using namespace std::chrono_literals;
    const auto t0 = std::chrono::steady_clock::now();
    OutputBacklog backlog;
    backlog.append(bytesOf(OutputBacklog::batchTarget, 1), true);
    backlog.append(bytesOf(100, 2), true);
    // The last delivery is set to now, so the whole gap is still ahead and only a full batch can
    // bring the wait to zero.
    EXPECT_EQ(backlog.deliveryWait(t0, t0, 16ms), 0ms) << "a batch is ready";
    ASSERT_TRUE(backlog.takeBatch());
    // The leftover 100 bytes are not a batch: they wait, and after the
    // reset (everything delivered) only new reads count.
    EXPECT_EQ(backlog.deliveryWait(t0, t0, 16ms), 16ms);
    ASSERT_TRUE(backlog.takeBatch());
    backlog.reset();
    // One byte short of the target still waits the full gap. The single byte appended next reaches
    // it, which shows that the sizes of separate reads are added up.
    backlog.append(bytesOf(OutputBacklog::batchTarget - 1, 3), true);
    EXPECT_EQ(backlog.deliveryWait(t0, t0, 16ms), 16ms);
    backlog.append(bytesOf(1, 4), true);
    EXPECT_EQ(backlog.deliveryWait(t0, t0, 16ms), 0ms);
}

TEST(OutputDrainBudget, DrainsShareOneBudgetPerWindow) {
    using namespace std::chrono_literals;
    using Clock = OutputDrainBudget::Clock;
    const Clock::time_point t0 = Clock::now();
    struct Step {
        const char* what;
        std::chrono::milliseconds at, spend, granted, untilNext;
    };
    // The overrun traced: at 20 ms, 9 spent from 6 leaves -3, so the window at 32 grants 8 - 3 =
    // 5. Spending 45 there leaves -40. Each new window adds 8: -32 at 48, 0 at 112 after four
    // more, and a full 8 at 128.
    const Step steps[] = {
        {"a fresh window grants the whole budget", 0ms, 3ms, 8ms, 16ms},
        {"a second drain in it gets what is left", 4ms, 5ms, 5ms, 12ms},
        {"spent: nothing until the window ends", 10ms, 0ms, 0ms, 6ms},
        {"a new window grants it all again", 16ms, 2ms, 8ms, 16ms},
        {"a drain that overran leaves nothing", 20ms, 9ms, 6ms, 12ms},
        {"and is not owed anything", 25ms, 0ms, 0ms, 7ms},
        {"the next window pays for the overrun", 32ms, 45ms, 5ms, 16ms},
        {"a long overrun is paid window by window", 48ms, 0ms, 0ms, 16ms},
        {"four windows later one budget is still owed", 112ms, 0ms, 0ms, 16ms},
        {"and the window after grants it all", 128ms, 0ms, 8ms, 16ms},
    };
    // One budget serves all the steps, so they must stay in time order; moving or removing one
    // changes what the later ones are granted.
    OutputDrainBudget budget(16ms, 8ms);
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        EXPECT_EQ(budget.grant(t0 + s.at), s.granted);
        EXPECT_EQ(budget.untilNextWindow(t0 + s.at), s.untilNext);
        // Charges the time really used, which may be more than was granted, and only after both
        // checks, so it shows from the next step on.
        budget.spend(s.spend);
    }
}
