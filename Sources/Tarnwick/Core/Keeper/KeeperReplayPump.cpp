/*
 * Gives waiting clients short turns of frame parsing, one client per timer tick, with the event
 * loop running in between. schedule queues a client and arms the timer; tick works on the front
 * client, leaves it there while drainFrames reports more to do, and arms the next tick until the
 * queue is empty.
 */
#include "Tarnwick/Core/Keeper/KeeperReplayPump.h"

#include <algorithm>

#include <QObject>
#include <QTimer>

namespace tarnwick {

KeeperReplayPump& KeeperReplayPump::shared() {
    static KeeperReplayPump* pump = new KeeperReplayPump();
    return *pump;
}

KeeperReplayPump::KeeperReplayPump() : context_(std::make_unique<QObject>()) {}

KeeperReplayPump::~KeeperReplayPump() = default;

void KeeperReplayPump::schedule(const std::shared_ptr<ReplayPumpClient>& client) {
    const bool present = std::any_of(waiting_.begin(), waiting_.end(), [&](const auto& entry) {
        // Neither ordered before the other means the same owner. This compares without locking, so
        // expired entries are no special case.
        return !entry.owner_before(client) && !client.owner_before(entry);
    });
    if (!present) waiting_.push_back(client);
    scheduleTick();
}

void KeeperReplayPump::scheduleTick() {
    if (tickScheduled_ || waiting_.empty()) return;
    tickScheduled_ = true;
    QTimer::singleShot(tickDelayMs, context_.get(), [this] { tick(); });
}

void KeeperReplayPump::tick() {
    tickScheduled_ = false;
    while (!waiting_.empty()) {
        auto front = waiting_.front().lock();
        if (front && !front->isClosed()) break;
        waiting_.pop_front();
    }
    if (waiting_.empty()) return;
    auto client = waiting_.front().lock();
    if (!client->drainFrames(tickBudget)) {
        // drainFrames may have scheduled the client again (it re-enters at the
        // back with later bytes); only the front entry is this tick's.
        if (!waiting_.empty()) waiting_.pop_front();
    }
    scheduleTick();
}

}  // namespace tarnwick
