#include "Ansiloom/Host/TerminalHost.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <unordered_set>

#include "Ansiloom/Host/BackgroundThread.h"
#include "Ansiloom/Host/BytePool.h"
#include "Ansiloom/Host/EchoTrace.h"
#include "Ansiloom/Host/TerminalDelegateRelay.h"
#include "Ansiloom/Terminal/Terminal.h"

namespace ansiloom {

namespace {

// Parsing yields to the main thread when the processors are busy. Parsers
// share the application's scheduling group with the window thread (each
// shell's session is a group of its own), so only the lowest priority leaves
// the window thread its group's time: five steps nicer, it still waited for a
// processor half of a sixteen-pane burst. Lowering a thread's own priority
// needs no privilege; on an idle machine it changes nothing.
constexpr int parserNiceness = 19;

void prepareParserThread() { lowerThisThread(parserNiceness); }

std::mutex& settingMutex() {
    static std::mutex m;
    return m;
}
std::function<std::optional<bool>()>& parserThreadSetting() {
    static std::function<std::optional<bool>()> lookup;
    return lookup;
}

// Wakes a finishing gesture's caller when its operation has run or was dropped.
struct GestureWaiter {
    std::mutex mutex;
    std::condition_variable cv;
    bool signalled = false;
    void signal() {
        {
            std::lock_guard lock(mutex);
            signalled = true;
        }
        cv.notify_all();
    }
};
struct SignalOnDrop {
    explicit SignalOnDrop(std::shared_ptr<GestureWaiter> w) : waiter(std::move(w)) {}
    SignalOnDrop(const SignalOnDrop&) = delete;
    SignalOnDrop& operator=(const SignalOnDrop&) = delete;
    ~SignalOnDrop() { waiter->signal(); }
    std::shared_ptr<GestureWaiter> waiter;
};
}  // namespace

std::optional<PixelSize> UICacheSnapshot::cellSizePx() const {
    if (!(cellWidth > 0) || !(cellHeight > 0)) return std::nullopt;
    return PixelSize{static_cast<int>(std::lround(cellWidth * backingScale)),
                     static_cast<int>(std::lround(cellHeight * backingScale))};
}

TerminalHost::Mode TerminalHost::decideMode(const char* environmentValue, std::optional<bool> parserThreadSetting) {
    if (environmentValue) return std::strcmp(environmentValue, "1") == 0 ? Mode::offMain : Mode::inlineMain;
    if (parserThreadSetting) return *parserThreadSetting ? Mode::offMain : Mode::inlineMain;
    return Mode::offMain;
}

TerminalHost::Mode TerminalHost::defaultMode() {
    std::function<std::optional<bool>()> lookup;
    {
        std::lock_guard lock(settingMutex());
        lookup = parserThreadSetting();
    }
    return decideMode(std::getenv("TARNWICK_PARSER_THREAD"), lookup ? lookup() : std::nullopt);
}

void TerminalHost::setParserThreadSetting(std::function<std::optional<bool>()> lookup) {
    std::lock_guard lock(settingMutex());
    parserThreadSetting() = std::move(lookup);
}

std::shared_ptr<TerminalHost> TerminalHost::create(Setup setup) {
    std::shared_ptr<TerminalHost> host(new TerminalHost(std::move(setup)));
    std::weak_ptr<TerminalHost> weak = host;
    host->inputStream_.setRunner([weak](std::uint64_t seq, InputOp op) {
        if (auto strong = weak.lock()) strong->runOperation(seq, std::move(op));
    });
    return host;
}

TerminalHost::TerminalHost(Setup setup)
    : mode_(setup.mode),
      mainQueue_(setup.mainQueue ? std::move(setup.mainQueue) : MainQueue::shared()),
      admission_(setup.admission ? std::move(setup.admission) : ParseAdmission::shared()),
      collector_(std::make_shared<EventCollector>()) {
    if (mode_ == Mode::offMain) {
        executor_ = std::make_unique<QueuedParserExecutor>("terminal-parser");
        executor_->submit(prepareParserThread);
    } else
        executor_ = std::make_unique<InlineMainExecutor>(mainQueue_);
    // Replies to the program and colour reports go out at once; the rest wait
    // for the end of the slice.
    for (int raw = 0; raw < eventFamilyCount; ++raw) {
        const auto family = static_cast<EventFamily>(raw);
        if (family != EventFamily::send && family != EventFamily::reportColors) collector_->addDeferredFamily(family);
    }
}

// The terminal goes before the relay it calls; the executor last, so that its
// remaining work finds the host gone.
TerminalHost::~TerminalHost() {
    terminalRef.reset();
    relay.reset();
}

std::shared_ptr<TerminalDelegateRelay> TerminalHost::makeRelay(std::weak_ptr<TerminalDelegate> target) {
    auto made = std::make_shared<TerminalDelegateRelay>(std::move(target), collector_);
    made->setHost(weak_from_this());
    relay = made;
    return made;
}

void TerminalHost::installHooks(Terminal& terminal) {
    std::weak_ptr<TerminalHost> weak = weak_from_this();
    terminal.mutationOwnerCheck = [weak] {
        auto host = weak.lock();
        return !host || host->executor_->isOnExecutor();
    };
    terminal.readOwnerCheck = [weak] {
        auto host = weak.lock();
        return !host || !host->isOffMain() || host->stateLock_.heldByCurrentThread();
    };
    terminal.readLockHook = [weak](const std::function<void()>& body) {
        if (auto host = weak.lock())
            host->stateLock_.lockedRun(body);
        else
            body();
    };
    terminal.scheduleHook = [weak](double seconds, std::function<void()> action) -> std::uint64_t {
        auto host = weak.lock();
        return host ? host->scheduleAction(seconds, std::move(action)) : 0;
    };
    terminal.cancelScheduleHook = [weak](std::uint64_t token) {
        if (auto host = weak.lock()) host->cancelScheduledAction(token);
    };
}

TerminalHost::BytesRunner TerminalHost::plainBytesRunner() {
    std::weak_ptr<TerminalHost> weak = weak_from_this();
    return [weak](std::span<const std::uint8_t> slice) -> std::size_t {
        auto host = weak.lock();
        if (!host || !host->terminalRef) return slice.size();
        Terminal& terminal = *host->terminalRef;
        std::size_t taken = 0;
        auto parse = [&] {
            taken = terminal.parseOrDefer(slice);
            if (terminal.feedDidFinish) terminal.feedDidFinish();
        };
        // Inline hosts parse on the main thread, which may read at any time.
        if (host->isOffMain())
            host->stateLock_.executorEntry(parse);
        else
            parse();
        host->sliceEpilogue(terminal);
        return taken;
    };
}

// --- Submission

void TerminalHost::submitBytes(std::vector<std::uint8_t> bytes, Task onDone, Task onMainAfter) {
    // The parser is often the last to hold them: their storage goes back to
    // the pool rather than being freed on the executor.
    submitBytes(BytePool::shared().share(std::move(bytes)), std::move(onDone), std::move(onMainAfter));
}

void TerminalHost::submitBytes(SharedBytes data, Task onDone, Task onMainAfter) {
    submitBytesOp(std::move(data), std::move(onDone), std::move(onMainAfter), false);
}

void TerminalHost::submitEcho(SharedBytes data, Task onDone, Task onMainAfter) {
    const bool small = !data || data->size() <= echoBytesLimit;
    submitBytesOp(std::move(data), std::move(onDone), std::move(onMainAfter), small);
}

void TerminalHost::submitBytesOp(SharedBytes data, Task onDone, Task onMainAfter, bool parseHere) {
    EchoTrace::mark(EchoStage::received);
    // Nothing to parse still completes, so a caller's acknowledgement runs.
    if (!data) data = std::make_shared<const std::vector<std::uint8_t>>();
    Task completion = std::move(onDone);
    if (onMainAfter) {
        completion = [done = std::move(completion), after = std::move(onMainAfter), offMain = isOffMain(),
                      main = mainQueue_]() mutable {
            if (done) done();
            if (offMain)
                main->post(std::move(after));
            else
                after();
        };
    }
    // The stream keeps the operation (and the completion) only when it accepts it.
    auto shared = std::make_shared<Task>(std::move(completion));
    if (!inputStream_.submit(BytesOp{std::move(data),
                                     [shared] {
                                         if (*shared) (*shared)();
                                     },
                                     parseHere})) {
        if (*shared) (*shared)();
    }
}

void TerminalHost::submitResize(const UICacheSnapshot& uiCache, Task mutation) {
    std::weak_ptr<TerminalHost> weak = weak_from_this();
    inputStream_.submitControlAfterAll(ControlKind::ordered([weak, uiCache, mutation = std::move(mutation)] {
        auto host = weak.lock();
        if (!host) return;
        {
            std::lock_guard lock(host->uiCacheLock_);
            host->uiCache_ = uiCache;
        }
        if (mutation) mutation();
        ++host->geometryRevision_;
        ++host->styleRevision_;
        host->renderDamage_.forceFull.store(1);
    }));
}

TerminalInputStream::SubmitResult TerminalHost::submitUser(Task action) {
    return inputStream_.submit(UserOp{std::move(action)});
}

TerminalInputStream::SubmitResult TerminalHost::submitOrdered(Task action) {
    return inputStream_.submitControlAfterAll(ControlKind::ordered(std::move(action)));
}

std::uint64_t TerminalHost::beginSelectionGesture() {
    std::lock_guard lock(gestureLock_);
    pendingDrag_.reset();
    return ++selectionGestureID_;
}

void TerminalHost::submitSelectionDrag(std::uint64_t gesture, Task action) {
    {
        std::lock_guard lock(gestureLock_);
        pendingDrag_ = PendingDrag{gesture, std::move(action)};
        if (dragScheduled_) return;  // the queued operation runs this newest step
        dragScheduled_ = true;
    }
    std::weak_ptr<TerminalHost> weak = weak_from_this();
    const auto accepted = submitUser([weak] {
        auto host = weak.lock();
        if (!host) return;
        std::optional<PendingDrag> step;
        std::uint64_t current = 0;
        {
            std::lock_guard lock(host->gestureLock_);
            step = std::exchange(host->pendingDrag_, std::nullopt);
            host->dragScheduled_ = false;
            current = host->selectionGestureID_;
        }
        if (step && step->gesture == current && step->action) step->action();
    });
    if (!accepted) {
        std::lock_guard lock(gestureLock_);
        dragScheduled_ = false;
        pendingDrag_.reset();
    }
}

void TerminalHost::finishSelectionGesture(std::uint64_t gesture, Task action) {
    auto waiter = std::make_shared<GestureWaiter>();
    auto signal = std::make_shared<SignalOnDrop>(waiter);
    std::weak_ptr<TerminalHost> weak = weak_from_this();
    submitUser([weak, gesture, action = std::move(action), signal]() mutable {
        if (auto host = weak.lock()) {
            std::optional<PendingDrag> step;
            std::uint64_t current = 0;
            {
                std::lock_guard lock(host->gestureLock_);
                step = std::exchange(host->pendingDrag_, std::nullopt);
                current = host->selectionGestureID_;
            }
            if (step && step->gesture == current && step->action) step->action();
            if (gesture == current && action) action();
        }
        signal->waiter->signal();
    });
    signal.reset();  // a refused or dropped operation signals as it goes
    if (!isOffMain()) return;
    std::unique_lock lock(waiter->mutex);
    waiter->cv.wait_for(lock, finishGestureWait, [&] { return waiter->signalled; });
}

void TerminalHost::submitReplayEndFence(Task callback) {
    {
        std::lock_guard lock(replayLock_);
        pendingReplayEndCallbacks_.push_back(std::move(callback));
    }
    if (inputStream_.submitControlAfterAll(ControlKind::replayEnd())) return;
    std::vector<Task> callbacks;
    {
        std::lock_guard lock(replayLock_);
        callbacks.swap(pendingReplayEndCallbacks_);
    }
    runOnMain(std::move(callbacks), false);
}

void TerminalHost::reachReplayEnd() {
    std::vector<Task> callbacks;
    {
        std::lock_guard lock(replayLock_);
        callbacks.swap(pendingReplayEndCallbacks_);
    }
    if (callbacks.empty()) return;
    if (isOffMain()) {
        runOnMain(std::move(callbacks), true);
    } else {
        for (auto& cb : callbacks)
            if (cb) cb();
    }
}

void TerminalHost::runOnMain(std::vector<Task> callbacks, bool oneBlock) {
    if (mainQueue_->isMainThread()) {
        for (auto& cb : callbacks)
            if (cb) cb();
    } else if (oneBlock) {
        mainQueue_->post([callbacks = std::move(callbacks)] {
            for (auto& cb : callbacks)
                if (cb) cb();
        });
    } else {
        for (auto& cb : callbacks)
            if (cb) mainQueue_->post(std::move(cb));
    }
}

// --- Running what the stream starts

void TerminalHost::runOperation(std::uint64_t seq, InputOp op) {
    std::weak_ptr<TerminalHost> weak = weak_from_this();
    if (auto* bytes = std::get_if<BytesOp>(&op)) {
        if (!bytes->data) bytes->data = std::make_shared<const std::vector<std::uint8_t>>();
        if (!isOffMain()) {
            runSlicesInline(seq, bytes->data, bytes->onDone);
            return;
        }
        // The stream has made this the active bytes and holds everything
        // after it; holding the idle executor as well, nothing else touches
        // the terminal's executor state meanwhile. No admission slot: it is
        // one small slice, not a parser thread's burst.
        if (bytes->parseHere && !executor_->isOnExecutor() &&
            executor_->tryRunHere([&] { runSlicesInline(seq, bytes->data, bytes->onDone); }))
            return;
        startSlice(seq, std::move(bytes->data), 0, std::move(bytes->onDone));
    } else if (auto* control = std::get_if<ControlOp>(&op)) {
        executor_->submit([weak, seq, kind = std::move(control->kind)] {
            auto host = weak.lock();
            if (!host) return;
            if (kind.type == ControlKind::Type::ordered) {
                host->stateLock_.executorEntry([&] {
                    if (kind.action) kind.action();
                });
                if (host->terminalRef) host->sliceEpilogue(*host->terminalRef);
            } else {
                host->reachReplayEnd();
            }
            host->inputStream_.markDone(seq, false);
        });
    } else if (auto* user = std::get_if<UserOp>(&op)) {
        executor_->submit([weak, seq, action = std::move(user->action)] {
            auto host = weak.lock();
            if (!host) return;
            host->stateLock_.executorEntry([&] {
                if (action) action();
            });
            if (host->terminalRef) host->sliceEpilogue(*host->terminalRef);
            host->inputStream_.markDone(seq, false);
        });
    }
}

// Inline hosts, and an echo parsed in an idle executor's place, take no
// admission slot and run every slice at once; a loop keeps a large burst
// from nesting one call per slice.
void TerminalHost::runSlicesInline(std::uint64_t seq, const SharedBytes& data, const Task& onDone) {
    // An off-main host's echo parsed here leaves heavy work to its executor.
    const bool offLoad = isOffMain();
    std::size_t offset = 0;
    do {
        const std::size_t end = std::min(data->size(), offset + sliceBytes);
        offset = runBytes(data, offset, end, offLoad);
        if (offset < end || (offLoad && terminalRef && terminalRef->hasDeferredWork())) {
            startSlice(seq, data, offset, onDone);
            return;
        }
    } while (offset < data->size());
    if (onDone) onDone();
    inputStream_.markDone(seq, true);
}

std::size_t TerminalHost::runBytes(const SharedBytes& data, std::size_t offset, std::size_t end,
                                   bool stopAtDeferredWork) {
    if (!bytesRunner) return end;
    Terminal* terminal = terminalRef.get();
    auto deferred = [&] { return terminal && terminal->hasDeferredWork(); };
    // Work left by an earlier call (a slice handed over by the window thread).
    if (deferred()) {
        if (stopAtDeferredWork) return offset;
        terminal->prepareDeferredWork();
    }
    do {
        offset +=
            std::min(bytesRunner(std::span<const std::uint8_t>(data->data() + offset, end - offset)), end - offset);
        if (!deferred()) break;
        if (stopAtDeferredWork) return offset;
        // The lock is free here: the decode keeps no reader waiting. The
        // next call finishes the work before it parses on, so the
        // sequence's effects keep their place among the bytes.
        terminal->prepareDeferredWork();
    } while (true);
    return end;
}

void TerminalHost::startSlice(std::uint64_t seq, SharedBytes data, std::size_t offset, Task onDone) {
    std::weak_ptr<TerminalHost> weak = weak_from_this();
    const bool admitted = admission_->acquireOrWait([weak, seq, data, offset, onDone] {
        auto host = weak.lock();
        if (!host) return false;
        host->submitSlice(seq, data, offset, onDone);
        return true;
    });
    if (admitted) submitSlice(seq, std::move(data), offset, std::move(onDone));
}

void TerminalHost::submitSlice(std::uint64_t seq, SharedBytes data, std::size_t offset, Task onDone) {
    std::weak_ptr<TerminalHost> weak = weak_from_this();
    executor_->submit([weak, admission = admission_, seq, data = std::move(data), offset, onDone = std::move(onDone)] {
        auto host = weak.lock();
        if (!host) {
            admission->release();  // a vanished host never lowers the limit
            return;
        }
        host->runSlice(seq, data, offset, onDone);
    });
}

void TerminalHost::runSlice(std::uint64_t seq, const SharedBytes& data, std::size_t offset, const Task& onDone) {
    const std::size_t end = std::min(data->size(), offset + sliceBytes);
    runBytes(data, offset, end, false);
    admission_->release();
    if (end < data->size()) {
        startSlice(seq, data, end, onDone);
        return;
    }
    if (onDone) onDone();
    inputStream_.markDone(seq, true);
}

// --- Slice end

void TerminalHost::sliceEpilogue(Terminal& source) {
    flushDelivery(source);
    flushScheduled();
    renderDamage_.seq.fetchAdd(1);
    renderDamage_.notifyBump("sliceEpilogue(source:)");
}

namespace {

void deliver(TerminalDelegate& target, Terminal& source, std::vector<TerminalEvent>& events) {
    if (auto* hosted = dynamic_cast<HostedTerminalDelegate*>(&target))
        hosted->handleDelivery(source, events);
    else
        for (auto& event : events) target.handle(source, std::move(event));
}

}  // namespace

// Under the delivery's lock. The block of a long stall can be huge; that one
// is let go rather than held for good.
void TerminalHost::PendingDelivery::keepAsSpare(std::vector<TerminalEvent>& emptied) {
    constexpr std::size_t spareLimit = 1024;
    if (spare.capacity() == 0 && emptied.capacity() <= spareLimit) spare.swap(emptied);
}

void TerminalHost::flushDelivery(Terminal& source) {
    if (collector_->journalEmpty()) return;
    auto currentRelay = relay;
    if (!currentRelay) return;
    auto target = currentRelay->target();
    // Without a target, or (off-main) without the terminal to name as source,
    // the journal waits for a later flush.
    if (!target || (isOffMain() && !terminalRef)) return;
    if (!isOffMain()) {
        std::vector<TerminalEvent> events = collector_->takeJournal();
        deliver(*target, source, events);
        return;
    }
    std::vector<TerminalEvent> spare;
    {
        std::lock_guard guard(pendingDelivery_->lock);
        spare.swap(pendingDelivery_->spare);
    }
    std::vector<TerminalEvent> events = collector_->takeJournal(std::move(spare));
    {
        std::lock_guard guard(pendingDelivery_->lock);
        auto& waiting = pendingDelivery_->events;
        if (waiting.empty()) {
            waiting.swap(events);
        } else {
            waiting.insert(waiting.end(), std::make_move_iterator(events.begin()),
                           std::make_move_iterator(events.end()));
            events.clear();
        }
        pendingDelivery_->keepAsSpare(events);
        if (pendingDelivery_->queued) return;
        pendingDelivery_->queued = true;
    }
    mainQueue_->post([pending = pendingDelivery_, weakTarget = std::weak_ptr<TerminalDelegate>(target),
                      weakTerminal = std::weak_ptr<Terminal>(terminalRef)] {
        std::vector<TerminalEvent> batch;
        {
            std::lock_guard guard(pending->lock);
            batch.swap(pending->events);
            pending->queued = false;
        }
        auto giveBack = [&] {
            batch.clear();
            std::lock_guard guard(pending->lock);
            pending->keepAsSpare(batch);
        };
        auto t = weakTarget.lock();
        auto terminal = weakTerminal.lock();
        if (!t || !terminal) return giveBack();
        deliver(*t, *terminal, batch);
        giveBack();
    });
}

std::uint64_t TerminalHost::scheduleAction(double seconds, Task action) {
    const std::uint64_t token = nextToken_++;
    scheduledPending_.push_back(ScheduledActionRequest{seconds, token, std::move(action)});
    return token;
}

void TerminalHost::cancelScheduledAction(std::uint64_t token) { cancelPending_.push_back(token); }

void TerminalHost::flushScheduled() {
    if (cancelPending_.empty() && scheduledPending_.empty()) return;
    std::unordered_set<std::uint64_t> cancelled(cancelPending_.begin(), cancelPending_.end());
    cancelPending_.clear();
    for (auto token : cancelled) liveTokens_.erase(token);
    std::vector<ScheduledActionRequest> requests;
    requests.swap(scheduledPending_);
    std::weak_ptr<TerminalHost> weak = weak_from_this();
    for (auto& request : requests) {
        // Requested and cancelled within the same slice: never armed, or a
        // stale timeout (such as synchronized output's) would still fire.
        if (cancelled.count(request.token)) continue;
        liveTokens_.insert(request.token);
        executor_->schedule(request.after, [weak, token = request.token, action = std::move(request.action)] {
            if (auto host = weak.lock()) host->fireScheduled(token, action);
        });
    }
}

void TerminalHost::fireScheduled(std::uint64_t token, const Task& action) {
    if (liveTokens_.erase(token) == 0) return;  // cancelled or already fired
    stateLock_.executorEntry([&] {
        if (action) action();
    });
    if (terminalRef) sliceEpilogue(*terminalRef);
}

UICacheSnapshot TerminalHost::uiCache() const {
    std::lock_guard lock(uiCacheLock_);
    return uiCache_;
}

}  // namespace ansiloom
