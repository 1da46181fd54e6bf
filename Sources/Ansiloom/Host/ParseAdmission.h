#pragma once
// The process-wide limit on how many off-main hosts parse at the same moment,
// so a burst of output in many terminals cannot occupy every processor.
// Waiting slices start in arrival order, each on the thread that frees a slot.

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace ansiloom {

class ParseAdmission {
public:
    // Started when a slot is handed to it. Returns false when it cannot use the
    // slot (its host is gone); the slot then goes to the next waiter.
    using Waiter = std::function<bool()>;

    // max(2, processors / 2) slots.
    explicit ParseAdmission(int processorCount);
    ParseAdmission(const ParseAdmission&) = delete;
    ParseAdmission& operator=(const ParseAdmission&) = delete;

    static int slotsFor(int processorCount);
    // Made on first use from the processors online.
    static std::shared_ptr<ParseAdmission> shared();

    // Takes a slot and returns true, or queues `waiter` and returns false.
    bool acquireOrWait(Waiter waiter);
    // Gives a slot back: it passes straight to the first waiter that can use it.
    void release();

    int available() const;
    int waiting() const;

private:
    mutable std::mutex mutex_;
    int available_;
    std::deque<Waiter> waiters_;
};

}  // namespace ansiloom
