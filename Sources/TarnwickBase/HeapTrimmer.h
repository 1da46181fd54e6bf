#pragma once
// Hands memory that the heap has freed but still holds back to the system.
// glibc keeps freed chunks inside its arenas, and gives back only the top of
// each; after a pane closes or a burst of output ends, most of what it held
// sits in the middle. A request asks for a trim once things have been quiet
// for a moment: later requests push it back, so a run of closes trims once,
// and the trim runs on a thread of its own, never on the caller's.
//
// Any thread.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace tarnwick::base {

class HeapTrimmer {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds defaultQuiet{1500};
    // Below this much free memory in the arenas a trim would give back too
    // little for its walk of them.
    static constexpr std::size_t defaultMinimumFree = std::size_t{8} << 20;

    struct Hooks {
        std::function<std::size_t()> freeBytes;  // freed but held by the heap
        std::function<void()> trim;
    };

    // The process's trimmer, over the C library's heap. Never destroyed.
    static HeapTrimmer& shared();

    // Buffers of this size and more are mapped from the system each, and
    // unmapped when freed. Left to itself, glibc raises this threshold to
    // the size of each mapped buffer freed, and then keeps every later
    // buffer up to that size in its arenas, where buffers made on one thread
    // and freed on another strand the memory around them: a pane's memory
    // grew with every burst it printed. Set once, at the start of the process.
    static constexpr std::size_t mapThreshold = 128 * 1024;
    static void fixMapThreshold();

    explicit HeapTrimmer(Hooks hooks, std::chrono::milliseconds quiet = defaultQuiet,
                         std::size_t minimumFree = defaultMinimumFree);
    ~HeapTrimmer();
    HeapTrimmer(const HeapTrimmer&) = delete;
    HeapTrimmer& operator=(const HeapTrimmer&) = delete;

    void request();
    // Trims done and requests that found too little to give back.
    int trims() const;
    int skipped() const;

private:
    void run();

    Hooks hooks_;
    const std::chrono::milliseconds quiet_;
    const std::size_t minimumFree_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::optional<Clock::time_point> due_;
    bool stopping_ = false;
    int trims_ = 0;
    int skipped_ = 0;
    std::thread worker_;
};

}  // namespace tarnwick::base
