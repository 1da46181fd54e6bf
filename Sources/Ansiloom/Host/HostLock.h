#pragma once
// The lock that guards a hosted terminal's state against the parser, the main
// thread and the render thread. It records its owner so that a thread can ask
// whether it already holds it without taking it.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <utility>

#include "Ansiloom/Screen/ManagedAtomicU64.h"

namespace ansiloom {

// A process-unique, non-zero identity of the calling thread.
std::uint64_t currentThreadIdentity();

class HostLock {
public:
    HostLock() = default;
    HostLock(const HostLock&) = delete;
    HostLock& operator=(const HostLock&) = delete;

    // The identity of the holding thread, 0 when free. Any thread.
    std::uint64_t owner() const { return owner_.load(); }
    bool heldByCurrentThread() const { return owner() == currentThreadIdentity(); }

    // Reads and other short locked work; re-entrant for the holding thread.
    template <typename F>
    decltype(auto) lockedRun(F&& body) {
        if (heldByCurrentThread()) return std::forward<F>(body)();
        Guard guard(*this);
        return std::forward<F>(body)();
    }

    // Runs `body` only if the lock is free (or already ours) and says whether
    // it ran. For the window's own reads that can wait a frame: a parser
    // preempted inside its slice keeps the lock for as long as the machine
    // keeps it off a processor, which under load was seconds.
    template <typename F>
    bool tryLockedRun(F&& body) {
        if (heldByCurrentThread()) {
            std::forward<F>(body)();
            return true;
        }
        if (!mutex_.try_lock()) return false;
        owner_.store(currentThreadIdentity());
        Guard guard(*this, std::adopt_lock);
        std::forward<F>(body)();
        return true;
    }

    // Work the executor starts (controls, user operations, timers, slices).
    // The executor never starts work while it holds the lock, except when an
    // inline host is handed work from inside a locked run on the main thread:
    // taking the lock again would deadlock, so such work runs in place.
    template <typename F>
    decltype(auto) executorEntry(F&& body) {
        if (heldByCurrentThread()) {
            noteNestedEntry();
            return std::forward<F>(body)();
        }
        deferToWaiters();
        Guard guard(*this);
        return std::forward<F>(body)();
    }

    // Plain lock and release with the owner record, for callers that need a
    // scope of their own (a renderer taking a snapshot). Not re-entrant.
    void lock() {
        if (!mutex_.try_lock()) {
            waiting_.fetch_add(1);
            mutex_.lock();
            waiting_.fetch_sub(1);
        }
        owner_.store(currentThreadIdentity());
    }
    void unlock() {
        owner_.store(0);
        mutex_.unlock();
    }

private:
    struct Guard {
        explicit Guard(HostLock& l) : lock(l) { lock.lock(); }
        Guard(HostLock& l, std::adopt_lock_t) : lock(l) {}
        ~Guard() { lock.unlock(); }
        HostLock& lock;
    };
    void noteNestedEntry();
    // The executor retakes the lock slice after slice; a plain mutex lets it
    // win every time, and a main thread waiting to draw or read starved for
    // seconds while many terminals printed. Waiters go first, for a bounded
    // time.
    void deferToWaiters();

    std::atomic<int> waiting_{0};
    std::mutex mutex_;
    ManagedAtomicU64 owner_;
};

}  // namespace ansiloom
