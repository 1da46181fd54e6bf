#include "Tarnwick/Core/AgentCLI/RuntimeClock.h"

#include <QTimer>

namespace tarnwick {

QtRuntimeClock::QtRuntimeClock() = default;

QtRuntimeClock::~QtRuntimeClock() {
    for (auto& [id, timer] : timers_) delete timer;
}

RuntimeClock::Date QtRuntimeClock::now() { return std::chrono::system_clock::now(); }

RuntimeClock::TimerID QtRuntimeClock::startTimer(std::chrono::milliseconds interval, bool repeating,
                                                 std::function<void()> fire) {
    const TimerID id = next_++;
    auto* timer = new QTimer;
    timer->setTimerType(Qt::PreciseTimer);
    timer->setSingleShot(!repeating);
    timer->setInterval(interval);
    QObject::connect(timer, &QTimer::timeout, [this, id, repeating, fire = std::move(fire)] {
        // A one-shot timer is gone once it fired, whatever the callback does.
        if (!repeating) stopTimer(id);
        fire();
    });
    timers_[id] = timer;
    timer->start();
    return id;
}

void QtRuntimeClock::stopTimer(TimerID id) {
    auto it = timers_.find(id);
    if (it == timers_.end()) return;
    it->second->stop();
    // The timer may be the one whose signal is running right now.
    it->second->deleteLater();
    timers_.erase(it);
}

}  // namespace tarnwick
