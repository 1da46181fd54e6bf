#include "Ansiloom/Host/MainQueue.h"

#include <algorithm>
#include <utility>

namespace ansiloom {

namespace {
constexpr std::chrono::milliseconds donePollInterval{5};

std::mutex& installMutex() {
    static std::mutex m;
    return m;
}
std::shared_ptr<MainQueue>& installed() {
    static std::shared_ptr<MainQueue> q;
    return q;
}
}  // namespace

std::shared_ptr<MainQueue> MainQueue::shared() {
    std::lock_guard lock(installMutex());
    auto& q = installed();
    if (!q) q = std::make_shared<PumpMainQueue>();
    return q;
}

void MainQueue::install(std::shared_ptr<MainQueue> queue) {
    std::shared_ptr<MainQueue> old;
    {
        std::lock_guard lock(installMutex());
        old = std::exchange(installed(), std::move(queue));
    }
    // `old` is released outside the lock: its pending work may own objects
    // whose destructors ask for the main queue.
}

void MainQueue::postCall(InlineCall call) {
    if (!call) return;
    // A Task must be copyable; the call is not.
    post(Task([shared = std::make_shared<InlineCall>(std::move(call))] { (*shared)(); }));
}

PumpMainQueue::PumpMainQueue() : owner_(std::this_thread::get_id()) {}

// Notifies under the lock, so posted work cannot destroy this queue while
// the poster still touches it.
void PumpMainQueue::post(Task task) {
    std::lock_guard lock(mutex_);
    schedule_.push(std::move(task));
    wake_.notify_all();
}

void PumpMainQueue::postAfter(std::chrono::nanoseconds delay, Task task) {
    std::lock_guard lock(mutex_);
    (void)schedule_.pushAt(TaskSchedule::Clock::now() + delay, std::move(task));
    wake_.notify_all();
}

bool PumpMainQueue::isMainThread() const { return std::this_thread::get_id() == owner_; }

bool PumpMainQueue::pumpUntil(const std::function<bool()>& done, std::chrono::nanoseconds timeout) {
    const auto deadline = TaskSchedule::Clock::now() + timeout;
    std::unique_lock lock(mutex_);
    for (;;) {
        lock.unlock();
        if (done()) return true;
        lock.lock();
        const auto now = TaskSchedule::Clock::now();
        if (auto task = schedule_.popReady(now)) {
            lock.unlock();
            (*task)();
            task.reset();
            lock.lock();
            continue;
        }
        if (now >= deadline) break;
        // Wakes now and then as well: `done` may watch state that other
        // threads change without posting here.
        auto until = std::min(deadline, now + donePollInterval);
        if (auto due = schedule_.nextDue(); due && *due < until) until = *due;
        wake_.wait_until(lock, until);
    }
    lock.unlock();
    return done();
}

void PumpMainQueue::runPending() {
    std::unique_lock lock(mutex_);
    while (auto task = schedule_.popReady(TaskSchedule::Clock::now())) {
        lock.unlock();
        (*task)();
        task.reset();
        lock.lock();
    }
}

}  // namespace ansiloom
