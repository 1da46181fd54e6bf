#include "Ansiloom/Screen/CellSlab.h"

#include <pthread.h>
#include <sys/mman.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <thread>

#include "Ansiloom/BaseTypes.h"

namespace ansiloom {

namespace {

constexpr std::uintptr_t chunkMask = ~(std::uintptr_t{SlabAllocator::chunkBytes} - 1);

// Regions are mapped from the system, not taken from the heap: a released
// region is unmapped at once, where a freed 1 MiB heap block stays resident
// inside the arena until a trim, and a freed mapping of malloc's own raises
// its threshold so that later large buffers stay in the heap too.
class SystemRegions : public SlabAllocator::RegionSource {
public:
    void* obtain() override {
        constexpr std::size_t bytes = SlabAllocator::chunkBytes;
        // Twice the size, then the ends cut off, leaves one aligned region.
        void* mapped = ::mmap(nullptr, 2 * bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED) return nullptr;
        const auto start = reinterpret_cast<std::uintptr_t>(mapped);
        const std::uintptr_t aligned = (start + bytes - 1) & chunkMask;
        if (aligned > start) ::munmap(mapped, aligned - start);
        if (const std::uintptr_t tail = start + 2 * bytes - (aligned + bytes); tail > 0)
            ::munmap(reinterpret_cast<void*>(aligned + bytes), tail);
        return reinterpret_cast<void*>(aligned);
    }
    void give(void* region) override { ::munmap(region, SlabAllocator::chunkBytes); }
};

// Regions mapped ahead and unmapped later by a thread of their own. Lines
// are made by parsers at the lowest priority, and a mapping call holds the
// process's address-space lock, which the window thread's own allocations
// and page faults then wait for while the parser is kept off a processor.
// Regions mapped ahead take one page each until used.
class ReadyRegions : public SlabAllocator::RegionSource {
public:
    explicit ReadyRegions(std::unique_ptr<SlabAllocator::RegionSource> system) : system_(std::move(system)) {
        ready_.reserve(SlabAllocator::readyRegions);
        // Started here, where the first line is made: the constructing
        // thread's priority is the one the mapper inherits.
        mapper_ = std::thread([this] { run(); });
    }
    ~ReadyRegions() override {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_one();
        mapper_.join();
        for (void* region : ready_) system_->give(region);
        for (void* region : unmapping_) system_->give(region);
    }
    ReadyRegions(const ReadyRegions&) = delete;
    ReadyRegions& operator=(const ReadyRegions&) = delete;
    void* obtain() override {
        void* region = nullptr;
        {
            std::lock_guard lock(mutex_);
            asked_ = true;
            if (!ready_.empty()) {
                region = ready_.back();
                ready_.pop_back();
            }
        }
        wake_.notify_one();
        // None ready yet: mapped here, as without the mapper.
        return region ? region : system_->obtain();
    }
    void give(void* region) override {
        {
            std::lock_guard lock(mutex_);
            if (unmapping_.size() < maxQueued) {
                unmapping_.push_back(region);
                region = nullptr;
            }
        }
        wake_.notify_one();
        // The mapper is behind: unmapped here.
        if (region) system_->give(region);
    }

private:
    static constexpr std::size_t maxQueued = 64;

    void run() {
        (void)::pthread_setname_np(::pthread_self(), "cell-regions");
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] {
                return stopping_ || !unmapping_.empty() || (asked_ && ready_.size() < SlabAllocator::readyRegions);
            });
            if (stopping_) return;
            std::vector<void*> unmap;
            unmap.swap(unmapping_);
            const std::size_t wanted = asked_ ? SlabAllocator::readyRegions - ready_.size() : 0;
            lock.unlock();
            // Mapped before the unmapping, so a region just released is not
            // the one handed out next.
            std::vector<void*> made;
            for (std::size_t i = 0; i < wanted; ++i)
                if (void* region = system_->obtain()) {
                    // One page touched: a mapping's first fault sets up
                    // what its later ones need under the address-space
                    // lock, and the parser that meets it would hold that
                    // lock at the lowest priority. The later faults do not
                    // take it.
                    *static_cast<volatile char*>(region) = 0;
                    made.push_back(region);
                }
            for (void* region : unmap) system_->give(region);
            lock.lock();
            for (void* region : made) {
                if (ready_.size() < SlabAllocator::readyRegions)
                    ready_.push_back(region);
                else
                    unmapping_.push_back(region);
            }
            // Mapping failed: wait for the next request rather than spin.
            if (made.size() < wanted) asked_ = false;
        }
    }

    std::unique_ptr<SlabAllocator::RegionSource> system_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<void*> ready_;
    std::vector<void*> unmapping_;
    bool stopping_ = false;
    bool asked_ = false;  // ready regions are made only once one was needed
    std::thread mapper_;
};

[[noreturn]] void fatal(const char* what) {
    std::fprintf(stderr, "SlabAllocator: %s\n", what);
    std::abort();
}

void* systemAllocate(std::size_t bytes) {
    // glibc's malloc aligns to 16 on 64-bit targets.
    void* p = std::malloc(bytes);
    if (!p) fatal("out of memory");
    return p;
}

template <typename T>
void moveToFront(std::vector<T*>& list, T* item) {
    auto it = std::find(list.begin(), list.end(), item);
    if (it != list.end() && it != list.begin()) std::rotate(list.begin(), it, it + 1);
}

}  // namespace

SlabAllocator::SlabAllocator() : SlabAllocator(mappedAhead(std::make_unique<SystemRegions>())) {}

std::unique_ptr<SlabAllocator::RegionSource> SlabAllocator::mappedAhead(std::unique_ptr<RegionSource> source) {
    return std::make_unique<ReadyRegions>(std::move(source));
}

