// The output path: the ring of recent output, the activity clock, the
// command outcome recorder and the work that follows each parsed chunk; and
// keeper replay, during which output is drawn but acts on nothing.
#include <algorithm>
#include <charconv>
#include <chrono>
#include <optional>
#include <span>
#include <vector>

#include <QApplication>
#include <QPointer>

#include "Ansiloom/Host/BytePool.h"
#include "Ansiloom/Host/OutputDrainBudget.h"
#include "Tarnwick/Core/AgentCLI/AgentPaneRuntime.h"
#include "Tarnwick/Core/Recording/OutputRing.h"
#include "Tarnwick/Core/Recording/PaneRecorder.h"
#include "Tarnwick/Core/Settings/AppSettings.h"
#include "Tarnwick/Core/Suggest/FailureAdvice.h"
#include "Tarnwick/UI/Terminal/SuggestingTerminalView.h"
#include "Tarnwick/UI/Terminal/SuggestingTerminalViewPrivate.h"

namespace tarnwick {

namespace {

std::optional<std::int64_t> ringSetting() {
    const std::optional<std::string> text = AppSettings::readString("ptyRingKB");
    if (!text) return std::nullopt;
    std::int64_t kib = 0;
    const auto [ptr, ec] = std::from_chars(text->data(), text->data() + text->size(), kib);
    if (ec != std::errc{} || ptr != text->data() + text->size()) return std::nullopt;
    return kib;
}

}  // namespace

// Output parsed but not yet through `postHooks`. While more of a burst is
// still being parsed, its chunks join one run of the hooks a frame (or per
// MiB): a run per chunk (a host lock, setting reads, a timer each) in every
// printing pane kept the main thread from catching up. The last chunk in
// flight always runs them. A child of its view, so it goes with it.
class OutputHookBatch final : public QObject {
public:
    // The view's batch, made the first time; `slot` is where the view keeps it.
    static OutputHookBatch& of(QObject& view, OutputHookBatch*& slot) {
        if (!slot) slot = new OutputHookBatch(view);
        return *slot;
    }
    // The bytes due for the hooks now, if any.
    std::optional<std::vector<std::uint8_t>> add(std::span<const std::uint8_t> chunk,
                                                 std::chrono::steady_clock::time_point now) {
        if (inFlight > 0) --inFlight;
        pending.insert(pending.end(), chunk.begin(), chunk.end());
        if (inFlight > 0 && pending.size() < maxBytes && now - lastRun < interval) return std::nullopt;
        lastRun = now;
        std::vector<std::uint8_t> due = std::move(pending);
        pending = std::move(spare);
        pending.clear();
        return due;
    }
    // Hands back a buffer `add` returned, once the hooks are done with it:
    // sixteen bursting panes each growing a fresh MiB a frame spent the main
    // thread in copies and page faults. Kept only while the burst goes on.
    void recycle(std::vector<std::uint8_t> used) {
        if (inFlight == 0 || used.capacity() <= std::max(pending.capacity(), spare.capacity())) return;
        used.clear();
        if (pending.empty())
            pending = std::move(used);
        else
            spare = std::move(used);
    }

    int inFlight = 0;

private:
    static constexpr std::size_t maxBytes = 1 << 20;
    static constexpr std::chrono::milliseconds interval{16};

    explicit OutputHookBatch(QObject& view) : QObject(&view) {}

