#pragma once
// A doubling delay series for retries, up to a ceiling, until reset. It keeps
// no clock: its owner asks how long the next wait is.

#include <algorithm>
#include <optional>

namespace tarnwick::remotekit {

class Backoff {
public:
    Backoff(double initial, double cap) : initial_(initial), cap_(cap) {}

    double initial() const { return initial_; }
    double cap() const { return cap_; }

    // The first call of a series gives `initial` exactly, even above the cap.
    double next() {
        double delay = current_.value_or(initial_);
        current_ = std::min(cap_, delay * 2);
        return delay;
    }
    void reset() { current_.reset(); }

private:
    double initial_;
    double cap_;
    std::optional<double> current_;
};

}  // namespace tarnwick::remotekit
