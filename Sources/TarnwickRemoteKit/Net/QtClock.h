#pragma once
// The clock of the kit's connections on the Qt event loop: a monotonic
// timer for now() and QTimers for ticks, on the thread that schedules them.

#include <QElapsedTimer>

#include "TarnwickRemoteKit/Clock.h"

namespace tarnwick::remotekit::net {

class QtClock : public Clock {
public:
    QtClock() { started_.start(); }
    double now() const override { return static_cast<double>(started_.nsecsElapsed()) / 1e9; }
    std::unique_ptr<Timer> schedule(double seconds, bool repeat, std::function<void()> tick) override;

private:
    QElapsedTimer started_;
};

}  // namespace tarnwick::remotekit::net
