#pragma once
// The time source of the companion exchange: its retry delay and outcome
// waits run on it, so tests can move time on instead of sleeping.

#include <chrono>
#include <mutex>
#include <semaphore>

namespace tarnwick::codexproto {

using QuestionSignal = std::counting_semaphore<>;

class BridgeClock {
public:
    using Instant = std::chrono::steady_clock::time_point;
    virtual ~BridgeClock() = default;
    // Called from exchange threads, without the bridge's lock.
    virtual Instant now() = 0;
    // Wall-clock seconds since 1970, for the question line's "ts".
    virtual double wallSeconds() = 0;
    // Takes one count of `signal`, or gives up at `deadline`: true when taken.
    virtual bool waitUntil(QuestionSignal& signal, Instant deadline) = 0;
};

class SystemBridgeClock final : public BridgeClock {
public:
    Instant now() override;
    double wallSeconds() override;
    bool waitUntil(QuestionSignal& signal, Instant deadline) override;
};

// Time moves only when a test calls `advance`. Waiters poll their semaphore
// in short real slices so a signal still wakes them at once.
class ManualBridgeClock final : public BridgeClock {
public:
    Instant now() override;
    double wallSeconds() override;
    bool waitUntil(QuestionSignal& signal, Instant deadline) override;

    void advance(std::chrono::steady_clock::duration by);
    // Threads inside waitUntil right now.
    int waiting();

private:
    std::mutex mutex_;
    Instant now_{};
    int waiting_ = 0;
};

}  // namespace tarnwick::codexproto
