/*
 * A count of free slots and a queue of callbacks share one mutex. A release with waiters hands the
 * slot on without raising the count, so the count rises only when nobody is queued.
 */
#include "Ansiloom/Host/ParseAdmission.h"

#include <unistd.h>

#include <algorithm>

namespace ansiloom {

ParseAdmission::ParseAdmission(int processorCount) : available_(slotsFor(processorCount)) {}

// Never below 2, even for one processor; 9 processors give 4, since the division rounds down.
int ParseAdmission::slotsFor(int processorCount) { return std::max(2, processorCount / 2); }

std::shared_ptr<ParseAdmission> ParseAdmission::shared() {
    static const std::shared_ptr<ParseAdmission> instance =
        std::make_shared<ParseAdmission>(static_cast<int>(std::max(1L, sysconf(_SC_NPROCESSORS_ONLN))));
    return instance;
}

bool ParseAdmission::acquireOrWait(Waiter waiter) {
    std::lock_guard lock(mutex_);
    if (available_ <= 0) {
        waiters_.push_back(std::move(waiter));
        return false;
    }
    --available_;
    return true;
}

void ParseAdmission::release() {
    for (;;) {
        Waiter next;
        {
            std::lock_guard lock(mutex_);
            if (waiters_.empty()) {
                ++available_;
                return;
            }
            // Moved out so it runs with the mutex free: a waiter that calls back into this object
            // would otherwise deadlock.
            next = std::move(waiters_.front());
            waiters_.pop_front();
        }
        if (next()) return;  // the slot went with it
    }
}

int ParseAdmission::available() const {
    std::lock_guard lock(mutex_);
    return available_;
}

int ParseAdmission::waiting() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(waiters_.size());
}

}  // namespace ansiloom
