#pragma once
// When a child's exit may be reported while its output is still being read:
// once the master reached its end, or once a poll found nothing to read after
// the master had been quiet for the whole grace (a leftover grandchild may
// hold the terminal open). Time passing alone proves nothing: a reader that
// was preempted past the grace has not looked at the master meanwhile, and
// the child's last output may be waiting there. Not thread-safe: the reader
// thread alone uses it.

#include <algorithm>
#include <chrono>

namespace ansiloom {

class ExitReportGate {
public:
    using Clock = std::chrono::steady_clock;

    explicit ExitReportGate(std::chrono::nanoseconds grace) : grace_(grace) {}

    // The child's exit was seen: the grace starts.
    void exitSeen(Clock::time_point now) {
        seen_ = true;
        restart(now);
    }
    // Output was read, or reading resumed after a pause (the master was not
    // watched meanwhile): the grace starts again.
    void restart(Clock::time_point now) {
        deadline_ = now + grace_;
        quietAfterGrace_ = false;
    }
    // A poll of the master ended at `now`, finding something to read or not.
    void masterPolled(bool readable, Clock::time_point now) {
        if (seen_ && !readable && now >= deadline_) quietAfterGrace_ = true;
    }

    bool seen() const { return seen_; }
    // Whether the exit may be reported; never while reading is paused, as the
    // unread tail waits in the pty.
    bool mayReport(bool reading, bool endOfFile) const { return seen_ && (endOfFile || (reading && quietAfterGrace_)); }
    // Milliseconds the next poll of the master may wait: one past the end of
    // the grace, so the poll that ends it can see the master quiet.
    int pollTimeoutMs(Clock::time_point now) const {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - now).count();
        return static_cast<int>(std::max<decltype(left)>(0, left)) + 1;
    }

private:
    std::chrono::nanoseconds grace_;
    bool seen_ = false;
    bool quietAfterGrace_ = false;
    Clock::time_point deadline_{};
};

}  // namespace ansiloom
