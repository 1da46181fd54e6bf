#pragma once
// The keeper's single-threaded event loop: epoll over descriptors, one
// timerfd for all timers, and a queue of deferred work. Every handler runs on
// the thread that called run(), one at a time, so keeper state needs no locks.

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>

#include "TarnwickBase/Result.h"
#include "TarnwickBase/UniqueFd.h"

namespace tarnwick::keeper {

class EventLoop {
public:
    using Clock = std::chrono::steady_clock;
    using FdHandler = std::function<void(std::uint32_t events)>;
    using Task = std::function<void()>;
    using WatchId = std::uint64_t;
    using TimerId = std::uint64_t;

    static tarnwick::base::Result<std::unique_ptr<EventLoop>> create();

    // Watches `fd` for `events` (EPOLLIN, EPOLLOUT, ...). The loop does not own
    // the descriptor; unwatch it before closing it. Events already collected
    // for a watch that is removed meanwhile are not delivered.
    tarnwick::base::Result<WatchId> watch(int fd, std::uint32_t events, FdHandler handler);
    // Changes the events of a watch; 0 keeps it registered but silent.
    bool modify(WatchId id, std::uint32_t events);
    void unwatch(WatchId id);

    TimerId after(std::chrono::milliseconds delay, Task task);
    void cancel(TimerId id);

    // Runs `task` after the handlers of the current turn.
    void post(Task task);

    // Runs until stop(); returns the value given to stop().
    int run();
    void stop(int status);

private:
    EventLoop() = default;
    void armTimer();
    void runDueTimers();

    struct Watch {
        int fd = -1;
        std::shared_ptr<FdHandler> handler;
    };

    tarnwick::base::UniqueFd epoll_;
    tarnwick::base::UniqueFd timer_;
    std::map<WatchId, Watch> watches_;
    WatchId nextWatch_ = 1;
    // Deadline -> (id, task); the timerfd is armed for the earliest.
    std::multimap<Clock::time_point, std::pair<TimerId, Task>> timers_;
    TimerId nextTimer_ = 1;
    std::deque<Task> posted_;
    bool stopped_ = false;
    int status_ = 0;
};

}  // namespace tarnwick::keeper
