/*
 * Delayed tasks wait in a heap and move to the ready ring once due; popReady does that move before
 * it takes the ring's front. Each delayed task sits in a slot shared with its token, and whoever
 * empties the slot first, under its mutex, gets the task, so it is either cancelled or run, not
 * both.
 */
#include "Ansiloom/Host/TaskSchedule.h"

#include <algorithm>

namespace ansiloom {

// The entry itself stays in the heap with an empty slot until it comes due or is taken out, so
// nextDue may still report its time.
void CancelToken::cancel() {
    auto slot = slot_.lock();
    if (!slot) return;
    Task dropped;
    {
        std::lock_guard lock(slot->mutex);
        dropped = std::move(slot->task);
        // A moved-from std::function has an unspecified value; clearing it makes later emptiness
        // tests reliable.
        slot->task = nullptr;
    }
    // `dropped` is destroyed here, outside the slot's lock.
}

void TaskSchedule::Ring::push(Task task) {
    // Also true before the first push (0 of 0), so storage exists before the modulo below divides
    // by its size.
    if (count_ == slots_.size()) {
        // Full: twice the room, the tasks in order from the start. Moving a
        // task moves its storage's owner, so nothing is allocated for them.
        std::vector<Task> larger(std::max<std::size_t>(16, 2 * slots_.size()));
        // Unwraps the ring: with 16 slots and head_ 14, the third task comes from slot 0.
        for (std::size_t i = 0; i < count_; ++i) larger[i] = std::move(slots_[(head_ + i) % slots_.size()]);
        slots_ = std::move(larger);
        head_ = 0;
    }
    slots_[(head_ + count_) % slots_.size()] = std::move(task);
    ++count_;
}

// The ring must not be empty; callers check first.
Task TaskSchedule::Ring::pop() {
    Task task = std::move(slots_[head_]);
    slots_[head_] = nullptr;
    head_ = (head_ + 1) % slots_.size();
    --count_;
    return task;
}

void TaskSchedule::Ring::moveAllTo(std::vector<Task>& out) {
    while (!empty()) out.push_back(pop());
}

void TaskSchedule::push(Task task) { ready_.push(std::move(task)); }

CancelToken TaskSchedule::pushAt(Clock::time_point due, Task task) {
    auto slot = std::make_shared<detail::DelayedSlot>();
    slot->task = std::move(task);
    delayed_.push_back(Delayed{due, nextOrder_++, slot});
    std::push_heap(delayed_.begin(), delayed_.end(), Later{});
    return CancelToken(slot);
}

void TaskSchedule::promoteDue(Clock::time_point now) {
    while (!delayed_.empty() && delayed_.front().due <= now) {
        // pop_heap moves the earliest entry to the back, where it can be removed.
        std::pop_heap(delayed_.begin(), delayed_.end(), Later{});
        auto slot = std::move(delayed_.back().slot);
        delayed_.pop_back();
        Task task;
        {
            std::lock_guard lock(slot->mutex);
            task = std::move(slot->task);
            slot->task = nullptr;
        }
        if (task) ready_.push(std::move(task));  // empty when cancelled
    }
}

std::optional<Task> TaskSchedule::popReady(Clock::time_point now) {
    promoteDue(now);
    if (ready_.empty()) return std::nullopt;
    return ready_.pop();
}

std::optional<TaskSchedule::Clock::time_point> TaskSchedule::nextDue() const {
    if (delayed_.empty()) return std::nullopt;
    return delayed_.front().due;
}

std::vector<Task> TaskSchedule::takeDelayed() {
    std::vector<Task> out;
    // Follows the heap's array, so the tasks come out in no promised order.
    for (auto& d : delayed_) {
        std::lock_guard lock(d.slot->mutex);
        if (d.slot->task) out.push_back(std::move(d.slot->task));
        d.slot->task = nullptr;
    }
    delayed_.clear();
    return out;
}

std::vector<Task> TaskSchedule::takeAll() {
    std::vector<Task> out = takeDelayed();
    ready_.moveAllTo(out);
    return out;
}

}  // namespace ansiloom
