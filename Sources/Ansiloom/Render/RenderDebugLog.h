#pragma once
// Where render diagnostics go: lines beginning "render: ". Absent unless a
// developer installs a hook. Render threads read the hook while the main
// thread may replace it: a reader copies the shared pointer under a lock and
// keeps the closure it took alive for its call. (A mutex rather than an
// atomic shared pointer: the library's lock bit is invisible to the thread
// checker.) `active` is a plain atomic flag so that writers can skip
// building a line without taking the lock.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>

namespace ansiloom::render {

struct RenderDebugLog {
    using Hook = std::function<void(std::string_view)>;

    static void setHook(Hook hook) {
        auto next = hook ? std::make_shared<const Hook>(std::move(hook)) : nullptr;
        State& s = state();
        std::lock_guard lock(s.mutex);
        s.hook.swap(next);
        s.active.store(s.hook != nullptr, std::memory_order_release);
    }
    static std::shared_ptr<const Hook> hook() {
        State& s = state();
        std::lock_guard lock(s.mutex);
        return s.hook;
    }
    // Writers test this before they build a line.
    static bool active() { return state().active.load(std::memory_order_acquire); }
    static void write(std::string_view line) {
        if (!active()) return;
        if (auto h = hook()) (*h)(line);
    }

private:
    struct State {
        std::mutex mutex;
        std::shared_ptr<const Hook> hook;
        std::atomic<bool> active{false};
    };
    static State& state() {
        static State value;
        return value;
    }
};

}  // namespace ansiloom::render
