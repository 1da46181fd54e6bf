#pragma once
// Storage for byte buffers that cross threads (reader batches, output on its
// way to a parser). A buffer goes back to the pool when its last holder is
// done with it instead of being freed by whichever thread that is, and is
// taken again for the next buffer: a burst of output allocates and maps
// nothing once the pool has filled.
//
// No thread waits on another here. Taking and giving back claim slots with
// atomic operations: a parser, at the lowest priority, can be kept off a
// processor for hundreds of milliseconds, and a lock it held (the pool's, a
// heap arena's, the address space's while it unmapped) would keep the window
// thread waiting as long. Storage the pool does not keep, and what it keeps
// once nobody has taken any for a while, is freed by a thread of the pool's
// own at normal priority.
//
// Any thread.

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

namespace ansiloom {

class BytePool {
public:
    // What the pool holds at most: this much capacity in this many buffers.
    // When full, smaller kept storage gives way to larger; storage that
    // finds no room, and one huge buffer, is freed by the pool's thread.
    static constexpr std::size_t heldLimit = 64u << 20;
    static constexpr std::size_t bufferLimit = 8u << 20;
    static constexpr std::size_t slotCount = 256;
    // Kept storage goes back to the system once none was taken or given
    // back for this long: a burst's buffers do not stay with an idle window.
    static constexpr std::chrono::milliseconds defaultIdleRelease{2000};

    explicit BytePool(std::chrono::milliseconds idleRelease = defaultIdleRelease);
    ~BytePool();
    BytePool(const BytePool&) = delete;
    BytePool& operator=(const BytePool&) = delete;

    // The process's pool. Never destroyed: buffers can come back during exit.
    static BytePool& shared();

    // Starts the pool's thread now, if it has not started: it inherits the
    // priority of the thread that starts it, so threads that lower their own
    // call this first (lowerThisThread).
    void startThread() { startReleaser(); }

    // Storage at least this large is made in steps of an eighth of its
    // power of two, so buffers of nearly one size (a burst's chunks) fit
    // each other's storage; below it malloc serves from its heap anyway.
    static constexpr std::size_t stepsFrom = 128u << 10;
    // The most kept storage a request may take: twice its size, so a small
    // buffer never holds a burst's large storage (what is in flight is
    // counted in bytes used, not in capacity).
    static constexpr std::size_t keptAtMost(std::size_t capacity) {
        return capacity > bufferLimit ? capacity : std::max<std::size_t>(4096, 2 * capacity);
    }
    static std::size_t stepped(std::size_t capacity);

    // An empty buffer with room for at least `capacity` bytes: the smallest
    // kept storage large enough, up to keptAtMost, else new (stepped).
    std::vector<std::uint8_t> take(std::size_t capacity);
    // Keeps `count` buffers of stepped(`capacity`) ready while storage of
    // that size is asked for, made and written through by the pool's thread
    // (none before the first such request): the first touch of
    // new storage can wait on the address space's lock, held meanwhile by a
    // thread at the lowest priority, and the window thread copying keeper
    // output must not. Only requests keptAtMost lets take them.
    void keepReady(std::size_t capacity, std::size_t count);
    // Takes `used`'s storage, emptied: kept within the limits, else freed by
    // the pool's thread. `used` is left without storage either way.
    void giveBack(std::vector<std::uint8_t>& used);
    // Appends `bytes` to `to`; when they do not fit, `to` moves into larger
    // storage from the pool (twice its capacity, up to `grownAtMost` unless
    // the bytes need more) and its old storage goes back: a vector's own
    // growth would allocate, and free the old storage, on this thread.
    void append(std::vector<std::uint8_t>& to, std::span<const std::uint8_t> bytes,
                std::size_t grownAtMost = bufferLimit);
    // `bytes`, shared read-only; its storage comes back when the last holder
    // lets go, so the pool must outlive what it shares.
    std::shared_ptr<const std::vector<std::uint8_t>> share(std::vector<std::uint8_t> bytes);

    std::size_t heldBytes() const { return held_.load(std::memory_order_relaxed); }
    // Storage given up and not yet freed by the pool's thread.
    std::size_t waitingToBeFreed() const;

private:
    // A buffer's place. A thread claims a slot by moving its state from
    // empty or full to busy, and alone touches the storage until it stores
    // the state again.
    struct Slot {
        enum : std::uint32_t { empty, busy, full };
        std::atomic<std::uint32_t> state{empty};
        std::atomic<std::size_t> capacity{0};  // of the storage while full
        std::vector<std::uint8_t> storage;
    };
    static constexpr std::size_t doomedCount = 128;

    static bool put(std::span<Slot> slots, std::vector<std::uint8_t>& storage);
    // The full slot of least capacity at least `atLeast` (below `below`),
    // claimed busy; nullptr when there is none.
    static Slot* claimSmallest(std::span<Slot> slots, std::size_t atLeast, std::size_t below);
    void doom(std::vector<std::uint8_t>& storage);
    void wakeReleaser();
    void noteUse();
    void startReleaser();
    void runReleaser();
    void freeAll(std::span<Slot> slots, bool kept);
    void topUpReady();
    // An empty kept slot, made by freeing the smallest storage below
    // `capacity` when there is none; false when all kept storage is larger.
    bool makeRoom(std::size_t capacity);

    const std::chrono::milliseconds idleRelease_;
    std::array<Slot, slotCount> kept_;
    std::array<Slot, doomedCount> doomed_;
    std::atomic<std::size_t> held_{0};
    std::atomic<std::int64_t> lastUse_{0};  // steady clock, nanoseconds
    std::atomic<std::size_t> readyCapacity_{0};
    std::atomic<std::size_t> readyCount_{0};
    std::atomic<std::int64_t> readyAskedAt_{std::numeric_limits<std::int64_t>::min() / 2};
    // Ready buffers kept, as the releaser last counted them less those taken.
    std::atomic<std::size_t> readyLeft_{0};
    // Bumped for work for the releaser; it sleeps on the value, so no
    // wake-up is lost and no thread that gives storage back takes a lock.
    std::atomic<std::uint32_t> signal_{0};
    std::atomic<bool> releaserAsleep_{false};
    std::atomic<bool> stopping_{false};
    std::once_flag releaserStarted_;
    std::thread releaser_;
};

}  // namespace ansiloom
