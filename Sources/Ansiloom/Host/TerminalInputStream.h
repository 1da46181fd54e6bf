#pragma once
// The sequenced queue of all work on one hosted terminal. Every submission
// gets a sequence number. Bytes are parsed one operation at a time, in order,
// and never overtake a control; a control starts only when it is the earliest
// control and everything submitted before it has completed; user operations
// start at once, between slices of earlier bytes and ahead of earlier controls.
//
// Any thread may submit or complete, and none of them ever waits for another:
// a thread that finds no one else draining the stream applies its submission
// or completion itself, with whatever others posted meanwhile, and hands what
// it started to the runner. A thread that finds the stream being drained
// posts its request to a lock-free list for the draining thread and returns,
// so the window thread never waits on a parser preempted mid-update.

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <variant>
#include <vector>

#include "Ansiloom/Host/TaskSchedule.h"

namespace ansiloom {

// What a control does when it runs.
struct ControlKind {
    enum class Type { ordered, replayEnd };
    Type type = Type::ordered;
    Task action;  // ordered only: runs under the host lock, then the slice epilogue

    static ControlKind ordered(Task action) { return {Type::ordered, std::move(action)}; }
    static ControlKind replayEnd() { return {Type::replayEnd, {}}; }
};

// Bytes for the parser, shared read-only so that slices, and callers that
// keep them too, pass views of them without copying.
using SharedBytes = std::shared_ptr<const std::vector<std::uint8_t>>;

struct BytesOp {
    SharedBytes data;
    Task onDone;  // on the executor, after the last slice
    // A small echo the thread that starts it may parse itself, in the
    // executor's place, when the executor is idle.
    bool parseHere = false;
};
struct ControlOp {
    ControlKind kind;
    std::uint64_t target = 0;  // starts only once every number up to this has completed
};
struct UserOp {
    Task action;
};
using InputOp = std::variant<BytesOp, ControlOp, UserOp>;

class TerminalInputStream {
public:
    using Runner = std::function<void(std::uint64_t seq, InputOp op)>;

    // An accepted submission carries its sequence number; nullopt means the
    // stream is closed and nothing was used.
    using SubmitResult = std::optional<std::uint64_t>;

    TerminalInputStream() = default;
    ~TerminalInputStream();
    TerminalInputStream(const TerminalInputStream&) = delete;
    TerminalInputStream& operator=(const TerminalInputStream&) = delete;

    void setRunner(Runner runner);

    SubmitResult submit(InputOp op);
    // A control that waits for everything submitted before it.
    SubmitResult submitControlAfterAll(ControlKind kind);
    // Called by the runner when an operation has completed.
    void markDone(std::uint64_t seq, bool clearActiveBytes);
    // Refuses every later submission; work already submitted still runs.
    void close();

    // No bytes operation is active and nothing waits to start; started user
    // operations and controls do not count.
    bool isIdle() const;
    // Every sequence number up to and including this one has completed.
    std::uint64_t completedThrough() const;

private:
    struct Pending {
        std::uint64_t seq;
        InputOp op;
    };
    // A submission (with its operation) or a completion, on its way to the
    // draining thread. Linked by hand: the list is a lock-free stack, and a
    // node is owned by the list from its push until a drain takes it back.
    struct Posted {
        Posted* next = nullptr;
        std::uint64_t seq = 0;
        std::optional<InputOp> op;  // empty for a completion
        bool clearActiveBytes = false;
    };

    SubmitResult append(InputOp op, bool targetIsPrevious);
    void post(std::unique_ptr<Posted> item);
    // Called with `draining_` taken; lets it go.
    void drainHeld();
    // The drain's own steps; they touch only drainer state.
    void apply(Posted& item);
    void admit(std::uint64_t seq, InputOp op);
    void complete(std::uint64_t seq, bool clearActiveBytes);
    bool startReady(std::vector<Pending>& started);

    // Shared by every thread, never behind a lock.
    std::atomic<std::uint64_t> seqState_{2};  // next sequence number << 1, | 1 once closed
    std::atomic<Posted*> posted_{nullptr};
    std::atomic<bool> draining_{false};
    // Two for each accepted operation not yet started, one while bytes are active.
    std::atomic<std::uint64_t> busyWeight_{0};
    std::atomic<std::uint64_t> completedThrough_{0};

    // The draining thread's alone (handed on by `draining_`).
    std::uint64_t admittedThrough_ = 0;
    std::map<std::uint64_t, InputOp> early_;  // arrived ahead of a lower number still being posted
    std::deque<Pending> pending_;
    int pendingControls_ = 0;
    int pendingUsers_ = 0;
    std::set<std::uint64_t> inFlight_;
    std::set<std::uint64_t> inFlightControls_;
    std::optional<std::uint64_t> activeBytesSeq_;

    std::mutex runnerMutex_;  // contended only by setRunner, before any work
    Runner runner_;
};

}  // namespace ansiloom
