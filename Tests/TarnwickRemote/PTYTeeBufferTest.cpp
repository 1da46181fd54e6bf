/*
 * Checks when collected bytes leave for the sink: small chunks share one delayed flush, while a
 * large chunk or an explicit flush sends at once. Delayed work goes into a list with its delay, so
 * no real time passes and the test decides when a flush runs. The sink stores one entry per
 * message, which shows how chunks were joined.
 */
#include "Tarnwick/Remote/PTYTeeBuffer.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

// A hand-run scheduler: work waits until the test runs it.
struct Fixture {
    std::vector<std::pair<int, std::function<void()>>> pending;
    std::vector<std::vector<std::uint8_t>> sent;
    std::shared_ptr<PTYTeeBuffer> tee = PTYTeeBuffer::create(
        [this](int delayMs, std::function<void()> work) { pending.emplace_back(delayMs, std::move(work)); });
    Fixture() {
        tee->sink = [this](std::span<const std::uint8_t> bytes) { sent.emplace_back(bytes.begin(), bytes.end()); };
    }
    void append(std::size_t n, std::uint8_t value = 'x') { tee->append(std::vector<std::uint8_t>(n, value)); }
    void runPending() {
        // The list is emptied before the work runs, so anything scheduled meanwhile waits for the
        // next call and does not disturb the loop.
        auto work = std::move(pending);
        pending.clear();
        for (auto& [delay, w] : work) w();
    }
};

TEST(PTYTeeBufferTest, SmallChunksWaitForOneDelayedFlush) {
    Fixture f;
    f.append(4);
    f.append(6);
    ASSERT_EQ(f.pending.size(), 1u);  // one flush for the whole batch
    EXPECT_EQ(f.pending[0].first, 6);
    EXPECT_TRUE(f.sent.empty());
    f.runPending();
    ASSERT_EQ(f.sent.size(), 1u);
    EXPECT_EQ(f.sent[0].size(), 10u);
    EXPECT_FALSE(f.tee->scheduled);
    // The next chunk schedules again.
    f.append(1);
    EXPECT_EQ(f.pending.size(), 1u);
}

TEST(PTYTeeBufferTest, ABigChunkGoesAtOnceAndThePendingFlushStillRuns) {
    Fixture f;
    f.append(10);
    f.append(20000);  // over the threshold: everything waiting leaves as one message
    ASSERT_EQ(f.sent.size(), 1u);
    EXPECT_EQ(f.sent[0].size(), 20010u);
    EXPECT_TRUE(f.tee->scheduled);
    // The flush scheduled for the first 10 bytes is still outstanding, so these 3 join it and no
    // second one is scheduled.
    f.append(3);
    EXPECT_EQ(f.pending.size(), 1u);
    f.runPending();
    ASSERT_EQ(f.sent.size(), 2u);
    EXPECT_EQ(f.sent[1].size(), 3u);

    Fixture alone;
    alone.append(20000);
    ASSERT_EQ(alone.sent.size(), 1u);
    EXPECT_EQ(alone.sent[0].size(), 20000u);
    EXPECT_TRUE(alone.pending.empty());
}

TEST(PTYTeeBufferTest, FlushNowKeepsOrderAndADroppedTeeSendsNothingLater) {
    Fixture f;
    f.append(2, 'a');
    f.tee->flushNow();
    f.tee->flushNow();  // empty: nothing
    ASSERT_EQ(f.sent.size(), 1u);
    f.append(2, 'b');
    auto tee = std::move(f.tee);
    // This drops the test's last reference. The scheduled work still runs below but sends nothing,
    // so the two b's are lost.
    tee.reset();
    f.runPending();
    EXPECT_EQ(f.sent.size(), 1u);
}

}  // namespace
}  // namespace tarnwick
