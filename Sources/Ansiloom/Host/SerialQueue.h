#pragma once
// A serial queue: one thread runs submitted work one task at a time, in
// submission order; delayed work joins the order when it comes due.
//
// Stopping (explicitly or by destruction) refuses new work. `drain` still
// runs the work already ready (and delayed work already due); `drop` discards
// it. Delayed work not yet due is discarded either way. Destroying the queue
// from one of its own tasks is allowed: the thread finishes on its own.

#include "Ansiloom/Host/TaskSchedule.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace ansiloom {

class SerialQueue {
public:
    enum class StopMode { drain, drop };

    explicit SerialQueue(std::string label);
    ~SerialQueue();  // stop(drain), then waits for the thread unless called on it
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const std::string& label() const { return label_; }

    // Queues `task`; false (and the task is dropped) once the queue has stopped.
    bool async(Task task);
    // Queues `task` to run after `delay`; the token cancels it.
    CancelToken asyncAfter(std::chrono::nanoseconds delay, Task task);
    // Runs `task` on the queue and waits for it. On the queue's own thread it
    // runs inline (waiting would deadlock). False when the queue stopped
    // before the task could run; the task then did not run.
    bool sync(const Task& task);
    // Runs `task` on the calling thread as one of the queue's tasks, if the
    // queue is idle now (no task running, none ready): the queue's thread
    // starts nothing until it returns, and isOnExecutor() is true inside it.
    // False, and the task did not run, when the queue is busy or stopped.
    bool tryRunHere(const Task& task);
    // Whether the calling thread runs one of this queue's tasks.
    bool isOnExecutor() const;

    // Refuses new work from now on; does not wait (the destructor does).
    void stop(StopMode mode = StopMode::drain);

private:
    struct Core;
    static void run(std::shared_ptr<Core> core);

    std::string label_;
    std::shared_ptr<Core> core_;
    std::thread thread_;
};

}  // namespace ansiloom
