#pragma once
// Spreads the replay work of reattaching keeper clients over short main-thread
// ticks: one client at a time, in arrival order, parses about 256 KiB per
// tick, then the main thread gets 1 ms for events and drawing. Main thread.

#include <cstddef>
#include <deque>
#include <memory>

class QObject;

namespace tarnwick {

// What the pump needs of a client. Main thread.
class ReplayPumpClient {
public:
    virtual ~ReplayPumpClient() = default;
    // True when it stopped with a complete frame still waiting because the
    // budget was used up.
    virtual bool drainFrames(std::size_t budget) = 0;
    virtual bool isClosed() const = 0;
};

class KeeperReplayPump {
public:
    static constexpr std::size_t tickBudget = 262'144;
    static constexpr int tickDelayMs = 1;

    static KeeperReplayPump& shared();
    KeeperReplayPump();
    ~KeeperReplayPump();

    // Held weakly: the pump never keeps a client alive.
    void schedule(const std::shared_ptr<ReplayPumpClient>& client);
    // One tick now (the timer's work).
    void tick();

    std::size_t waitingCount() const { return waiting_.size(); }
    bool tickScheduled() const { return tickScheduled_; }

private:
    void scheduleTick();

    std::deque<std::weak_ptr<ReplayPumpClient>> waiting_;
    bool tickScheduled_ = false;
    std::unique_ptr<QObject> context_;
};

}  // namespace tarnwick
