#pragma once
// Work waiting on one executor: a ready list in submission order and a heap
// of delayed work on the monotonic clock. Not thread-safe: the owning queue
// guards it with its own mutex. Shared by SerialQueue and PumpMainQueue.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace ansiloom {

using Task = std::function<void()>;

namespace detail {
// One delayed task. Its own mutex lets a token cancel it without reaching
// into the queue that holds it.
struct DelayedSlot {
    std::mutex mutex;
    Task task;  // empty once run or cancelled
};
}  // namespace detail

// Handle to delayed work. Cancelling releases the task at once (and whatever
// it captured); work that has already started runs to its end.
class CancelToken {
public:
    CancelToken() = default;
    void cancel();

private:
    friend class TaskSchedule;
    explicit CancelToken(std::weak_ptr<detail::DelayedSlot> slot) : slot_(std::move(slot)) {}
    std::weak_ptr<detail::DelayedSlot> slot_;
};

class TaskSchedule {
public:
    using Clock = std::chrono::steady_clock;

    void push(Task task);
    CancelToken pushAt(Clock::time_point due, Task task);

    // The next task to run at `now`: delayed work that has come due joins the
    // ready list first (earliest due first, submission order among equals).
    std::optional<Task> popReady(Clock::time_point now);
    // When the earliest delayed entry comes due, if any.
    std::optional<Clock::time_point> nextDue() const;
    bool empty() const { return ready_.empty() && delayed_.empty(); }
    // Some task could run at `now` (a cancelled delayed one counts until popped).
    bool hasReady(Clock::time_point now) const {
        return !ready_.empty() || (!delayed_.empty() && delayed_.front().due <= now);
    }
    // Moves delayed work due at `now` to the end of the ready list.
    void promoteDue(Clock::time_point now);

    // Moves every task out, so the caller can destroy them outside its lock.
    std::vector<Task> takeAll();
    // Drops delayed work only (ready work stays), handing it back likewise.
    std::vector<Task> takeDelayed();

private:
    struct Delayed {
        Clock::time_point due;
        std::uint64_t order;
        std::shared_ptr<detail::DelayedSlot> slot;
    };
    struct Later {
        bool operator()(const Delayed& a, const Delayed& b) const {
            return a.due != b.due ? a.due > b.due : a.order > b.order;
        }
    };

    // The ready list as a ring that keeps its storage: a deque frees a block
    // whenever its front passes one, and a queue's runner (a parser at the
    // lowest priority) freed the blocks its poster (the window thread) had
    // allocated, under the queue's lock, which the poster takes to post.
    class Ring {
    public:
        bool empty() const { return count_ == 0; }
        void push(Task task);
        Task pop();
        // Every task in order, the ring left empty.
        void moveAllTo(std::vector<Task>& out);

    private:
        std::vector<Task> slots_;
        std::size_t head_ = 0;
        std::size_t count_ = 0;
    };

    Ring ready_;
    std::vector<Delayed> delayed_;  // a min-heap under Later
    std::uint64_t nextOrder_ = 0;
};

// Wraps `fn` so that it runs only while `owner` is alive; queued work must
// not keep its owner alive, and finds nothing to do once the owner is gone.
template <typename T, typename F>
Task ifAlive(std::weak_ptr<T> owner, F fn) {
    return [owner = std::move(owner), fn = std::move(fn)]() mutable {
        if (auto strong = owner.lock()) fn(*strong);
    };
}

}  // namespace ansiloom
