#include "Ansiloom/Host/BytePool.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numeric>
#include <thread>

#include "Ansiloom/Host/BackgroundThread.h"
#include "WaitTestSupport.h"

using ansiloom::BytePool;
using ansiloom::testing::eventually;

namespace {

std::vector<std::uint8_t> withCapacity(std::size_t capacity, std::uint8_t fill = 'x') {
    std::vector<std::uint8_t> v;
    v.reserve(capacity);
    v.assign(std::min<std::size_t>(capacity, 3), fill);
    return v;
}

// Everything the pool keeps, taken out: a request takes kept storage of up
// to twice its size, so one of each power of two reaches all of it.
std::vector<std::vector<std::uint8_t>> takeAllKept(BytePool& pool) {
    std::vector<std::vector<std::uint8_t>> out;
    for (std::size_t capacity = 1; capacity <= BytePool::bufferLimit && pool.heldBytes() > 0; capacity *= 2) {
        for (;;) {
            const std::size_t held = pool.heldBytes();
            auto taken = pool.take(capacity);
            if (pool.heldBytes() == held) break;
            out.push_back(std::move(taken));
        }
    }
    return out;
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

TEST(BytePool, TakeGivesTheSmallestKeptStorageThatFitsAtMostTwiceTheRequest) {
    BytePool pool;
    for (std::size_t capacity : {8192u, 1024u, 4096u, 1u << 20}) {
        auto v = withCapacity(capacity);
        pool.giveBack(v);
        EXPECT_EQ(v.capacity(), 0u);
    }
    EXPECT_EQ(pool.take(2000).capacity(), 4096u);
    EXPECT_EQ(pool.take(9000).capacity(), 9000u) << "nothing kept fits: new storage";
    EXPECT_EQ(pool.take(0).capacity(), 1024u);
    EXPECT_EQ(pool.take(1).capacity(), 1u) << "what is kept is too large for so few bytes";
    EXPECT_EQ(pool.take(300u << 10).capacity(), 320u << 10) << "nor does a megabyte serve 300 KiB";
    EXPECT_EQ(pool.take(5000).capacity(), 8192u);
    EXPECT_EQ(pool.take(600u << 10).capacity(), 1u << 20);
    EXPECT_EQ(pool.heldBytes(), 0u);
}

// Large storage is made in steps, so buffers of nearly one size (a burst's
// chunks, each a few bytes past the coalescing limit) reuse each other's.
TEST(BytePool, LargeStorageIsMadeInStepsThatNearSizesShare) {
    const struct {
        std::size_t request;
        std::size_t made;
    } cases[] = {
        {1000, 1000},
        {(128u << 10) - 1, (128u << 10) - 1},
        {128u << 10, 128u << 10},
        {(128u << 10) + 1, 144u << 10},
        {(256u << 10) + 4096, 288u << 10},
        {(4u << 20) + 1, (4u << 20) + (512u << 10)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        EXPECT_EQ(BytePool::stepped(c.request), c.made);
        BytePool pool;
        EXPECT_EQ(pool.take(c.request).capacity(), c.made);
    }
    BytePool pool;
    auto first = pool.take((256u << 10) + 100);
    const std::uint8_t* storage = first.data();
    pool.giveBack(first);
    EXPECT_EQ(pool.take((256u << 10) + 9000).data(), storage);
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
        for (const auto& taken : takeAllKept(pool)) {
            found = found || taken.data() == storage;
            fillersLeft += taken.capacity() == c.fillerCapacity && taken.data() != storage ? 1 : 0;
        }
        EXPECT_EQ(pool.heldBytes(), 0u);
        EXPECT_EQ(found, c.kept);
        EXPECT_EQ(fillersLeft, c.fillersLeft);
        EXPECT_TRUE(eventually([&] { return pool.waitingToBeFreed() == 0; })) << "what was not kept is freed";
    }
}

TEST(BytePool, KeptStorageGoesBackOnceNoneWasUsedForAWhile) {
    // Long enough that a busy machine does not idle the pool between the
    // give-back and the look right after it.
    BytePool pool(std::chrono::milliseconds(250));
    auto v = withCapacity(4096);
    pool.giveBack(v);
    EXPECT_EQ(pool.heldBytes(), 4096u);
    EXPECT_TRUE(eventually([&] { return pool.heldBytes() == 0; }));
    // Kept again after that, and let go again.
    auto w = withCapacity(8192);
    pool.giveBack(w);
    EXPECT_TRUE(eventually([&] { return pool.heldBytes() == 0; }));
}

// Storage made ready ahead by the pool's thread once its size is asked for,
// taken only by requests it is at most twice, made again once taken, and
// let go with the rest once the pool has been idle.
TEST(BytePool, ReadyStorageIsMadeAheadForTheRequestsItFits) {
    BytePool pool(std::chrono::milliseconds(1000));
    constexpr std::size_t ready = 256u << 10;
    pool.keepReady(ready, 2);
    EXPECT_EQ(pool.take(4096).capacity(), 4096u);
    EXPECT_EQ(pool.take((512u << 10) + 1).capacity(), 576u << 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(pool.heldBytes(), 0u) << "nothing is made before storage of that size is asked for";

    EXPECT_EQ(pool.take(ready).capacity(), ready);
    ASSERT_TRUE(eventually([&] { return pool.heldBytes() == 2 * ready; }));
    EXPECT_EQ(pool.take(4096).capacity(), 4096u) << "a small request makes its own";
    EXPECT_EQ(pool.take((512u << 10) + 1).capacity(), 576u << 10) << "as does one larger than ready storage";
    EXPECT_EQ(pool.heldBytes(), 2 * ready);

    std::vector<std::vector<std::uint8_t>> taken;
    for (std::size_t request : {ready, ready / 2}) taken.push_back(pool.take(request));
    EXPECT_TRUE(eventually([&] { return pool.heldBytes() == 2 * ready; })) << "made again";
    taken.push_back(pool.take(ready - 1));
    for (const auto& t : taken) EXPECT_EQ(t.capacity(), ready);

    for (auto& t : taken) pool.giveBack(t);
    EXPECT_TRUE(eventually([&] { return pool.heldBytes() == 0; })) << "idle: everything goes back";
}

// With every slot holding smaller storage, ready storage takes the places
// of the smallest: made without a place, it would be freed again at once.
TEST(BytePool, ReadyStorageDisplacesSmallerKeptStorage) {
    BytePool pool(std::chrono::milliseconds(1000));
    constexpr std::size_t ready = 256u << 10;
    for (std::size_t i = 0; i < BytePool::slotCount; ++i) {
        auto filler = withCapacity(1024);
        pool.giveBack(filler);
    }
    pool.keepReady(ready, 2);
    EXPECT_EQ(pool.take(ready).capacity(), ready);
    EXPECT_TRUE(eventually([&] { return pool.heldBytes() == (BytePool::slotCount - 2) * 1024 + 2 * ready; }));
    const auto first = pool.take(ready);
    const auto second = pool.take(ready);
    EXPECT_EQ(first.capacity(), ready);
    EXPECT_EQ(second.capacity(), ready);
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
    for (const auto& taken : takeAllKept(pool)) counted += taken.capacity();
    EXPECT_EQ(pool.heldBytes(), 0u);
    EXPECT_GT(counted, 0u);
}

// The pool's thread frees storage for every thread, so a thread that lowers
// its own priority first must not be the one to start it at that priority.
// In a process of its own, where nothing has started the pool yet.
TEST(BytePoolDeathTest, ThreadsLoweringThemselvesLeaveThePoolsThreadAtNormalPriority) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto niceness = [](const char* name) {
        for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
            std::ifstream comm(task.path() / "comm");
            std::string line;
            if (std::getline(comm, line) && line == name)
                return ::getpriority(PRIO_PROCESS, static_cast<id_t>(std::stoi(task.path().filename())));
        }
        return -100;
    };
    EXPECT_EXIT(
        {
            const int mine = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
            std::thread([] {
                ansiloom::lowerThisThread(10);
                auto bytes = BytePool::shared().take(100);
                BytePool::shared().giveBack(bytes);
            }).join();
            const bool started = eventually([&] { return niceness("byte-pool") != -100; });
            std::exit(started && niceness("byte-pool") == mine ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
