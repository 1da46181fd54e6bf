#include "TarnwickCodexProto/BridgeClock.h"

namespace tarnwick::codexproto {

BridgeClock::Instant SystemBridgeClock::now() { return std::chrono::steady_clock::now(); }

double SystemBridgeClock::wallSeconds() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

bool SystemBridgeClock::waitUntil(QuestionSignal& signal, Instant deadline) { return signal.try_acquire_until(deadline); }

BridgeClock::Instant ManualBridgeClock::now() {
    std::lock_guard guard(mutex_);
    return now_;
}

double ManualBridgeClock::wallSeconds() {
    std::lock_guard guard(mutex_);
    // A fixed date plus the time moved on, so lines are reproducible.
    return 1.8e9 + std::chrono::duration<double>(now_.time_since_epoch()).count();
}

bool ManualBridgeClock::waitUntil(QuestionSignal& signal, Instant deadline) {
    {
        std::lock_guard guard(mutex_);
        ++waiting_;
    }
    bool taken = false;
    for (;;) {
        if (signal.try_acquire_for(std::chrono::milliseconds(1))) {
            taken = true;
            break;
        }
        std::lock_guard guard(mutex_);
        if (now_ >= deadline) break;
    }
    std::lock_guard guard(mutex_);
    --waiting_;
    return taken;
}

void ManualBridgeClock::advance(std::chrono::steady_clock::duration by) {
    std::lock_guard guard(mutex_);
    now_ += by;
}

int ManualBridgeClock::waiting() {
    std::lock_guard guard(mutex_);
    return waiting_;
}

}  // namespace tarnwick::codexproto
