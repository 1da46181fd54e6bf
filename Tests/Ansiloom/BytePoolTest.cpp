#include "Ansiloom/Host/BytePool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <numeric>
#include <thread>

using ansiloom::BytePool;

namespace {

std::vector<std::uint8_t> withCapacity(std::size_t capacity, std::uint8_t fill = 'x') {
    std::vector<std::uint8_t> v;
    v.reserve(capacity);
    v.assign(std::min<std::size_t>(capacity, 3), fill);
    return v;
}

// The pool's thread frees on its own time: waits up to five seconds for it.
bool eventually(const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace

TEST(BytePool, SharedBytesComeBackWhenTheLastHolderOnAnotherThreadLetsGo) {
    BytePool pool;
    auto shared = pool.share(withCapacity(4096, 'a'));
    const std::uint8_t* storage = shared->data();
    std::thread parser([held = std::move(shared)]() mutable { held.reset(); });
    parser.join();
    EXPECT_EQ(pool.heldBytes(), 4096u);
    const auto again = pool.take(100);
    EXPECT_EQ(again.data(), storage);
    EXPECT_TRUE(again.empty()) << "old bytes must not show through";
    EXPECT_EQ(pool.heldBytes(), 0u);
}

TEST(BytePool, TakeGivesTheSmallestKeptStorageThatFits) {
    BytePool pool;
    for (std::size_t capacity : {8192u, 1024u, 4096u}) {
        auto v = withCapacity(capacity);
        pool.giveBack(v);
        EXPECT_EQ(v.capacity(), 0u);
    }
    EXPECT_EQ(pool.take(2000).capacity(), 4096u);
    EXPECT_EQ(pool.take(9000).capacity(), 9000u) << "nothing kept fits: new storage";
    EXPECT_EQ(pool.take(0).capacity(), 1024u);
    EXPECT_EQ(pool.take(1).capacity(), 8192u);
    EXPECT_EQ(pool.heldBytes(), 0u);
}

TEST(BytePool, KeepsStorageWithinItsLimitsLargerFirst) {
    constexpr std::size_t slots = BytePool::slotCount;
    const struct {
        const char* name;
        std::size_t fillers;  // the pool holds this many of fillerCapacity first
        std::size_t fillerCapacity;
        std::size_t capacity;
        bool kept;
        std::size_t fillersLeft;
    } cases[] = {
        {"within the limits", 0, 0, 4096, true, 0},
        {"one buffer at the limit", 0, 0, BytePool::bufferLimit, true, 0},
        {"one buffer past the limit", 0, 0, BytePool::bufferLimit + 1, false, 0},
        {"every slot holding larger storage", slots, 8192, 4096, false, slots},
        {"every slot holding the same size", slots, 4096, 4096, false, slots},
        {"every slot holding smaller storage", slots, 1024, 4096, true, slots - 1},
        {"full of larger storage", BytePool::heldLimit / BytePool::bufferLimit, BytePool::bufferLimit, 4096, false,
         BytePool::heldLimit / BytePool::bufferLimit},
        {"full of smaller storage", BytePool::heldLimit / (BytePool::bufferLimit / 4), BytePool::bufferLimit / 4,
         BytePool::bufferLimit, true, BytePool::heldLimit / (BytePool::bufferLimit / 4) - 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BytePool pool;
        for (std::size_t i = 0; i < c.fillers; ++i) {
            auto filler = withCapacity(c.fillerCapacity);
            pool.giveBack(filler);
        }
        ASSERT_EQ(pool.heldBytes(), c.fillers * c.fillerCapacity);
        auto used = withCapacity(c.capacity);
        const std::uint8_t* storage = used.data();
        pool.giveBack(used);
        EXPECT_EQ(used.capacity(), 0u) << "the pool takes the storage, kept or not";
        EXPECT_LE(pool.heldBytes(), BytePool::heldLimit);
        std::size_t fillersLeft = 0;
        bool found = false;
        while (pool.heldBytes() > 0) {
            const auto taken = pool.take(0);
            found = found || taken.data() == storage;
            fillersLeft += taken.capacity() == c.fillerCapacity && taken.data() != storage ? 1 : 0;
        }
        EXPECT_EQ(found, c.kept);
        EXPECT_EQ(fillersLeft, c.fillersLeft);
        EXPECT_TRUE(eventually([&] { return pool.waitingToBeFreed() == 0; })) << "what was not kept is freed";
    }
}

TEST(BytePool, KeptStorageGoesBackOnceNoneWasUsedForAWhile) {
    BytePool pool(std::chrono::milliseconds(30));
    auto v = withCapacity(4096);
    pool.giveBack(v);
    EXPECT_EQ(pool.heldBytes(), 4096u);
    EXPECT_TRUE(eventually([&] { return pool.heldBytes() == 0; }));
    // Kept again after that, and let go again.
    auto w = withCapacity(8192);
    pool.giveBack(w);
    EXPECT_TRUE(eventually([&] { return pool.heldBytes() == 0; }));
}

TEST(BytePool, AppendGrowsInPoolStorageAndGivesTheOldBack) {
    BytePool pool;
    std::vector<std::uint8_t> to = pool.take(8);
    const std::size_t first = to.capacity();
    std::vector<std::uint8_t> expected;
    for (int round = 0; round < 5; ++round) {
        std::vector<std::uint8_t> bytes(first + 3, static_cast<std::uint8_t>(round));
        expected.insert(expected.end(), bytes.begin(), bytes.end());
        pool.append(to, bytes);
    }
    EXPECT_EQ(to, expected);
    EXPECT_GT(pool.heldBytes(), 0u) << "the storage outgrown is kept for the next buffer";

    BytePool empty;
    std::vector<std::uint8_t> capped = empty.take(100);
    empty.append(capped, std::vector<std::uint8_t>(capped.capacity() + 1, 'x'), 0);
    EXPECT_EQ(capped.capacity(), capped.size()) << "grown no further than the bytes need past the cap";
}

// Threads taking, growing and giving back at once: every byte accounted for,
// nothing kept past the limits.
TEST(BytePool, ThreadsTakingAndGivingBackKeepTheAccountsRight) {
    BytePool pool;
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&pool, t] {
            for (int i = 0; i < 3000; ++i) {
                auto v = pool.take(static_cast<std::size_t>(512 << ((i + t) % 6)));
                pool.append(v, std::vector<std::uint8_t>(static_cast<std::size_t>(100 + (i % 7) * 300), 'y'));
                if (i % 3 == 0)
                    pool.share(std::move(v)).reset();
                else
                    pool.giveBack(v);
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_LE(pool.heldBytes(), BytePool::heldLimit);
    std::size_t counted = 0;
    for (std::size_t i = 0; i < BytePool::slotCount && pool.heldBytes() > 0; ++i) counted += pool.take(0).capacity();
    EXPECT_EQ(pool.heldBytes(), 0u);
    EXPECT_GT(counted, 0u);
}
