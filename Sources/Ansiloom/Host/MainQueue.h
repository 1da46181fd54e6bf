#pragma once
// The main thread's queue as the engine sees it. The application installs an
// implementation over its event loop at start-up; tests and tools use
// PumpMainQueue and run posted work themselves.

#include "Ansiloom/Host/InlineCall.h"
#include "Ansiloom/Host/TaskSchedule.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>

namespace ansiloom {

class MainQueue {
public:
    virtual ~MainQueue() = default;
    // Runs `task` on the main thread later, in posting order. Any thread.
    virtual void post(Task task) = 0;
    // The same for a closure built in place (what parsers post): a queue
    // that recycles its storage hands it over with no allocation. Any thread.
    template <class F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, Task> && std::is_invocable_v<std::decay_t<F>&>) void post(F&& f) {
        postCall(InlineCall(std::forward<F>(f)));
    }
    // By default wrapped in a Task.
    virtual void postCall(InlineCall call);
    // Runs `task` on the main thread after `delay`. Any thread.
    virtual void postAfter(std::chrono::nanoseconds delay, Task task) = 0;
    virtual bool isMainThread() const = 0;

    // The process-wide main queue. Until one is installed, a PumpMainQueue
    // owned by the first thread that asks (normally the main thread).
    static std::shared_ptr<MainQueue> shared();
    // Replaces the process-wide main queue; null restores the default.
    static void install(std::shared_ptr<MainQueue> queue);
};

// A main queue that runs its work only when its owner thread pumps it.
class PumpMainQueue final : public MainQueue {
public:
    PumpMainQueue();  // the constructing thread becomes the main thread

    using MainQueue::post;

    void post(Task task) override;
    void postAfter(std::chrono::nanoseconds delay, Task task) override;
    bool isMainThread() const override;

    // Runs posted work on the calling thread until `done()` holds or `timeout`
    // passes; returns `done()`. Checks `done` before and after every task.
    bool pumpUntil(const std::function<bool()>& done, std::chrono::nanoseconds timeout);
    // Runs the work that is due now, and work that it posts, until none is left.
    void runPending();

private:
    std::thread::id owner_;
    std::mutex mutex_;
    std::condition_variable wake_;
    TaskSchedule schedule_;
};

}  // namespace ansiloom
