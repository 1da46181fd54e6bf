/*
 * Runs a first request at once and folds those made while the timer runs into one update at its
 * end.
 */
#include "Tarnwick/UI/Controls/FrameCoalescer.h"

namespace tarnwick {

FrameCoalescer::FrameCoalescer(QObject* parent, std::function<void()> apply)
    : QObject(parent), apply_(std::move(apply)) {
    timer_.setSingleShot(true);
    timer_.setInterval(frameMs);
    connect(&timer_, &QTimer::timeout, this, [this] {
        if (!pending_) return;  // a quiet frame: the next request runs at once
        pending_ = false;
        // Restarted before the update, so a request made inside it waits instead of recursing.
        timer_.start();
        apply_();
    });
}

void FrameCoalescer::request() {
    if (timer_.isActive()) {
        pending_ = true;
        return;
    }
    timer_.start();
    apply_();
}

}  // namespace tarnwick
