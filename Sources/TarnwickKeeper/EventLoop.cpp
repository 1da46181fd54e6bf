#include "TarnwickKeeper/EventLoop.h"

#include <sys/epoll.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace tarnwick::keeper {

using tarnwick::base::Error;
using tarnwick::base::Result;
using tarnwick::base::UniqueFd;

namespace {
// Watch id 0 is never handed out; it marks the loop's own timerfd.
constexpr std::uint64_t timerWatch = 0;
constexpr int maxEventsPerTurn = 32;
}  // namespace

Result<std::unique_ptr<EventLoop>> EventLoop::create() {
    std::unique_ptr<EventLoop> loop(new EventLoop());
    loop->epoll_.reset(::epoll_create1(EPOLL_CLOEXEC));
    if (!loop->epoll_) return Error{errno, std::string("epoll_create1: ") + std::strerror(errno)};
    loop->timer_.reset(::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC));
    if (!loop->timer_) return Error{errno, std::string("timerfd_create: ") + std::strerror(errno)};
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = timerWatch;
    if (::epoll_ctl(loop->epoll_.get(), EPOLL_CTL_ADD, loop->timer_.get(), &ev) != 0)
        return Error{errno, std::string("epoll_ctl timerfd: ") + std::strerror(errno)};
    return loop;
}

Result<EventLoop::WatchId> EventLoop::watch(int fd, std::uint32_t events, FdHandler handler) {
    WatchId id = nextWatch_++;
    epoll_event ev{};
    ev.events = events;
    ev.data.u64 = id;
    if (::epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, fd, &ev) != 0)
        return Error{errno, std::string("epoll_ctl add: ") + std::strerror(errno)};
    watches_[id] = Watch{fd, std::make_shared<FdHandler>(std::move(handler))};
    return id;
}

bool EventLoop::modify(WatchId id, std::uint32_t events) {
    auto it = watches_.find(id);
    if (it == watches_.end()) return false;
    epoll_event ev{};
    ev.events = events;
    ev.data.u64 = id;
    return ::epoll_ctl(epoll_.get(), EPOLL_CTL_MOD, it->second.fd, &ev) == 0;
}

void EventLoop::unwatch(WatchId id) {
    auto it = watches_.find(id);
    if (it == watches_.end()) return;
    ::epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, it->second.fd, nullptr);
    watches_.erase(it);
}

EventLoop::TimerId EventLoop::after(std::chrono::milliseconds delay, Task task) {
    TimerId id = nextTimer_++;
    timers_.emplace(Clock::now() + delay, std::make_pair(id, std::move(task)));
    armTimer();
    return id;
}

void EventLoop::cancel(TimerId id) {
    for (auto it = timers_.begin(); it != timers_.end(); ++it) {
        if (it->second.first == id) {
            timers_.erase(it);
            armTimer();
            return;
        }
    }
}

void EventLoop::post(Task task) { posted_.push_back(std::move(task)); }

void EventLoop::stop(int status) {
    stopped_ = true;
    status_ = status;
}

void EventLoop::armTimer() {
    itimerspec spec{};
    if (!timers_.empty()) {
        auto wait = timers_.begin()->first - Clock::now();
        auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(wait).count();
        // A zero it_value disarms the timer, so a due deadline becomes 1 ns.
        if (ns < 1) ns = 1;
        spec.it_value.tv_sec = static_cast<time_t>(ns / 1000000000);
        spec.it_value.tv_nsec = static_cast<long>(ns % 1000000000);
    }
    ::timerfd_settime(timer_.get(), 0, &spec, nullptr);
}

void EventLoop::runDueTimers() {
    std::uint64_t expirations;
    while (::read(timer_.get(), &expirations, sizeof expirations) < 0 && errno == EINTR) {
    }
    auto now = Clock::now();
    while (!stopped_ && !timers_.empty() && timers_.begin()->first <= now) {
        Task task = std::move(timers_.begin()->second.second);
        timers_.erase(timers_.begin());
        task();
    }
    armTimer();
}

int EventLoop::run() {
    epoll_event events[maxEventsPerTurn];
    while (!stopped_) {
        while (!posted_.empty() && !stopped_) {
            Task task = std::move(posted_.front());
            posted_.pop_front();
            task();
        }
        if (stopped_) break;
        int n = ::epoll_wait(epoll_.get(), events, maxEventsPerTurn, posted_.empty() ? -1 : 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        for (int i = 0; i < n && !stopped_; ++i) {
            // epoll_event is packed: its 64-bit field is read by value, never
            // bound to a reference (misaligned).
            const WatchId id = events[i].data.u64;
            if (id == timerWatch) {
                runDueTimers();
                continue;
            }
            auto it = watches_.find(id);
            if (it == watches_.end()) continue;
            // The handler may unwatch itself: keep it alive for this call.
            auto handler = it->second.handler;
            (*handler)(events[i].events);
        }
    }
    return status_;
}

}  // namespace tarnwick::keeper
