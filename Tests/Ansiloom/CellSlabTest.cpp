#include <gtest/gtest.h>

#include <sys/mman.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "Ansiloom/Screen/CellSlab.h"
#include "WaitTestSupport.h"

using ansiloom::SlabAllocator;
using ansiloom::testing::eventually;

namespace {

struct Regions {
    int obtained = 0;
    int given = 0;
    bool fail = false;
};

// Real aligned regions, counted, with a switch to refuse them.
class CountingRegions : public SlabAllocator::RegionSource {
public:
    explicit CountingRegions(Regions& r) : r_(r) {}
    void* obtain() override {
        if (r_.fail) return nullptr;
        ++r_.obtained;
        return std::aligned_alloc(SlabAllocator::chunkBytes, SlabAllocator::chunkBytes);
    }
    void give(void* region) override {
        ++r_.given;
        std::free(region);
    }

private:
    Regions& r_;
};

struct SlabFixture : ::testing::Test {
    Regions regions;
    SlabAllocator slab{std::make_unique<CountingRegions>(regions)};

    static std::uintptr_t addr(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }
    static std::uintptr_t baseOf(const void* p) {
        return addr(p) & ~std::uintptr_t{SlabAllocator::chunkBytes - 1};
    }
};

}  // namespace

TEST(SlabAllocatorClasses, RoundUpToSixteen) {
    struct Case {
        std::size_t bytes, cls;
    };
    const Case cases[] = {{0, 16},      {1, 16},      {16, 16},         {17, 32},        {1600, 1600},
                          {4000, 4000}, {4001, 4016}, {131072, 131072}, {131073, 131088}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(SlabAllocator::sizeClass(c.bytes), c.cls);
    }
}

TEST_F(SlabFixture, SmallBlocksComeFromOneChunkAndTheLastFreedIsReusedFirst) {
    std::vector<void*> blocks;
    for (int i = 0; i < 16; ++i) blocks.push_back(slab.allocate(1));
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(addr(blocks[i]) % 16, 0u);
        EXPECT_EQ(addr(blocks[i]), addr(blocks[0]) + 16u * i);
    }
    EXPECT_EQ(addr(blocks[0]), baseOf(blocks[0]));
    EXPECT_EQ(slab.chunkCount(), 1);
    EXPECT_EQ(slab.liveBlocks(), 16);

    slab.deallocate(blocks[4]);
    EXPECT_EQ(slab.allocate(1), blocks[4]);
    void* zero = slab.allocate(0);
    EXPECT_EQ(addr(zero), addr(blocks[0]) + 16 * 16);  // 0 bytes is a 16-byte block of the same class
    void* seventeen = slab.allocate(17);
    EXPECT_EQ(slab.chunksOfClass(32).size(), 1u);
    EXPECT_EQ(addr(seventeen), addr(slab.chunksOfClass(32)[0]));
}

TEST_F(SlabFixture, LargestClassUsesChunksAndLargerRequestsBypassThem) {
    std::vector<void*> big;
    for (int i = 0; i < 8; ++i) big.push_back(slab.allocate(131072));
    EXPECT_EQ(slab.chunkCount(), 1);  // capacity 8
    EXPECT_EQ(baseOf(big[7]), addr(big[0]));
    big.push_back(slab.allocate(131072));
    EXPECT_EQ(slab.chunkCount(), 2);

    void* huge = slab.allocate(131073);
    EXPECT_EQ(slab.chunkCount(), 2);
    EXPECT_EQ(slab.liveBlocks(), 9);
    std::memset(huge, 0xAB, 131073);
    slab.deallocate(huge);  // back to the system; ASan reports a mismatch otherwise
    for (void* p : big) slab.deallocate(p);
    EXPECT_EQ(slab.liveBlocks(), 0);
}

