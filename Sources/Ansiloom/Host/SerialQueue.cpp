#include "Ansiloom/Host/SerialQueue.h"

#include <pthread.h>

#include <utility>
#include <vector>

namespace ansiloom {

namespace {
// The queue whose task the current thread is running, if any.
thread_local const void* currentQueue = nullptr;
// Linux limits thread names to 15 bytes plus the terminator.
constexpr std::size_t threadNameMax = 15;
}  // namespace

struct SerialQueue::Core {
    std::mutex mutex;
    std::condition_variable wake;
    TaskSchedule schedule;
    bool stopping = false;
    bool running = false;  // the queue's thread is inside a task
    bool lent = false;     // another thread runs a task in its place
};

SerialQueue::SerialQueue(std::string label)
    : label_(std::move(label)), core_(std::make_shared<Core>()) {
    thread_ = std::thread(&SerialQueue::run, core_);
    pthread_setname_np(thread_.native_handle(), label_.substr(0, threadNameMax).c_str());
}

SerialQueue::~SerialQueue() {
    stop(StopMode::drain);
    if (thread_.get_id() == std::this_thread::get_id())
        thread_.detach();  // the loop holds its core and ends after this task
    else
        thread_.join();
}

void SerialQueue::run(std::shared_ptr<Core> core) {
    currentQueue = core.get();
    std::unique_lock lock(core->mutex);
    for (;;) {
        if (core->lent) {
            core->wake.wait(lock);
            continue;
        }
        if (auto task = core->schedule.popReady(TaskSchedule::Clock::now())) {
            core->running = true;
            lock.unlock();
            (*task)();
            task.reset();  // captured state dies outside the lock
            lock.lock();
            core->running = false;
            continue;
        }
        if (core->stopping) break;
        if (auto due = core->schedule.nextDue())
            core->wake.wait_until(lock, *due);
        else
            core->wake.wait(lock);
    }
    std::vector<Task> leftovers = core->schedule.takeAll();
    lock.unlock();
    leftovers.clear();
    currentQueue = nullptr;
}

// Notifies under the lock: once it is released the task may run and destroy
// this queue, so `this` must not be touched afterwards.
bool SerialQueue::async(Task task) {
    std::lock_guard lock(core_->mutex);
    if (core_->stopping) return false;
    core_->schedule.push(std::move(task));
    core_->wake.notify_one();
    return true;
}

CancelToken SerialQueue::asyncAfter(std::chrono::nanoseconds delay, Task task) {
    std::lock_guard lock(core_->mutex);
    if (core_->stopping) return CancelToken();
    CancelToken token = core_->schedule.pushAt(TaskSchedule::Clock::now() + delay, std::move(task));
    core_->wake.notify_one();
    return token;
}

namespace {
// Wakes a sync() caller when the posted task has finished or was dropped:
// the last copy of the posted closure destroys it.
struct SyncWaiter {
    std::mutex mutex;
    std::condition_variable cv;
    bool finished = false;
    bool ran = false;
};
struct SyncSignal {
    explicit SyncSignal(std::shared_ptr<SyncWaiter> w) : waiter(std::move(w)) {}
    SyncSignal(const SyncSignal&) = delete;
    SyncSignal& operator=(const SyncSignal&) = delete;
    std::shared_ptr<SyncWaiter> waiter;
    ~SyncSignal() {
        {
            std::lock_guard lock(waiter->mutex);
            waiter->finished = true;
        }
        waiter->cv.notify_all();
    }
};
}  // namespace

bool SerialQueue::sync(const Task& task) {
    if (isOnExecutor()) {
        task();
        return true;
    }
    auto waiter = std::make_shared<SyncWaiter>();
    auto signal = std::make_shared<SyncSignal>(waiter);
    bool queued = async([&task, signal] {
        task();
        std::lock_guard lock(signal->waiter->mutex);
        signal->waiter->ran = true;
    });
    signal.reset();
    if (!queued) return false;
    std::unique_lock lock(waiter->mutex);
    waiter->cv.wait(lock, [&] { return waiter->finished; });
    return waiter->ran;
}

bool SerialQueue::tryRunHere(const Task& task) {
    if (isOnExecutor()) {
        task();
        return true;
    }
    {
        std::lock_guard lock(core_->mutex);
        if (core_->stopping || core_->running || core_->lent || core_->schedule.hasReady(TaskSchedule::Clock::now()))
            return false;
        core_->lent = true;
    }
    const void* outer = std::exchange(currentQueue, core_.get());
    task();
    currentQueue = outer;
    // What was queued meanwhile runs on the queue's thread, in order.
    std::lock_guard lock(core_->mutex);
    core_->lent = false;
    core_->wake.notify_one();
    return true;
}

bool SerialQueue::isOnExecutor() const { return currentQueue == core_.get(); }

void SerialQueue::stop(StopMode mode) {
    std::vector<Task> dropped;
    {
        std::lock_guard lock(core_->mutex);
        core_->stopping = true;
        core_->schedule.promoteDue(TaskSchedule::Clock::now());
        dropped = mode == StopMode::drop ? core_->schedule.takeAll() : core_->schedule.takeDelayed();
    }
    core_->wake.notify_one();
    dropped.clear();
}

}  // namespace ansiloom
