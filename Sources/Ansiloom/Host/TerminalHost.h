#pragma once
// Lets one Terminal be fed, changed and read from several threads. All
// changes go through the host's input stream and run on its executor: a
// private serial parser queue (off-main) or the main thread at once (inline).
// The host lock guards the terminal against the main thread and the renderer;
// the terminal's notifications are journaled per slice and reach the main
// thread in order; its timers and the replay-end fence run in order with the
// input.
//
// Create with TerminalHost::create; queued work holds the host weakly and does
// nothing once it is gone. Submissions are accepted from any thread.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include "Ansiloom/Host/EventCollector.h"
#include "Ansiloom/Host/HostLock.h"
#include "Ansiloom/Host/MainQueue.h"
#include "Ansiloom/Host/ParseAdmission.h"
#include "Ansiloom/Host/RenderDamage.h"
#include "Ansiloom/Host/RenderSnapshot.h"
#include "Ansiloom/Terminal/TerminalDelegate.h"
#include "Ansiloom/Host/TerminalExecutor.h"
#include "Ansiloom/Host/TerminalInputStream.h"

namespace ansiloom {

class Terminal;
class TerminalDelegateRelay;

// View metrics the parser side may read; set by the main thread through
// submitResize.
struct UICacheSnapshot {
    double cellWidth = 0;
    double cellHeight = 0;
    double backingScale = 1.0;
    bool processTrusted = false;
    // The view's size in points; pictures sized in percent, or wider than the view, use it.
    double viewWidth = 0;
    double viewHeight = 0;

    // Device pixels, rounded half away from zero; nothing until both sides are positive.
    std::optional<PixelSize> cellSizePx() const;
    bool operator==(const UICacheSnapshot&) const = default;
};

class TerminalHost : public std::enable_shared_from_this<TerminalHost> {
public:
    enum class Mode { offMain, inlineMain };

    // A slice holds the host lock for at most this many bytes, so timers, user
    // operations and display updates get in between slices of a burst.
    static constexpr std::size_t sliceBytes = 16384;
    // A mouse-up waits no longer than this for the parser.
    static constexpr std::chrono::milliseconds finishGestureWait{500};

    struct Setup {
        Mode mode = Mode::offMain;
        std::shared_ptr<MainQueue> mainQueue;         // default: MainQueue::shared()
        std::shared_ptr<ParseAdmission> admission;    // default: ParseAdmission::shared()
    };

    static std::shared_ptr<TerminalHost> create(Setup setup);
    static std::shared_ptr<TerminalHost> create(Mode mode) { return create(Setup{mode, nullptr, nullptr}); }

    // The parser-thread switch: the environment value when present ("1" is
    // off-main, anything else inline), else the stored setting, else off-main.
    static Mode decideMode(const char* environmentValue, std::optional<bool> parserThreadSetting);
    // decideMode with TARNWICK_PARSER_THREAD and the process's setting hook.
    static Mode defaultMode();
    // Where the application answers the stored "parserThread" setting; set at start-up.
    static void setParserThreadSetting(std::function<std::optional<bool>()> lookup);

    ~TerminalHost();
    TerminalHost(const TerminalHost&) = delete;
    TerminalHost& operator=(const TerminalHost&) = delete;

    // --- Installed by the owner before any bytes are submitted
    // Parses one slice and returns how many of its bytes it took: fewer only
    // when the terminal was left deferred work (Terminal::parseOrDefer),
    // which the host then prepares with the lock released before it runs
    // the rest. The standard one is plainBytesRunner().
    using BytesRunner = std::function<std::size_t(std::span<const std::uint8_t>)>;
    BytesRunner bytesRunner;
    std::shared_ptr<TerminalDelegateRelay> relay;
    std::shared_ptr<Terminal> terminalRef;  // declared after relay: goes first
    // The generation of the last managed resize the view applied; size events carry it.
    std::atomic<std::uint64_t> appliedResizeGeneration{0};

    // Makes a relay over `target` with this host's collector and installs it.
    std::shared_ptr<TerminalDelegateRelay> makeRelay(std::weak_ptr<TerminalDelegate> target);
    // Fills the terminal's host hooks: owner checks, the locked read, timers.
    void installHooks(Terminal& terminal);
    // Parses each slice into terminalRef (under the lock off-main), calls the
    // terminal's feedDidFinish, then runs the slice epilogue outside the lock.
    BytesRunner plainBytesRunner();

    // --- Submission (any thread)
    // Bytes for parsing, in order. `onDone` runs on the executor after the last
    // slice; `onMainAfter` after it, on the main thread.
    void submitBytes(std::vector<std::uint8_t> bytes, Task onDone = {}, Task onMainAfter = {});
    // The same for bytes the caller keeps too (read-only while shared).
    void submitBytes(SharedBytes bytes, Task onDone = {}, Task onMainAfter = {});
    // Output that answers what the user just typed: in order with the rest,
    // but when it is small and the parser idle, parsed at once by the thread
    // that submits it, so that it does not wait for the parser thread (which
    // runs at the lowest priority) and a hop back.
    static constexpr std::size_t echoBytesLimit = 4096;
    void submitEcho(SharedBytes bytes, Task onDone = {}, Task onMainAfter = {});
    // In order with earlier input, stores the metrics and runs `mutation` under the lock.
    void submitResize(const UICacheSnapshot& uiCache, Task mutation);
    // Work that needs the terminal in parser context and does not wait for earlier input.
    TerminalInputStream::SubmitResult submitUser(Task action);
    // Work that waits for everything before it; runs under the lock, then the epilogue.
    TerminalInputStream::SubmitResult submitOrdered(Task action);
    std::uint64_t beginSelectionGesture();
    // Coalesced: only the newest step not yet run runs, and only for the current gesture.
    void submitSelectionDrag(std::uint64_t gesture, Task action);
    // Runs a pending drag step and the final action; off-main, waits at most
    // finishGestureWait for them.
    void finishSelectionGesture(std::uint64_t gesture, Task action);
    // Runs `callback` on the main thread once everything submitted before has completed.
    void submitReplayEndFence(Task callback);

