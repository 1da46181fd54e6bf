#include "Ansiloom/Host/BytePool.h"

#include <linux/futex.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <ctime>
#include <utility>

namespace ansiloom {

namespace {

std::int64_t steadyNanos() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Claiming a slot can lose to another thread; after this many tries the
// caller allocates or frees as it would without a pool.
constexpr int claimTries = 4;

// The releaser sleeps on the signal word itself, with a timeout for the
// idle release (std::atomic's wait has none); a wake takes no lock.
void futexWait(std::atomic<std::uint32_t>& word, std::uint32_t seen, const timespec* timeout) {
    static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));
    (void)::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAIT_PRIVATE, seen, timeout, nullptr, 0);
}
void futexWakeAll(std::atomic<std::uint32_t>& word) {
    (void)::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr,
                    0);
}

}  // namespace

BytePool::BytePool(std::chrono::milliseconds idleRelease) : idleRelease_(idleRelease) {}

BytePool::~BytePool() {
    stopping_.store(true);
    wakeReleaser();
    if (releaser_.joinable()) releaser_.join();
    freeAll(kept_, true);
    freeAll(doomed_, false);
}

BytePool& BytePool::shared() {
    static auto* pool = new BytePool;
    return *pool;
}

bool BytePool::put(std::span<Slot> slots, std::vector<std::uint8_t>& storage) {
    const std::size_t capacity = storage.capacity();
    for (Slot& slot : slots) {
        std::uint32_t expected = Slot::empty;
        if (slot.state.load(std::memory_order_relaxed) != Slot::empty ||
            !slot.state.compare_exchange_strong(expected, Slot::busy, std::memory_order_acquire))
            continue;
        slot.storage = std::move(storage);
        storage = {};
        slot.capacity.store(capacity, std::memory_order_relaxed);
        slot.state.store(Slot::full, std::memory_order_release);
        return true;
    }
    return false;
}

BytePool::Slot* BytePool::claimSmallest(std::span<Slot> slots, std::size_t atLeast, std::size_t below) {
    for (int attempt = 0; attempt < claimTries; ++attempt) {
        Slot* best = nullptr;
        std::size_t bestCapacity = 0;
        for (Slot& slot : slots) {
            if (slot.state.load(std::memory_order_acquire) != Slot::full) continue;
            const std::size_t c = slot.capacity.load(std::memory_order_relaxed);
            if (c >= atLeast && c < below && (!best || c < bestCapacity)) {
                best = &slot;
                bestCapacity = c;
            }
        }
        if (!best) return nullptr;
        std::uint32_t expected = Slot::full;
        // Taken meanwhile by another thread: look again.
        if (!best->state.compare_exchange_strong(expected, Slot::busy, std::memory_order_acquire)) continue;
        // Emptied and filled again between the look and the claim: another
        // size, still a valid claim if it serves.
        if (best->storage.capacity() >= atLeast && best->storage.capacity() < below) return best;
        best->state.store(Slot::full, std::memory_order_release);
    }
    return nullptr;
}

void BytePool::noteUse() { lastUse_.store(steadyNanos(), std::memory_order_relaxed); }

std::size_t BytePool::stepped(std::size_t capacity) {
    if (capacity < stepsFrom) return capacity;
    const std::size_t step = std::bit_floor(capacity) / 8;
    return (capacity + step - 1) / step * step;
}

