#pragma once
// Counters shared by a terminal host, its view and the renderer. The host
// bumps `seq` at the end of every slice; the view does the same to ask for a
// frame and sets `forceFull` after a size change; snapshots copy `epoch` and
// `seq`. Any thread.

#include <functional>
#include <mutex>
#include <string_view>

#include "Ansiloom/Screen/ManagedAtomicU64.h"

namespace ansiloom {

class RenderDamage {
public:
    using BumpHook = std::function<void(std::string_view reason)>;

    ManagedAtomicU64 seq;
    ManagedAtomicU64 forceFull;
    ManagedAtomicU64 epoch;
    ManagedAtomicU64 lastSubmitted;
    ManagedAtomicU64 lastPresented;
    ManagedAtomicU64 enqueued;

    // A frame is due: a change not yet submitted, or a full rebuild asked for.
    bool needsFrame() const {
        const std::uint64_t s = seq.load();
        if (s != lastSubmitted.load()) return true;
        return forceFull.load() == 1;
    }
    // Every change that should reach the screen.
    void bump(std::string_view reason) {
        seq.fetchAdd(1);
        notifyBump(reason);
    }
    // The next snapshot is a full baseline; normally followed by a bump.
    void requestFull() { forceFull.store(1); }

    void setOnBump(BumpHook hook) {
        std::lock_guard lock(mutex_);
        onBump_ = std::move(hook);
    }
    // Calls the hook, if any, outside the lock.
    void notifyBump(std::string_view reason) {
        BumpHook hook;
        {
            std::lock_guard lock(mutex_);
            hook = onBump_;
        }
        if (hook) hook(reason);
    }

private:
    std::mutex mutex_;
    BumpHook onBump_;
};

}  // namespace ansiloom