TEST_F(SlabFixture, FullChunksRotateToTheBackAndChunksWithRoomToTheFront) {
    constexpr int perChunk = static_cast<int>(SlabAllocator::chunkBytes / 16);
    std::vector<void*> first;
    for (int i = 0; i < perChunk; ++i) first.push_back(slab.allocate(16));
    const void* a = slab.chunksOfClass(16)[0];
    EXPECT_EQ(slab.chunksOfClass(16), std::vector<const void*>{a});  // full but alone: stays

    void* fromB = slab.allocate(16);
    const void* b = reinterpret_cast<const void*>(baseOf(fromB));
    EXPECT_EQ(slab.chunksOfClass(16), (std::vector<const void*>{b, a}));

    slab.deallocate(first[100]);
    EXPECT_EQ(slab.chunksOfClass(16), (std::vector<const void*>{a, b}));
    EXPECT_EQ(slab.allocate(16), first[100]);                             // served from a's free stack
    EXPECT_EQ(slab.chunksOfClass(16), (std::vector<const void*>{b, a}));  // full again, first of two
}

TEST_F(SlabFixture, EmptyChunksAreRetainedOnePerClassAtMostEightInAll) {
    constexpr int perChunk = static_cast<int>(SlabAllocator::chunkBytes / 64);
    std::vector<void*> blocks;
    for (int i = 0; i < perChunk + 1; ++i) blocks.push_back(slab.allocate(64));
    EXPECT_EQ(slab.chunkCount(), 2);
    for (void* p : blocks) slab.deallocate(p);
    EXPECT_EQ(slab.chunkCount(), 1);
    EXPECT_EQ(slab.cachedEmptyCount(), 1);
    EXPECT_EQ(regions.given, 1);

    // Reusing the retained chunk takes it out of the cache and starts at block 0.
    void* again = slab.allocate(64);
    EXPECT_EQ(addr(again), baseOf(again));
    EXPECT_EQ(slab.cachedEmptyCount(), 0);
    slab.deallocate(again);
    EXPECT_EQ(slab.cachedEmptyCount(), 1);

    // Eight more classes: the oldest retained chunk (class 64) is given back.
    for (std::size_t cls = 1; cls <= 8; ++cls) slab.deallocate(slab.allocate(64 + 16 * cls));
    EXPECT_EQ(slab.cachedEmptyCount(), 8);
    EXPECT_EQ(slab.chunkCount(), 8);
    EXPECT_TRUE(slab.chunksOfClass(64).empty());
    EXPECT_EQ(regions.given, 2);
}

TEST_F(SlabFixture, WithoutRegionsBlocksComeFromTheSystem) {
    regions.fail = true;
    void* p = slab.allocate(100);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 16, 0u);
    EXPECT_EQ(slab.chunkCount(), 0);
    EXPECT_TRUE(slab.chunksOfClass(112).empty());
    std::memset(p, 1, 100);
    slab.deallocate(p);
    slab.deallocate(nullptr);
    EXPECT_EQ(regions.given, 0);
}

// The system's own regions: aligned, and a released one no longer mapped,
// so its memory is back with the system at once (mincore fails on an
// address that is not mapped).
TEST(SlabAllocatorSystemRegions, RegionsAreAlignedAndReleasedOnesUnmapped) {
    SlabAllocator slab;
    constexpr int perChunk = static_cast<int>(SlabAllocator::chunkBytes / 48);
    std::vector<void*> blocks;
    for (int i = 0; i < perChunk + 1; ++i) blocks.push_back(slab.allocate(48));
    const auto bases = slab.chunksOfClass(48);
    ASSERT_EQ(bases.size(), 2u);
    for (const void* base : bases) EXPECT_EQ(reinterpret_cast<std::uintptr_t>(base) % SlabAllocator::chunkBytes, 0u);
    std::memset(blocks.front(), 0x5A, 48);
    std::memset(blocks.back(), 0x5A, 48);

    auto mapped = [](const void* base) {
        unsigned char page = 0;
        return ::mincore(const_cast<void*>(base), 4096, &page) == 0;
    };
    const void* full = reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(blocks.front()) &
                                                     ~std::uintptr_t{SlabAllocator::chunkBytes - 1});
    const void* other = bases[0] == full ? bases[1] : bases[0];
    // The second chunk to empty of its class is released; the first is kept.
    for (void* p : blocks) slab.deallocate(p);
    EXPECT_EQ(slab.chunkCount(), 1);
    EXPECT_TRUE(mapped(full));
    // Unmapped by the regions' own thread, not the caller's.
    EXPECT_TRUE(eventually([&] { return !mapped(other); }));
}