SlabAllocator::SlabAllocator(std::unique_ptr<RegionSource> source) : source_(std::move(source)) {}

SlabAllocator::~SlabAllocator() {
    for (auto& [base, chunk] : chunkByBase_) source_->give(chunk->base);
}

SlabAllocator& SlabAllocator::shared() {
    // Never destroyed: lines owned by other statics may be freed during exit.
    static auto* instance = new SlabAllocator();
    return *instance;
}

std::size_t SlabAllocator::sizeClass(std::size_t bytes) {
    if (bytes > std::numeric_limits<std::size_t>::max() - 15) fatal("size class overflow");
    return (std::max<std::size_t>(bytes, 16) + 15) & ~std::size_t{15};
}

std::byte* SlabAllocator::allocateFromChunk(Chunk& chunk, std::vector<Chunk*>& list) {
    if (chunk.live == 0) removeCached(&chunk);
    chunk.live += 1;
    int index;
    if (!chunk.free.empty()) {
        index = chunk.free.back();
        chunk.free.pop_back();
    } else {
        index = chunk.bumpIndex++;
    }
    bool full = chunk.free.empty() && chunk.bumpIndex == chunk.capacity;
    if (full && list.size() >= 2 && list.front() == &chunk)
        std::rotate(list.begin(), list.begin() + 1, list.end());
    liveBlocks_ += 1;
    return chunk.base + static_cast<std::size_t>(index) * chunk.blockBytes;
}

void* SlabAllocator::allocate(std::size_t bytes) {
    std::size_t cls = sizeClass(bytes);
    if (cls > maxClassBytes) return systemAllocate(cls);

    std::unique_lock guard(lock_);
    auto& list = classes_[cls];
    for (Chunk* chunk : list) {
        if (!chunk->free.empty() || chunk->bumpIndex < chunk->capacity)
            return allocateFromChunk(*chunk, list);
    }
    void* region = source_->obtain();
    if (!region) {
        if (list.empty()) classes_.erase(cls);
        guard.unlock();
        return systemAllocate(cls);
    }
    auto owned = std::make_unique<Chunk>();
    Chunk* chunk = owned.get();
    chunk->base = static_cast<std::byte*>(region);
    chunk->blockBytes = cls;
    chunk->capacity = static_cast<int>(chunkBytes / cls);
    chunkByBase_.emplace(reinterpret_cast<std::uintptr_t>(region), std::move(owned));
    chunkCount_ += 1;
    list.insert(list.begin(), chunk);
    return allocateFromChunk(*chunk, list);
}

void SlabAllocator::removeCached(Chunk* chunk) {
    auto it = std::find(cachedEmpty_.begin(), cachedEmpty_.end(), chunk);
    if (it != cachedEmpty_.end()) cachedEmpty_.erase(it);
}

void* SlabAllocator::releaseLocked(Chunk* chunk) {
    auto cls = classes_.find(chunk->blockBytes);
    if (cls != classes_.end()) {
        auto& list = cls->second;
        list.erase(std::remove(list.begin(), list.end(), chunk), list.end());
        if (list.empty()) classes_.erase(cls);
    }
    removeCached(chunk);
    void* region = chunk->base;
    chunkByBase_.erase(reinterpret_cast<std::uintptr_t>(region));
    chunkCount_ -= 1;
    return region;
}

void SlabAllocator::deallocate(void* block) {
    if (!block) return;
    auto address = reinterpret_cast<std::uintptr_t>(block);
    void* toGive = nullptr;
    {
        std::lock_guard guard(lock_);
        auto found = chunkByBase_.find(address & chunkMask);
        if (found == chunkByBase_.end()) {
            // Not from a chunk: a large block or one served while no region
            // could be had.
            std::free(block);
            return;
        }
        Chunk* chunk = found->second.get();
        auto offset = static_cast<std::size_t>(static_cast<std::byte*>(block) - chunk->base);
        chunk->free.push_back(static_cast<std::int32_t>(offset / chunk->blockBytes));
        chunk->live -= 1;
        liveBlocks_ -= 1;
        auto& list = classes_[chunk->blockBytes];
        if (chunk->live > 0) {
            moveToFront(list, chunk);
            return;
        }
        bool otherEmpty =
            std::any_of(list.begin(), list.end(), [&](Chunk* c) { return c != chunk && c->live == 0; });
        if (otherEmpty) {
            toGive = releaseLocked(chunk);
        } else {
            chunk->free.clear();
            chunk->bumpIndex = 0;
            moveToFront(list, chunk);
            cachedEmpty_.push_back(chunk);
            if (cachedEmpty_.size() > maxCachedEmpty) {
                Chunk* oldest = cachedEmpty_.front();
                cachedEmpty_.erase(cachedEmpty_.begin());
                if (oldest->live == 0) toGive = releaseLocked(oldest);
            }
        }
    }
    if (toGive) source_->give(toGive);
}

int SlabAllocator::chunkCount() const {
    std::lock_guard guard(lock_);
    return chunkCount_;
}

int SlabAllocator::liveBlocks() const {
    std::lock_guard guard(lock_);
    return liveBlocks_;
}

int SlabAllocator::cachedEmptyCount() const {
    std::lock_guard guard(lock_);
    return static_cast<int>(cachedEmpty_.size());
}

std::vector<const void*> SlabAllocator::chunksOfClass(std::size_t classBytes) const {
    std::lock_guard guard(lock_);
    std::vector<const void*> out;
    auto it = classes_.find(classBytes);
    if (it == classes_.end()) return out;
    for (const Chunk* c : it->second) out.push_back(c->base);
    return out;
}

}  // namespace ansiloom
