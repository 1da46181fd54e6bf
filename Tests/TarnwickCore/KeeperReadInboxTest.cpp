// The hand-over of keeper reads from the reader thread to the window thread:
// one hop for everything read while it waits, nothing lost or reordered.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "Tarnwick/Core/Keeper/KeeperReadInbox.h"

namespace tarnwick {
namespace {

using Batch = KeeperReadInbox::Batch;

// `room` bytes spare, as the reader's batches come from pool storage.
Batch inboxBytes(std::size_t n, std::uint8_t fill, std::size_t room = 0) {
    Batch b;
    b.reserve(n + room);
    b.assign(n, fill);
    return b;
}

Batch joinedBatches(const std::vector<Batch>& batches) {
    Batch all;
    for (const auto& b : batches) all.insert(all.end(), b.begin(), b.end());
    return all;
}

TEST(KeeperReadInbox, OneHopCarriesEveryReadUntilItRuns) {
    KeeperReadInbox inbox;
    EXPECT_TRUE(inbox.add(inboxBytes(3, 'a', 3))) << "the first read asks for a hop";
    EXPECT_FALSE(inbox.add(inboxBytes(2, 'b'))) << "a hop is on its way";
    EXPECT_FALSE(inbox.add(inboxBytes(1, 'c')));
    EXPECT_FALSE(inbox.add(inboxBytes(1, 'd')));
    const auto taken = inbox.take();
    ASSERT_EQ(taken.size(), 2u) << "small reads are joined into the room there is, never grown there";
    EXPECT_EQ(taken[0], (Batch{'a', 'a', 'a', 'b', 'b', 'c'}));
    EXPECT_EQ(taken[1], (Batch{'d'}));
    EXPECT_TRUE(inbox.take().empty()) << "a second hop finds nothing";
    EXPECT_TRUE(inbox.add(inboxBytes(1, 'd'))) << "after a take the next read asks again";
}

TEST(KeeperReadInbox, JoinsNoBatchPastTheLimit) {
    KeeperReadInbox inbox;
    std::vector<Batch> added;
    std::vector<const std::uint8_t*> storage;
    for (int i = 0; i < 12; ++i) {
        Batch b =
            inboxBytes(KeeperReadInbox::joinLimit / 5 + 7, static_cast<std::uint8_t>(i), KeeperReadInbox::joinLimit);
        added.push_back(b);
        storage.push_back(b.data());
        inbox.add(std::move(b));
    }
    const auto taken = inbox.take();
    EXPECT_GT(taken.size(), 1u);
    EXPECT_LT(taken.size(), added.size()) << "batches with room are joined";
    for (const auto& b : taken) {
        EXPECT_LE(b.size(), KeeperReadInbox::joinLimit);
        EXPECT_NE(std::find(storage.begin(), storage.end(), b.data()), storage.end()) << "joined in place, never grown";
    }
    EXPECT_EQ(joinedBatches(taken), joinedBatches(added));
}

// A reader adding while the window thread takes: every byte once, in order,
// and every read that asked for a hop is taken by one.
TEST(KeeperReadInbox, ReaderAndTakerOnTwoThreadsLoseAndReorderNothing) {
    KeeperReadInbox inbox;
    constexpr int reads = 20000;
    std::atomic<int> hopsAsked{0};
    std::thread reader([&] {
        for (int i = 0; i < reads; ++i)
            if (inbox.add(Batch{static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i >> 8)})) ++hopsAsked;
    });
    Batch got;
    int hopsRun = 0;
    while (got.size() < 2u * reads) {
        const auto taken = inbox.take();
        if (!taken.empty()) ++hopsRun;
        const Batch part = joinedBatches(taken);
        got.insert(got.end(), part.begin(), part.end());
    }
    reader.join();
    for (int i = 0; i < reads; ++i) {
        ASSERT_EQ(got[2 * i], static_cast<std::uint8_t>(i)) << "at read " << i;
        ASSERT_EQ(got[2 * i + 1], static_cast<std::uint8_t>(i >> 8)) << "at read " << i;
    }
    EXPECT_LE(hopsAsked.load(), hopsRun);
}

}  // namespace
}  // namespace tarnwick