std::vector<std::uint8_t> BytePool::take(std::size_t capacity) {
    noteUse();
    std::vector<std::uint8_t> out;
    if (Slot* slot = claimSmallest(kept_, capacity, keptAtMost(capacity) + 1)) {
        out = std::move(slot->storage);
        slot->storage = {};
        slot->state.store(Slot::empty, std::memory_order_release);
        held_.fetch_sub(out.capacity(), std::memory_order_relaxed);
        out.clear();
    }
    const std::size_t ready = readyCapacity_.load(std::memory_order_relaxed);
    if (ready != 0 && capacity <= ready && ready <= keptAtMost(capacity)) {
        readyAskedAt_.store(lastUse_.load(std::memory_order_relaxed), std::memory_order_relaxed);
        // Woken at half, so the window thread makes no system call per take.
        bool wake = out.capacity() == 0;
        if (out.capacity() == ready) {
            // Down by one, never below none, though takes may race.
            std::size_t left = readyLeft_.load(std::memory_order_relaxed);
            while (left > 0 && !readyLeft_.compare_exchange_weak(left, left - 1, std::memory_order_relaxed)) {}
            wake = (left > 0 ? left - 1 : 0) <= readyCount_.load(std::memory_order_relaxed) / 2;
        }
        if (wake) {
            startReleaser();
            wakeReleaser();
        }
    }
    if (out.capacity() < capacity) out.reserve(stepped(capacity));
    return out;
}

void BytePool::keepReady(std::size_t capacity, std::size_t count) {
    const std::size_t ready = capacity == 0 ? 0 : stepped(capacity);
    readyCapacity_.store(ready);
    readyCount_.store(count);
}

void BytePool::topUpReady() {
    const std::size_t ready = readyCapacity_.load(std::memory_order_relaxed);
    const std::size_t wanted = readyCount_.load(std::memory_order_relaxed);
    if (ready == 0 || ready > bufferLimit) return;
    // Only while storage of that size is asked for: an idle window or one
    // that prints a line at a time keeps none.
    const auto askedFor = std::chrono::nanoseconds(steadyNanos() - readyAskedAt_.load(std::memory_order_relaxed));
    if (askedFor >= idleRelease_) return;
    std::size_t have = 0;
    for (const Slot& slot : kept_)
        if (slot.state.load(std::memory_order_acquire) == Slot::full &&
            slot.capacity.load(std::memory_order_relaxed) == ready)
            ++have;
    while (have < wanted && held_.load(std::memory_order_relaxed) + ready <= heldLimit) {
        // A place first: storage made and then freed for want of one would
        // map and unmap it each time a take wakes this thread.
        if (!makeRoom(ready)) break;
        // Value-initialised, so every page is there before anyone copies in.
        std::vector<std::uint8_t> storage(ready);
        storage.clear();
        held_.fetch_add(ready, std::memory_order_relaxed);
        if (!put(kept_, storage)) {
            held_.fetch_sub(ready, std::memory_order_relaxed);
            break;
        }
        ++have;
    }
    readyLeft_.store(have, std::memory_order_relaxed);
}

bool BytePool::makeRoom(std::size_t capacity) {
    for (const Slot& slot : kept_)
        if (slot.state.load(std::memory_order_relaxed) == Slot::empty) return true;
    Slot* smaller = claimSmallest(kept_, 0, capacity);
    if (!smaller) return false;
    std::vector<std::uint8_t> evicted = std::move(smaller->storage);
    smaller->storage = {};
    smaller->state.store(Slot::empty, std::memory_order_release);
    held_.fetch_sub(evicted.capacity(), std::memory_order_relaxed);
    return true;
}

void BytePool::giveBack(std::vector<std::uint8_t>& used) {
    const std::size_t capacity = used.capacity();
    if (capacity == 0) return;
    noteUse();
    used.clear();
    if (capacity <= bufferLimit) {
        for (int round = 0; round < 2 * claimTries; ++round) {
            std::size_t held = held_.load(std::memory_order_relaxed);
            if (held + capacity <= heldLimit) {
                if (!held_.compare_exchange_weak(held, held + capacity, std::memory_order_relaxed)) continue;
                if (put(kept_, used)) {
                    startReleaser();
                    // The releaser sleeps while nothing is kept: it must look
                    // at the clock again.
                    if (held == 0) wakeReleaser();
                    return;
                }
                held_.fetch_sub(capacity, std::memory_order_relaxed);
            }
            // Full of bytes or of buffers: smaller storage makes room for
            // larger, which more requests fit.
            Slot* smaller = claimSmallest(kept_, 0, capacity);
            if (!smaller) break;
            std::vector<std::uint8_t> evicted = std::move(smaller->storage);
            smaller->storage = {};
            smaller->state.store(Slot::empty, std::memory_order_release);
            held_.fetch_sub(evicted.capacity(), std::memory_order_relaxed);
            doom(evicted);
        }
    }
    doom(used);
}

