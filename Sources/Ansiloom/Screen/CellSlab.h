#pragma once
// Process-wide allocator of line cell blocks. Lines are made, resized and
// dropped at high rates while output scrolls, in a handful of sizes, so
// blocks come from 1 MiB regions carved into one size class each rather than
// from the general heap. Thread-safe.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace ansiloom {

class SlabAllocator {
public:
    static constexpr std::size_t chunkBytes = std::size_t{1} << 20;
    // Larger blocks are rare (lines over 6553 columns) and go to the system.
    static constexpr std::size_t maxClassBytes = 128 * 1024;
    static constexpr std::size_t maxCachedEmpty = 8;
    // Regions kept mapped ahead: untouched, so they take no memory.
    static constexpr std::size_t readyRegions = 4;

    struct Chunk {
        std::byte* base = nullptr;
        std::size_t blockBytes = 0;
        int capacity = 0;
        int bumpIndex = 0;
        std::vector<std::int32_t> free;
        int live = 0;
    };

    // Regions come from here; tests replace it to see a region failure.
    struct RegionSource {
        virtual ~RegionSource() = default;
        virtual void* obtain() = 0;  // chunkBytes aligned to chunkBytes, or null
        virtual void give(void* region) = 0;
    };

    // `source`'s regions obtained and given back on a thread of their own
    // at its creator's priority, readyRegions ahead once one was asked for.
    // The default source.
    static std::unique_ptr<RegionSource> mappedAhead(std::unique_ptr<RegionSource> source);

    SlabAllocator();
    explicit SlabAllocator(std::unique_ptr<RegionSource> source);
    ~SlabAllocator();
    SlabAllocator(const SlabAllocator&) = delete;
    SlabAllocator& operator=(const SlabAllocator&) = delete;

    static SlabAllocator& shared();

    // At least `bytes` bytes aligned to 16; never fails.
    void* allocate(std::size_t bytes);
    void deallocate(void* block);

    static std::size_t sizeClass(std::size_t bytes);

    // Statistics for tests and diagnostics.
    int chunkCount() const;
    int liveBlocks() const;
    int cachedEmptyCount() const;
    // Base addresses of a class's chunks in search order.
    std::vector<const void*> chunksOfClass(std::size_t classBytes) const;

private:
    std::byte* allocateFromChunk(Chunk& chunk, std::vector<Chunk*>& list);
    // Removes the chunk from every list; returns its region for giving back
    // after the lock is dropped.
    void* releaseLocked(Chunk* chunk);
    void removeCached(Chunk* chunk);

    std::unique_ptr<RegionSource> source_;
    std::unordered_map<std::size_t, std::vector<Chunk*>> classes_;
    std::unordered_map<std::uintptr_t, std::unique_ptr<Chunk>> chunkByBase_;
    std::vector<Chunk*> cachedEmpty_;
    mutable std::mutex lock_;
    int chunkCount_ = 0;
    int liveBlocks_ = 0;
};

}  // namespace ansiloom
