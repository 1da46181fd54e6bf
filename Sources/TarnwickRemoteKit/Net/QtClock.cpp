#include "TarnwickRemoteKit/Net/QtClock.h"

#include <QTimer>

namespace tarnwick::remotekit::net {

namespace {

class QtTimer : public Clock::Timer {
public:
    QtTimer(double seconds, bool repeat, std::function<void()> tick) : timer_(new QTimer) {
        timer_->setSingleShot(!repeat);
        QObject::connect(timer_, &QTimer::timeout, [tick = std::move(tick)] { tick(); });
        timer_->start(static_cast<int>(seconds * 1000));
    }
    // A tick may end its own timer: the QTimer goes once its signal returned.
    ~QtTimer() override {
        timer_->stop();
        timer_->disconnect();
        timer_->deleteLater();
    }

private:
    QTimer* timer_;
};

}  // namespace

std::unique_ptr<Clock::Timer> QtClock::schedule(double seconds, bool repeat, std::function<void()> tick) {
    return std::make_unique<QtTimer>(seconds, repeat, std::move(tick));
}

}  // namespace tarnwick::remotekit::net