void BytePool::wakeReleaser() {
    signal_.fetch_add(1);
    // Awake, it looks at the word before it sleeps again.
    if (releaserAsleep_.load()) futexWakeAll(signal_);
}

void BytePool::doom(std::vector<std::uint8_t>& storage) {
    startReleaser();
    if (!put(doomed_, storage)) {
        // The releaser is behind: freed here, as without a pool.
        storage = {};
        return;
    }
    wakeReleaser();
}

void BytePool::append(std::vector<std::uint8_t>& to, std::span<const std::uint8_t> bytes, std::size_t grownAtMost) {
    const std::size_t needed = to.size() + bytes.size();
    if (needed > to.capacity()) {
        std::vector<std::uint8_t> larger = take(std::max(needed, std::min(2 * to.capacity(), grownAtMost)));
        larger.insert(larger.end(), to.begin(), to.end());
        giveBack(to);
        to = std::move(larger);
    }
    to.insert(to.end(), bytes.begin(), bytes.end());
}

std::shared_ptr<const std::vector<std::uint8_t>> BytePool::share(std::vector<std::uint8_t> bytes) {
    auto* owned = new std::vector<std::uint8_t>(std::move(bytes));
    return std::shared_ptr<const std::vector<std::uint8_t>>(owned, [this](const std::vector<std::uint8_t>* p) {
        auto* mine = const_cast<std::vector<std::uint8_t>*>(p);
        giveBack(*mine);
        delete mine;
    });
}

std::size_t BytePool::waitingToBeFreed() const {
    std::size_t n = 0;
    for (const Slot& slot : doomed_)
        if (slot.state.load(std::memory_order_acquire) != Slot::empty) ++n;
    return n;
}

void BytePool::startReleaser() {
    std::call_once(releaserStarted_, [this] { releaser_ = std::thread([this] { runReleaser(); }); });
}

void BytePool::freeAll(std::span<Slot> slots, bool kept) {
    for (Slot& slot : slots) {
        std::uint32_t expected = Slot::full;
        if (!slot.state.compare_exchange_strong(expected, Slot::busy, std::memory_order_acquire)) continue;
        std::vector<std::uint8_t> storage = std::move(slot.storage);
        slot.storage = {};
        slot.state.store(Slot::empty, std::memory_order_release);
        if (kept) held_.fetch_sub(storage.capacity(), std::memory_order_relaxed);
    }
}

void BytePool::runReleaser() {
    (void)::pthread_setname_np(::pthread_self(), "byte-pool");
    for (;;) {
        const std::uint32_t seen = signal_.load();
        if (stopping_.load()) return;
        freeAll(doomed_, false);
        timespec nap{};
        const timespec* timeout = nullptr;
        const auto idleFor = std::chrono::nanoseconds(steadyNanos() - lastUse_.load(std::memory_order_relaxed));
        const bool idle = idleFor >= idleRelease_;
        if (idle && held_.load(std::memory_order_relaxed) > 0) {
            freeAll(kept_, true);
            readyLeft_.store(0, std::memory_order_relaxed);
            continue;
        }
        if (!idle) topUpReady();
        if (held_.load(std::memory_order_relaxed) > 0) {
            // Until it may have been idle long enough, or storage is given up.
            const auto left = std::chrono::nanoseconds(idleRelease_) - idleFor;
            nap.tv_sec = static_cast<time_t>(left.count() / 1'000'000'000);
            nap.tv_nsec = static_cast<long>(left.count() % 1'000'000'000);
            timeout = &nap;
        }
        releaserAsleep_.store(true);
        futexWait(signal_, seen, timeout);
        releaserAsleep_.store(false);
    }
}

}  // namespace ansiloom
