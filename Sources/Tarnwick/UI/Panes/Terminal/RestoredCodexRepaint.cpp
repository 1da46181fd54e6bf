/*
 * Drives a one-row shrink and regrow of a restored terminal through three pieces of state.
 * pending_ says a pulse is still wanted, process_ names the Codex process it is meant for, and
 * ack_ holds the grid generation whose answer is awaited. Calls run arm(), probe(), tryNow(), then
 * pulse() and finish() from timers, with gridRequested() and resized() reporting the traffic in
 * between. Since the pane may change while a timer runs, pulse() and finish() check their
 * conditions again.
 */
#include "Tarnwick/UI/Panes/Terminal/RestoredCodexRepaint.h"

#include <QPointer>
#include <QTimer>

#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/Core/Keeper/KeeperClient.h"
#include "Tarnwick/UI/Agent/PaneAgentPresenter.h"
#include "Tarnwick/UI/Panes/Pane.h"
#include "Tarnwick/UI/Terminal/SuggestingTerminalView.h"

namespace tarnwick {

namespace {

constexpr int pulseDelayMs = 400;
// The keeper's answer to the pulse: the frame's size comes back this long after.
constexpr int answerDelayMs = 400;
// The keeper never confirmed the shorter size: the frame's size comes back
// anyway.
constexpr int confirmFallbackMs = 2000;

// In a shown window, a background tab's too: a recovered session's pane
// waits in one.
bool repaintViewInWindow(const QWidget& view) {
    // A view without a parent is its own window() and does not count. Visibility is asked of the
    // top-level window, not of the view.
    const QWidget* top = view.window();
    return top && top != &view && top->isVisible();
}

bool paneRunsCodex(const Pane& pane) {
    const auto* agent = pane.agent() ? &pane.agent()->agentInfo() : nullptr;
    return agent && *agent && (*agent)->kind == AgentKind::codex;
}

}  // namespace

RestoredCodexRepaint::RestoredCodexRepaint(Pane& pane, SuggestingTerminalView* view, const CodexRepaintSession& session)
    : pane_(pane), view_(view), session_(session) {}

void RestoredCodexRepaint::arm(const KeeperClient& client) {
    // Any other client leaves pending_ false, which makes probe() and tryNow() return at once.
    // Clearing ack_ keeps a late answer to an earlier pulse from matching.
    pending_ = !client.isNew && client.terminalStateVersion == 1;
    ack_.reset();
    process_.reset();
}

void RestoredCodexRepaint::probe(const KeeperClient& client) {
    if (!pending_) return;
    const auto outcome = PaneCodexProbe::probe(client.shellPid);
    if (const auto* found = std::get_if<PaneCodexProbe::Found>(&outcome)) {
        process_ = *found;
        TWDebugLog::log("keeper: Codex repaint armed id=" + client.id + " pid=" + std::to_string(found->pid));
        return;
    }
    // Anything but a single match gives up the pulse for this binding; only the ambiguous outcome
    // is logged.
    pending_ = false;
    if (const auto* ambiguous = std::get_if<PaneCodexProbe::Ambiguous>(&outcome))
        TWDebugLog::log("keeper: Codex repaint dropped id=" + client.id + ": " + ambiguous->reason);
}

void RestoredCodexRepaint::tryNow() {
    Pane& pane = pane_;
    SuggestingTerminalView* view = view_.data();
    // Returning here or at the checks below leaves pending_ set, so a later call can try again.
    if (!pending_ || pane.isShutDown() || session_.holdsGrid() || !view || view->isGridSizeHeld() ||
        view->keeperReplayActive() || !repaintViewInWindow(*view))
        return;
    if (!paneRunsCodex(pane)) return;
    const std::shared_ptr<KeeperClient> client = session_.client();
    if (!client || client->terminalStateVersion != 1 || !process_) return;
    // Cleared before the timer starts, so further calls during the 400 ms delay do not schedule a
    // second pulse.
    pending_ = false;
    QPointer<Pane> weak(&pane);
    // A raw pointer, guarded only by the pane's QPointer: this object has to live as long as its
    // pane.
    RestoredCodexRepaint* self = this;
    std::weak_ptr<KeeperClient> weakClient = client;
    QTimer::singleShot(pulseDelayMs, &pane, [weak, self, weakClient] {
        auto c = weakClient.lock();
        if (weak && c) self->pulse(c);
    });
}

void RestoredCodexRepaint::pulse(const std::shared_ptr<KeeperClient>& client) {
    Pane& pane = pane_;
    SuggestingTerminalView* view = view_.data();
    // A different client means the pane was bound anew, so this pulse is abandoned without setting
    // pending_ again.
    if (client != session_.client() || pane.isShutDown() || !view) return;
    if (session_.holdsGrid() || view->isGridSizeHeld() || !repaintViewInWindow(*view)) {
        pending_ = true;  // the next release or header refresh tries again
        return;
    }
    // At the minimum of 3 rows the pulse asks for 2. process_ is tested again because arm() may
    // have cleared it during the delay.
    if (!paneRunsCodex(pane) || view->requestedRows() < 3 || !process_) return;
    // The start time is compared along with the pid, so another process that has since received
    // the same pid does not pass.
    if (ProcessInspector::liveness(process_->pid, process_->startTicks) != ProcessInspector::Liveness::alive) return;
    // Marks the grid request made inside resizeTerminal() as the pulse's own: at 24 rows it asks
    // for 23, and gridRequested() stores that request's generation in ack_. Requests outside this
    // bracket are not recorded.
    issuing_ = true;
    view->resizeTerminal(view->requestedCols(), view->requestedRows() - 1);
    issuing_ = false;
    TWDebugLog::log("keeper: Codex repaint pulse id=" + client->id);
    QPointer<Pane> weak(&pane);
    RestoredCodexRepaint* self = this;
    std::weak_ptr<KeeperClient> weakClient = client;
    QTimer::singleShot(confirmFallbackMs, &pane, [weak, self, weakClient] {
        auto c = weakClient.lock();
        // ack_ still being set means that resized() has not seen the answer; once it has, this
        // timer does nothing.
        if (weak && c && c == self->session_.client() && self->ack_) self->finish(c);
    });
}

void RestoredCodexRepaint::gridRequested(std::uint64_t generation) {
    if (issuing_) ack_ = generation;
}

void RestoredCodexRepaint::resized(std::optional<std::uint64_t> generation) {
    // With ack_ at 7, a frame numbered 6 or carrying no generation is ignored.
    if (!ack_ || generation != ack_) return;
    // Reset at once, so a repeated frame starts no second timer and the fallback stands down.
    ack_.reset();
    QPointer<Pane> weak(&pane_);
    RestoredCodexRepaint* self = this;
    std::weak_ptr<KeeperClient> weakClient = session_.client();
    QTimer::singleShot(answerDelayMs, &pane_, [weak, self, weakClient] {
        if (auto c = weakClient.lock(); weak && c) self->finish(c);
    });
}

void RestoredCodexRepaint::finish(const std::shared_ptr<KeeperClient>& client) {
    SuggestingTerminalView* view = view_.data();
    if (client != session_.client() || pane_.isShutDown() || session_.holdsGrid() || !view || view->isGridSizeHeld())
        return;
    ack_.reset();
    // Takes the size from the frame as it is now rather than adding the row back, so a window
    // resized during the pulse ends at its current size.
    view->synchronizeTerminalSizeToFrame();
    TWDebugLog::log("keeper: Codex repaint restored frame id=" + client->id);
}

}  // namespace tarnwick
