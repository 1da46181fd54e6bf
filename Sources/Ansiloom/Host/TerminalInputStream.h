#pragma once
// The sequenced queue of all work on one hosted terminal. Every submission
// gets a sequence number. Bytes are parsed one operation at a time, in order,
// and never overtake a control; a control starts only when it is the earliest
// control and everything submitted before it has completed; user operations
// start at once, between slices of earlier bytes and ahead of earlier controls.
//
// Any thread may submit or complete. Started operations are handed to the
// runner on the thread that submitted or completed, outside the lock.

#include <cstdint>
#include <deque>
#include <functional>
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
    SubmitResult append(InputOp op, bool targetIsPrevious);
    void pump();

    mutable std::mutex mutex_;
    std::uint64_t nextSeq_ = 1;
    std::deque<Pending> pending_;
    int pendingControls_ = 0;
    int pendingUsers_ = 0;
    std::uint64_t completedThrough_ = 0;
    std::set<std::uint64_t> inFlight_;
    std::set<std::uint64_t> inFlightControls_;
    std::optional<std::uint64_t> activeBytesSeq_;
    bool closed_ = false;
    Runner runner_;
};

}  // namespace ansiloom
