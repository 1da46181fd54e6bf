#pragma once
// A doubling delay series for retries, up to a ceiling, until reset. It keeps
// no clock: its owner asks how long the next wait is.

#include <algorithm>

namespace tarnwick::remotekit {

class Backoff {
public:
    Backoff(double initial, double cap) : initial_(initial), cap_(cap) {}

    double initial() const { return initial_; }
    double cap() const { return cap_; }

    // The first call of a series gives `initial` exactly, even above the cap.
    double next() {
        double delay = running_ ? current_ : initial_;
        current_ = std::min(cap_, delay * 2);
        running_ = true;
        return delay;
    }
    void reset() { running_ = false; }

private:
    double initial_;
    double cap_;
    double current_ = 0;  // the next delay while running
    bool running_ = false;
};

}  // namespace tarnwick::remotekit
