#include "Ansiloom/Host/BytePool.h"

#include <gtest/gtest.h>

#include <thread>

using ansiloom::BytePool;

namespace {

std::vector<std::uint8_t> withCapacity(std::size_t capacity, std::uint8_t fill = 'x') {
    std::vector<std::uint8_t> v;
    v.reserve(capacity);
    v.assign(std::min<std::size_t>(capacity, 3), fill);
    return v;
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
    const struct {
        const char* name;
        std::size_t fillerCapacity;  // the pool is filled to its limit with these first
        std::size_t capacity;
        bool kept;
        std::size_t fillersLeft;
    } cases[] = {
        {"within the limits", 0, 4096, true, 0},
        {"one buffer at the limit", 0, BytePool::bufferLimit, true, 0},
        {"one buffer past the limit", 0, BytePool::bufferLimit + 1, false, 0},
        {"no storage", 0, 0, false, 0},
        {"full of larger storage", BytePool::bufferLimit, 4096, false, 8},
        {"full of the same size", 4096, 4096, false, 2048},
        {"full of smaller storage", BytePool::bufferLimit / 4, BytePool::bufferLimit, true, 28},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BytePool pool;
        std::size_t fillers = 0;
        for (; c.fillerCapacity && pool.heldBytes() + c.fillerCapacity <= BytePool::heldLimit; ++fillers) {
            auto filler = withCapacity(c.fillerCapacity);
            pool.giveBack(filler);
        }
        auto used = withCapacity(c.capacity);
        const std::uint8_t* storage = used.data();
        pool.giveBack(used);
        EXPECT_EQ(used.capacity() == 0, c.kept || c.capacity == 0);
        EXPECT_LE(pool.heldBytes(), BytePool::heldLimit);
        std::size_t fillersLeft = 0;
        bool found = false;
        while (pool.heldBytes() > 0) {
            const auto taken = pool.take(0);
            found = found || (c.capacity && taken.data() == storage);
            fillersLeft += taken.capacity() == c.fillerCapacity && taken.data() != storage ? 1 : 0;
        }
        EXPECT_EQ(found, c.kept);
        EXPECT_EQ(fillersLeft, c.fillersLeft);
    }
}
