/*
 * Trims the heap after a delay, on one worker thread. A request sets a due time under the mutex
 * and wakes the worker, which sleeps until that time passes unmoved, then compares the free bytes
 * with the minimum and either trims or counts a skip. The destructor stops the worker and joins
 * it.
 */
#include "TarnwickBase/HeapTrimmer.h"

#include <malloc.h>

namespace tarnwick::base {

HeapTrimmer& HeapTrimmer::shared() {
    static auto* trimmer = new HeapTrimmer(Hooks{
        .freeBytes = [] { return ::mallinfo2().fordblks; },
        .trim = [] { ::malloc_trim(0); },
    });
    return *trimmer;
}

void HeapTrimmer::fixMapThreshold() {
    // An explicit threshold also turns the raising off.
    (void)::mallopt(M_MMAP_THRESHOLD, static_cast<int>(mapThreshold));
}

HeapTrimmer::HeapTrimmer(Hooks hooks, std::chrono::milliseconds quiet, std::size_t minimumFree)
    : hooks_(std::move(hooks)), quiet_(quiet), minimumFree_(minimumFree) {}

HeapTrimmer::~HeapTrimmer() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    // Joining waits out a trim already under way; a request whose time has not come is dropped.
    if (worker_.joinable()) worker_.join();
}

void HeapTrimmer::request() {
    {
        std::lock_guard lock(mutex_);
        due_ = Clock::now() + quiet_;
        // Started on first use: a process that never asks has no thread.
        if (!worker_.joinable()) worker_ = std::thread([this] { run(); });
    }
    wake_.notify_all();
}

void HeapTrimmer::run() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (!due_) {
            wake_.wait(lock, [&] { return stopping_ || due_; });
            continue;
        }
        const auto due = *due_;
        // True when stopping or when a newer request moved the time: the loop then starts over.
        if (wake_.wait_until(lock, due, [&] { return stopping_ || due_ != due; })) continue;
        // Cleared before the lock is released, so a request made during the trim sets a new time
        // and is not lost.
        due_.reset();
        lock.unlock();
        const bool worth = hooks_.freeBytes() >= minimumFree_;
        if (worth) hooks_.trim();
        lock.lock();
        ++(worth ? trims_ : skipped_);
    }
}

int HeapTrimmer::trims() const {
    std::lock_guard lock(mutex_);
    return trims_;
}

int HeapTrimmer::skipped() const {
    std::lock_guard lock(mutex_);
    return skipped_;
}

}  // namespace tarnwick::base
