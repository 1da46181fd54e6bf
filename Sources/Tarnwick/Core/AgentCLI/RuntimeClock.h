#pragma once
// Time and one-shot or repeating timers for the agent pane runtime. The
// application runs them on Qt timers of the main thread; tests step a fake
// clock instead of sleeping.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

class QTimer;

namespace tarnwick {

class RuntimeClock {
public:
    using Date = std::chrono::system_clock::time_point;
    using TimerID = std::uint64_t;

    virtual ~RuntimeClock() = default;
    virtual Date now() = 0;
    // The callback runs on the clock's thread; stopping a timer from inside
    // its own callback is allowed.
    virtual TimerID startTimer(std::chrono::milliseconds interval, bool repeating, std::function<void()> fire) = 0;
    virtual void stopTimer(TimerID id) = 0;
};

// Qt timers on the thread that calls startTimer (the main thread).
class QtRuntimeClock final : public RuntimeClock {
public:
    QtRuntimeClock();
    ~QtRuntimeClock() override;
    Date now() override;
    TimerID startTimer(std::chrono::milliseconds interval, bool repeating, std::function<void()> fire) override;
    void stopTimer(TimerID id) override;

private:
    TimerID next_ = 1;
    std::map<TimerID, QTimer*> timers_;
};

}  // namespace tarnwick
