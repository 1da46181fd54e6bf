#pragma once
// Storage for byte buffers that cross threads (reader batches, output on its
// way to a parser). A buffer goes back to the pool when its last holder is
// done with it instead of being freed by whichever thread that is: a free
// takes the heap lock of the thread that allocated the buffer, and a thread
// preempted while holding it (a parser at its low priority, above all) then
// stalls the window thread's own allocations.
//
// Any thread.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace ansiloom {

class BytePool {
public:
    // What the pool holds at most, counted in capacity. When full, smaller
    // kept storage gives way to larger; storage that finds no room, and one
    // huge buffer, is freed as before.
    static constexpr std::size_t heldLimit = 8u << 20;
    static constexpr std::size_t bufferLimit = 1u << 20;

    // The process's pool. Never destroyed: buffers can come back during exit.
    static BytePool& shared();

    // An empty buffer with room for at least `capacity` bytes: kept storage
    // when some is large enough, else new.
    std::vector<std::uint8_t> take(std::size_t capacity);
    // Keeps `used`'s storage, emptied, within the limits; else `used` keeps
    // it and its owner frees it as before.
    void giveBack(std::vector<std::uint8_t>& used);
    // `bytes`, shared read-only; its storage comes back when the last holder
    // lets go, so the pool must outlive what it shares.
    std::shared_ptr<const std::vector<std::uint8_t>> share(std::vector<std::uint8_t> bytes);

    std::size_t heldBytes() const;

private:
    mutable std::mutex lock_;
    std::vector<std::vector<std::uint8_t>> kept_;
    std::size_t held_ = 0;
};

}  // namespace ansiloom
