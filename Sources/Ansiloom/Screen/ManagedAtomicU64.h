#pragma once
// A 64-bit counter shared between threads (render identities, renderer
// damage counters).

#include <atomic>
#include <cstdint>

namespace ansiloom {

class ManagedAtomicU64 {
public:
    std::uint64_t load() const { return value_.load(std::memory_order_relaxed); }
    void store(std::uint64_t v) { value_.store(v, std::memory_order_relaxed); }
    // Adds and returns the value before the add; wraps modulo 2^64.
    std::uint64_t fetchAdd(std::uint64_t delta) { return value_.fetch_add(delta, std::memory_order_relaxed); }
    // Stores `v` and returns the value before.
    std::uint64_t exchange(std::uint64_t v) { return value_.exchange(v, std::memory_order_relaxed); }

private:
    std::atomic<std::uint64_t> value_{0};
};

}  // namespace ansiloom
