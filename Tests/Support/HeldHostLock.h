#pragma once
// A terminal's lock held by another thread, as a parser preempted inside its
// slice holds it, until release() or the end of the scope. The hold is
// bounded, so that a window thread that does wait for it fails its test
// instead of hanging it.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "Ansiloom/Host/HostLock.h"

namespace ansiloom::testing {

class HeldHostLock {
public:
    explicit HeldHostLock(HostLock& lock) : lock_(lock) {
        holder_ = std::thread([this] {
            lock_.lock();
            std::unique_lock guard(m_);
            held_ = true;
            cv_.notify_all();
            cv_.wait_for(guard, std::chrono::seconds(20), [this] { return release_; });
            lock_.unlock();
        });
        std::unique_lock guard(m_);
        cv_.wait(guard, [this] { return held_; });
    }
    ~HeldHostLock() { release(); }
    HeldHostLock(const HeldHostLock&) = delete;
    HeldHostLock& operator=(const HeldHostLock&) = delete;

    // Still held by the other thread: the caller went on without it.
    bool stillHeld() const { return lock_.owner() != 0 && !lock_.heldByCurrentThread(); }

    void release() {
        if (!holder_.joinable()) return;
        {
            std::lock_guard guard(m_);
            release_ = true;
        }
        cv_.notify_all();
        holder_.join();
    }

private:
    HostLock& lock_;
    std::mutex m_;
    std::condition_variable cv_;
    bool held_ = false, release_ = false;
    std::thread holder_;
};

}  // namespace ansiloom::testing
