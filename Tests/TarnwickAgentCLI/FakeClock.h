#pragma once
// A clock whose time moves only when a test steps it; due timers fire in
// order of their due time, repeating ones again and again.

#include <map>
#include <tuple>

#include "Tarnwick/Core/AgentCLI/RuntimeClock.h"

namespace tarnwick::testing {

class FakeClock final : public RuntimeClock {
public:
    Date current = Date{} + std::chrono::hours(1000);

    Date now() override { return current; }

    TimerID startTimer(std::chrono::milliseconds interval, bool repeating, std::function<void()> fire) override {
        const TimerID id = next_++;
        timers_[id] = Timer{current + interval, interval, repeating, std::move(fire)};
        return id;
    }

    void stopTimer(TimerID id) override { timers_.erase(id); }

    std::size_t activeTimers() const { return timers_.size(); }

    // Moves time forward, firing every timer that falls due on the way.
    void advance(std::chrono::milliseconds by) {
        const Date end = current + by;
        for (;;) {
            auto due = timers_.end();
            for (auto it = timers_.begin(); it != timers_.end(); ++it)
                if (it->second.at <= end && (due == timers_.end() || it->second.at < due->second.at)) due = it;
            if (due == timers_.end()) break;
            current = due->second.at;
            auto fire = due->second.fire;
            if (due->second.repeating)
                due->second.at += due->second.interval;
            else
                timers_.erase(due);
            fire();
        }
        current = end;
    }

private:
    struct Timer {
        Date at;
        std::chrono::milliseconds interval;
        bool repeating;
        std::function<void()> fire;
    };
    TimerID next_ = 1;
    std::map<TimerID, Timer> timers_;
};

}  // namespace tarnwick::testing
