/*
 * Gives each thread its identity and makes executor work yield to threads blocked in lock().
 */
#include "Ansiloom/Host/HostLock.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "Ansiloom/BaseTypes.h"

namespace ansiloom {

std::uint64_t currentThreadIdentity() {
    // Starts at 1 because an owner of 0 means the lock is free.
    static std::atomic<std::uint64_t> next{1};
    thread_local const std::uint64_t identity = next.fetch_add(1, std::memory_order_relaxed);
    return identity;
}

void HostLock::deferToWaiters() {
    // Long enough for a woken waiter to be scheduled on a busy machine.
    constexpr auto longestDeferral = std::chrono::milliseconds(2);
    if (waiting_.load() == 0) return;
    // Past the deadline the caller competes for the mutex even if waiters remain.
    const auto until = std::chrono::steady_clock::now() + longestDeferral;
    while (waiting_.load() > 0 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
}

void HostLock::noteNestedEntry() {
    TARNWICK_LOG(LogCategory::host, "host lock: work submitted while holding the lock ran in place");
}

}  // namespace ansiloom