    std::vector<std::uint8_t> pending;
    std::vector<std::uint8_t> spare;
    std::chrono::steady_clock::time_point lastRun{};
};

OutputRing* SuggestingTerminalView::ensureOutputRing() {
    if (d_->outputRingResolved) return d_->outputRing.get();
    d_->outputRingResolved = true;
    const std::optional<std::int64_t> capacity = OutputRing::capacityForSetting(ringSetting());
    if (!capacity) return nullptr;
    const auto [cols, rows] = withTerminalState([&] { return std::pair(getTerminal().cols(), getTerminal().rows()); });
    d_->outputRing = std::make_unique<OutputRing>(*capacity, cols, rows);
    return d_->outputRing.get();
}

void SuggestingTerminalView::noteInputGuard(std::chrono::milliseconds by) { d_->activity.extend(by, now()); }

// Each chunk from the connection, before the engine parses it: the ring,
// the recorder, the outcome recorder and the features see it first.
void SuggestingTerminalViewPrivate::acceptOutput(std::vector<std::uint8_t> received, std::function<void()> onConsumed) {
    // The ring keeps the very buffer the parser reads; its storage goes back
    // to the pool, not freed by the parser on another thread.
    auto shared = ansiloom::BytePool::shared().share(std::move(received));
    if (OutputRing* ring = outputRingResolved ? outputRing.get() : q.ensureOutputRing(); ring && !shared->empty())
        ring->recordOutput(shared);
    if (keeperReplayActive) {
        q.feed(std::move(shared), std::move(onConsumed), {});
        return;
    }
    const std::span<const std::uint8_t> slice(*shared);
    if (paneRecorder) paneRecorder->record(slice);
    activity.noteChunk(slice, q.now());
    outcomeRecorder.feed(slice);
    features.outputArrived(slice);
    // Only a remote viewer and an agent runtime read the bytes themselves;
    // for other panes a burst is not gathered again on the window thread.
    OutputRing::SharedBytes read;
    if (callbacks.onRemotePTY || !q.agentRuntime_.expired()) read = shared;
    QPointer<SuggestingTerminalView> self(&q);
    ++OutputHookBatch::of(q, outputHooks).inFlight;
    q.feed(std::move(shared), std::move(onConsumed), [self, read = std::move(read)] {
        if (!self) return;
        auto& batch = OutputHookBatch::of(*self, self->d_->outputHooks);
        const auto start = std::chrono::steady_clock::now();
        if (auto ready =
                batch.add(read ? std::span<const std::uint8_t>(*read) : std::span<const std::uint8_t>(), start)) {
            self->d_->postHooks(*ready);
            if (self) batch.recycle(std::move(*ready));
        }
        // Output work all the same: drains give way while the hooks run long.
        ansiloom::OutputDrainBudget::shared().spend(std::chrono::steady_clock::now() - start);
    });
}

void SuggestingTerminalViewPrivate::postHooks(const std::vector<std::uint8_t>& bytes) {
    if (callbacks.onRemotePTY && !bytes.empty()) callbacks.onRemotePTY(bytes);
    // Hits hold viewport rows: new output may have moved their tokens.
    features.output();
    lastOutputAt = std::chrono::system_clock::now();
    if (auto runtime = q.agentRuntime_.lock()) runtime->ingest(bytes);
    // Between probes the lock is not taken, and a parser holding it puts the
    // probe off to the next output rather than keeping the window waiting.
    const int fd = q.connection().masterFD();
    bool began = false;
    if (fd >= 0 && ptyProbe.due())
        q.host().tryWithTerminalState([&] { began = ptyProbe.refreshNow(fd, q.getTerminal()); });
    if (began && shellForegroundCached()) secretInputBegan();
    watchForegroundTransition();
    features.outputSettled();
    typedLine.outputSettled();
}

namespace {

// The keys typed during a keeper's replay, the way they came: through the
// window's key handling, now that the replay has passed.
void sendHeldReplayKeys(SuggestingTerminalView& view, SuggestingTerminalViewPrivate& d) {
    auto keys = std::move(d.heldReplayKeys);
    d.heldReplayKeys.clear();
    for (const auto& key : keys) QCoreApplication::sendEvent(&view, key.get());
}

}  // namespace

void SuggestingTerminalView::beginKeeperReplay() {
    d_->keeperReplayActive = true;
    ++d_->ptyGeneration;
    if (OutputRing* ring = ensureOutputRing()) ring->mark("keeper-replay-begin");
}

void SuggestingTerminalView::noteKeeperReplayEnded() {
    d_->keeperReplayActive = false;
    if (d_->outputRing) d_->outputRing->mark("keeper-replay-end");
    d_->keeperPasteSeedPending = true;
    // A password prompt left on screen by the replay is known at once,
    // without waiting for more output.
    if (const int fd = connection().masterFD(); fd >= 0) {
        const bool began = withTerminalState([&] { return d_->ptyProbe.refreshNow(fd, getTerminal()); });
        if (began && isShellForeground()) d_->secretInputBegan();
    }
    sampleForegroundNow();
    d_->watchForegroundTransition();
    sendHeldReplayKeys(*this, *d_);
}

void SuggestingTerminalView::endKeeperReplay() {
    d_->keeperReplayActive = false;
    if (d_->outputRing) d_->outputRing->mark("keeper-replay-end");
    sendHeldReplayKeys(*this, *d_);
}

void SuggestingTerminalView::terminalBell() {
    if (d_->keeperReplayActive) return;
    if (d_->callbacks.onBellReceived) d_->callbacks.onBellReceived();
    // The base view beeps through its delegate.
    if (AppSettings::bellSound())
        LocalProcessTerminalView::terminalBell();
    else
        Q_EMIT bellRang();
}

void SuggestingTerminalView::terminalNotify(const std::string& title, const std::string& body) {
    if (d_->keeperReplayActive) return;
    if (title == agentProtocolNotificationTitle) {
        d_->features.agentProtocolEvent(body);
        return;
    }
    if (d_->callbacks.onOscNotification) d_->callbacks.onOscNotification(title, body);
}

}  // namespace tarnwick