namespace {

struct ThreadCounts {
    std::mutex mutex;
    const std::thread::id caller = std::this_thread::get_id();
    int obtainedByCaller = 0, obtainedElsewhere = 0, givenByCaller = 0, givenElsewhere = 0;
};

// Regions counted by the thread that obtained or gave them.
class ThreadRegions : public SlabAllocator::RegionSource {
public:
    explicit ThreadRegions(ThreadCounts& c) : c_(c) {}
    void* obtain() override {
        std::lock_guard lock(c_.mutex);
        (std::this_thread::get_id() == c_.caller ? c_.obtainedByCaller : c_.obtainedElsewhere) += 1;
        return std::aligned_alloc(SlabAllocator::chunkBytes, SlabAllocator::chunkBytes);
    }
    void give(void* region) override {
        std::lock_guard lock(c_.mutex);
        (std::this_thread::get_id() == c_.caller ? c_.givenByCaller : c_.givenElsewhere) += 1;
        std::free(region);
    }

private:
    ThreadCounts& c_;
};

}  // namespace

// Only the first region is mapped by the thread making lines; later ones
// were mapped ahead, and released ones are unmapped, by the source's own
// thread. Nothing is mapped before the first request, and every region
// goes back when the allocator goes.
TEST(SlabAllocatorMappedAhead, RegionsAreMappedAndUnmappedOffTheCallersThread) {
    ThreadCounts regions;
    auto counts = [&] {
        std::lock_guard lock(regions.mutex);
        return std::array{regions.obtainedByCaller, regions.obtainedElsewhere, regions.givenByCaller,
                          regions.givenElsewhere};
    };
    {
        SlabAllocator slab(SlabAllocator::mappedAhead(std::make_unique<ThreadRegions>(regions)));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(counts(), (std::array{0, 0, 0, 0}));

        constexpr int ready = static_cast<int>(SlabAllocator::readyRegions);
        constexpr int perChunk = static_cast<int>(SlabAllocator::chunkBytes / 48);
        std::vector<void*> blocks{slab.allocate(48)};
        EXPECT_EQ(counts()[0], 1) << "none ready yet: mapped by the caller";
        ASSERT_TRUE(eventually([&] { return counts()[1] == ready; }));
        // The first block past the chunk takes a ready region, and one more
        // is mapped in its place.
        for (int i = 0; i < perChunk; ++i) blocks.push_back(slab.allocate(48));
        ASSERT_TRUE(eventually([&] { return counts()[1] == ready + 1; }));
        EXPECT_EQ(counts()[0], 1);

        // The second chunk to empty of its class is released.
        for (void* p : blocks) slab.deallocate(p);
        ASSERT_TRUE(eventually([&] { return counts()[3] == 1; }));
        EXPECT_EQ(counts()[2], 0);
    }
    const auto done = counts();
    EXPECT_EQ(done[0] + done[1], done[2] + done[3]);
}

// Several threads making and dropping blocks of a few sizes at once: every
// live block is distinct and keeps what its owner wrote.
TEST(SlabAllocatorThreads, ConcurrentUseKeepsBlocksDisjoint) {
    SlabAllocator& slab = SlabAllocator::shared();
    auto worker = [&slab](int seed) {
        std::vector<std::pair<unsigned char*, std::size_t>> mine;
        for (int round = 0; round < 2000; ++round) {
            std::size_t size = 1600 + 16 * static_cast<std::size_t>((seed + round) % 3);
            auto* p = static_cast<unsigned char*>(slab.allocate(size));
            std::memset(p, seed, size);
            mine.emplace_back(p, size);
            if (round % 3 == 2) {
                auto [q, n] = mine[mine.size() / 2];
                for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(q[i], static_cast<unsigned char>(seed));
                slab.deallocate(q);
                mine.erase(mine.begin() + static_cast<long>(mine.size() / 2));
            }
        }
        for (auto [q, n] : mine) {
            for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(q[i], static_cast<unsigned char>(seed));
            slab.deallocate(q);
        }
    };
    std::vector<std::thread> threads;
    for (int t = 1; t <= 4; ++t) threads.emplace_back(worker, t);
    for (auto& t : threads) t.join();
}