    // --- On the executor
    // After every slice, control, user operation and fired timer, outside the lock.
    void sliceEpilogue(Terminal& source);
    // Hands the journaled events to the main thread.
    void flushDelivery(Terminal& source);
    // The terminal's timers. Tokens start at 1.
    std::uint64_t scheduleAction(double seconds, Task action);
    void cancelScheduledAction(std::uint64_t token);

    // --- Reading
    // Builds a snapshot of the visible rows; the caller holds the host lock.
    RenderSnapshot takeRenderSnapshotLocked(Terminal& terminal, bool full,
                                            const std::map<int, RenderRowKey>* previousKeys,
                                            std::uint64_t hostGeneration);
    // Runs `body` under the host lock (re-entrant for the holder).
    template <typename F>
    decltype(auto) withTerminalState(F&& body) {
        return stateLock_.lockedRun(std::forward<F>(body));
    }

    // Runs `body` under the host lock only if it is free now; says whether it ran.
    template <typename F>
    bool tryWithTerminalState(F&& body) {
        return stateLock_.tryLockedRun(std::forward<F>(body));
    }

    bool isOffMain() const { return mode_ == Mode::offMain; }
    TerminalExecutor& executor() { return *executor_; }
    TerminalInputStream& inputStream() { return inputStream_; }
    HostLock& stateLock() { return stateLock_; }
    RenderDamage& renderDamage() { return renderDamage_; }
    EventCollector& collector() { return *collector_; }
    const std::shared_ptr<MainQueue>& mainQueue() const { return mainQueue_; }
    UICacheSnapshot uiCache() const;
    // Read under the host lock.
    std::uint64_t styleRevision() const { return styleRevision_; }
    std::uint64_t geometryRevision() const { return geometryRevision_; }
    std::uint64_t snapshotSequence() const { return snapshotSequence_; }

private:
    struct ScheduledActionRequest {
        double after = 0;
        std::uint64_t token = 0;
        Task action;
    };

    explicit TerminalHost(Setup setup);
    void runOperation(std::uint64_t seq, InputOp op);
    void submitBytesOp(SharedBytes data, Task onDone, Task onMainAfter, bool parseHere);
    void runSlicesInline(std::uint64_t seq, const SharedBytes& data, const Task& onDone);
    void startSlice(std::uint64_t seq, SharedBytes data, std::size_t offset, Task onDone);
    void submitSlice(std::uint64_t seq, SharedBytes data, std::size_t offset, Task onDone);
    void runSlice(std::uint64_t seq, const SharedBytes& data, std::size_t offset, const Task& onDone);
    // Runs the bytes runner over [offset, end), preparing the terminal's
    // deferred work between its calls, with the lock released. Returns where
    // it stopped: `end`, or earlier only with `stopAtDeferredWork` and work
    // left (the window thread, parsing an echo, leaves that to the executor).
    std::size_t runBytes(const SharedBytes& data, std::size_t offset, std::size_t end, bool stopAtDeferredWork);
    void reachReplayEnd();
    void runOnMain(std::vector<Task> callbacks, bool oneBlock);
    void flushScheduled();
    void fireScheduled(std::uint64_t token, const Task& action);

    const Mode mode_;
    std::shared_ptr<MainQueue> mainQueue_;
    std::shared_ptr<ParseAdmission> admission_;
    std::unique_ptr<TerminalExecutor> executor_;
    std::shared_ptr<EventCollector> collector_;
    TerminalInputStream inputStream_;
    RenderDamage renderDamage_;
    HostLock stateLock_;

    // Under the host lock.
    std::uint64_t styleRevision_ = 1;
    std::uint64_t geometryRevision_ = 1;
    std::uint64_t snapshotSequence_ = 0;

    mutable std::mutex uiCacheLock_;
    UICacheSnapshot uiCache_;

    std::mutex replayLock_;
    std::vector<Task> pendingReplayEndCallbacks_;

    // Events handed to the main thread and not applied there yet. One block
    // per host waits on the main queue at a time; later slices add to it, so
    // a printing terminal costs the main thread one block per turn, not one
    // per slice. A delivered block's storage comes back as `spare` for the
    // executor's next journal: freed on the main thread, it would take the
    // executor's heap lock, which a parser preempted at its low priority can
    // hold for a long time.
    struct PendingDelivery {
        std::mutex lock;
        std::vector<TerminalEvent> events;
        std::vector<TerminalEvent> spare;
        bool queued = false;
        void keepAsSpare(std::vector<TerminalEvent>& emptied);
    };
    std::shared_ptr<PendingDelivery> pendingDelivery_ = std::make_shared<PendingDelivery>();

    std::mutex gestureLock_;
    std::uint64_t selectionGestureID_ = 0;
    struct PendingDrag {
        std::uint64_t gesture;
        Task action;
    };
    std::optional<PendingDrag> pendingDrag_;
    bool dragScheduled_ = false;

    // Executor only.
    std::vector<ScheduledActionRequest> scheduledPending_;
    std::vector<std::uint64_t> cancelPending_;
    std::unordered_set<std::uint64_t> liveTokens_;
    std::uint64_t nextToken_ = 1;
};

}  // namespace ansiloom
