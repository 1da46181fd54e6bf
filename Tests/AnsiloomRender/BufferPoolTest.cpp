// The per-frame buffer pool: size classes, the free-list cap, and the
// hand-back when a frame completes.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "Ansiloom/Render/BufferPool.h"
#include "Ansiloom/Render/GpuRecords.h"

using namespace ansiloom::render;

namespace {

// Stands in for a GPU buffer with ordinary memory. The 0xee fill lets a test recognise bytes that
// write never touched.
struct MemoryBuffer final : PooledBuffer {
    explicit MemoryBuffer(std::size_t n) : bytes(n, std::byte{0xee}) {}
    std::size_t length() const override { return bytes.size(); }
    // Copies to the start of the buffer without a length check, so the source must fit in
    // length().
    void write(std::span<const std::byte> b) override { std::memcpy(bytes.data(), b.data(), b.size()); }
    std::vector<std::byte> bytes;
};

struct CountingFactory {
    int made = 0;
    bool fail = false;
    BufferPool::Factory factory() {
        // The lambda keeps a pointer to this object, so the CountingFactory must outlive calls
        // through the pool. It reads fail at each call, and made counts successful allocations
        // alone.
        return [this](std::size_t n) -> std::shared_ptr<PooledBuffer> {
            if (fail) return nullptr;
            ++made;
            return std::make_shared<MemoryBuffer>(n);
        };
    }
};

}  // namespace

TEST(BufferPool, SizeClassesArePowersOfTwoFrom4096AfterAlignment) {
    struct Case {
        std::size_t bytes, length;
    };
    // A size already on a class boundary keeps it, while one byte more moves up: 4097 gives 8192.
    // Zero stays zero instead of getting the 4096 minimum.
    const Case cases[] = {
        {100 * sizeof(TextCell), 8192},  // 4800
        {80 * sizeof(TextCell), 4096},   // 3840
        {1 * sizeof(TextCell), 4096},
        {4096, 4096},
        {4097, 8192},
        {8192 + 1, 16384},
        {0, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(BufferPool::sizeClass(c.bytes), c.length) << c.bytes;
}

TEST(BufferPool, RecycleKeepsFourPerLengthAndReusesLastInFirstOut) {
    CountingFactory f;
    auto pool = BufferPool::make(f.factory());
    std::vector<std::shared_ptr<PooledBuffer>> taken;
    for (int i = 0; i < 5; ++i) taken.push_back(pool->dequeue(4096));
    EXPECT_EQ(f.made, 5);
    pool->recycle(taken);
    EXPECT_EQ(pool->availableCount(4096), 4u);  // the fifth is dropped
    // The free list holds taken[0] to taken[3], so the last one put in comes out first.
    EXPECT_EQ(pool->dequeue(4096), taken[3]);
    EXPECT_EQ(pool->dequeue(8192)->length(), 8192u);  // another class makes a new one
    // Five initial buffers plus the 8192 one; the reused buffer called no factory.
    EXPECT_EQ(f.made, 6);
}

TEST(BufferPool, FrameBuffersComeBackOnlyWhenTheFrameCompletes) {
    CountingFactory f;
    auto pool = BufferPool::make(f.factory());
    std::vector<std::function<void()>> completions;
    // Stores the completion instead of running it, so the test decides when the GPU has finished.
    auto sink = [&](std::function<void()> done) { completions.push_back(std::move(done)); };

    pool->beginFrame();
    pool->commit(sink);
    EXPECT_TRUE(completions.empty()) << "an empty frame adds no completion";

    std::vector<TextCell> cells(100);
    cells[0].color = {1, 0.5f, 0.25f, 1};
    pool->beginFrame();
    auto buffer = pool->upload(std::span<const TextCell>(cells));
    ASSERT_TRUE(buffer);
    EXPECT_EQ(buffer->length(), 8192u);
    // The cast is valid because this factory makes nothing but MemoryBuffer.
    auto& bytes = static_cast<MemoryBuffer&>(*buffer).bytes;
    EXPECT_EQ(std::memcmp(bytes.data(), cells.data(), 4800), 0);
    EXPECT_EQ(bytes[4800], std::byte{0xee}) << "the tail is left as it was";
    pool->commit(sink);
    ASSERT_EQ(completions.size(), 1u);

    // The next frame cannot reuse it while the GPU may still read it.
    pool->beginFrame();
    EXPECT_NE(pool->upload(std::span<const TextCell>(cells)), buffer);
    completions[0]();
    // Just the first frame's buffer is back; the second frame has not been committed yet.
    EXPECT_EQ(pool->availableCount(8192), 1u);

    // A completion after the pool is gone lets the buffers go.
    pool->commit(sink);
    // The second completion is still pending here, so it must run without a living pool.
    pool.reset();
    completions[1]();
}

TEST(BufferPool, NoBufferNoUpload) {
    CountingFactory f;
    f.fail = true;
    auto pool = BufferPool::make(f.factory());
    std::vector<ColorCell> cells(3);
    pool->beginFrame();
    EXPECT_EQ(pool->upload(std::span<const ColorCell>(cells)), nullptr);
    EXPECT_EQ(pool->upload(std::span<const ColorCell>()), nullptr);
    // A failed upload leaves no entry in the frame, not even a null one.
    EXPECT_TRUE(pool->frameBuffers().empty());
}
