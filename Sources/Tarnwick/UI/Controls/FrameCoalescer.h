#pragma once
// Runs an update at once when it is asked for, then at most once a frame while
// more are asked: a program that sets its title tens of thousands of times a
// second costs one header update a frame, and the last one asked always runs.
// A child of what it updates, so it goes with it. Main thread.

#include <functional>

#include <QObject>
#include <QTimer>

namespace tarnwick {

class FrameCoalescer : public QObject {
    Q_OBJECT
public:
    // One frame at 60 Hz: nobody reads a header faster.
    static constexpr int frameMs = 16;

    FrameCoalescer(QObject* parent, std::function<void()> apply);

    void request();
    // An update is waiting for the frame to end.
    bool pending() const { return pending_; }
    // Within a frame of the last update: a request now waits.
    bool active() const { return timer_.isActive(); }

private:
    std::function<void()> apply_;
    QTimer timer_;
    bool pending_ = false;
};

}  // namespace tarnwick
