#pragma once
// Time and timers for the kit's connections, behind an interface so tests
// can move time by hand. Calls come on the owner's thread.

#include <functional>
#include <memory>

namespace tarnwick::remotekit {

class Clock {
public:
    virtual ~Clock() = default;

    // A running timer; destroying it stops it.
    class Timer {
    public:
        virtual ~Timer() = default;
    };

    // Seconds from an arbitrary origin; never goes back.
    virtual double now() const = 0;
    // Calls `tick` every `seconds` (once when !repeat) until the timer is
    // destroyed. Ticks run on the thread that scheduled them.
    virtual std::unique_ptr<Timer> schedule(double seconds, bool repeat, std::function<void()> tick) = 0;
};

}  // namespace tarnwick::remotekit
