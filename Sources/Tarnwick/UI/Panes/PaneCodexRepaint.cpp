// The restored Codex repaint: a pane reattached to a keeper session in state
// mode shows the keeper's copy of the screen; a Codex terminal UI running in
// it is made to draw again by one row less through the keeper, then back to
// the frame's size. Armed by adopt, probed at the end of the replay, pulsed
// once agent detection names the pane's agent Codex. Main thread.
#include <utility>

#include <QPointer>
#include <QTimer>

#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/Core/Keeper/KeeperClient.h"
#include "Tarnwick/UI/Agent/PaneAgentPresenter.h"
#include "Tarnwick/UI/Panes/KeptSessionConnection.h"
#include "Tarnwick/UI/Panes/Pane.h"
#include "Tarnwick/UI/Panes/RestoredCodexRepaint.h"
#include "Tarnwick/UI/Splits/Session.h"
#include "Tarnwick/UI/Splits/TabHost.h"
#include "Tarnwick/UI/Terminal/SuggestingTerminalView.h"
#include "TarnwickKeeperProto/KeeperMessages.h"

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
bool inWindow(const QWidget& view) {
    const QWidget* top = view.window();
    return top && top != &view && top->isVisible();
}

}  // namespace

void Pane::probeRestoredCodex(const KeeperClient& client) {
    const auto outcome = PaneCodexProbe::probe(client.shellPid);
    if (const auto* found = std::get_if<PaneCodexProbe::Found>(&outcome)) {
        codexRepaint().process = *found;
        TWDebugLog::log("keeper: Codex repaint armed id=" + client.id + " pid=" + std::to_string(found->pid));
        return;
    }
    codexRepaint().pending = false;
    if (const auto* ambiguous = std::get_if<PaneCodexProbe::Ambiguous>(&outcome))
        TWDebugLog::log("keeper: Codex repaint dropped id=" + client.id + ": " + ambiguous->reason);
}

void Pane::keeperResized(const keeperproto::Size& size) {
    recordResize(size.cols, size.rows);
    if (!codexRepaint().ack || size.generation != codexRepaint().ack) return;
    codexRepaint().ack.reset();
    QPointer<Pane> weak(this);
    std::weak_ptr<KeeperClient> weakClient = keeperClient();
    QTimer::singleShot(answerDelayMs, this, [weak, weakClient] {
        if (auto client = weakClient.lock(); weak && client) weak->finishRestoredCodexRepaint(client);
    });
}

bool Pane::keeperGridRequested(std::uint64_t generation) {
    if (codexRepaint().issuing) codexRepaint().ack = generation;
    return std::exchange(keptSession().pendingKeeperSettings, false);
}

void Pane::scheduleRestoredCodexRepaint() {
    if (!codexRepaint().pending || isShutDown_ || keptSession().restoreGridHold || !view() ||
        view()->isGridSizeHeld() || view()->keeperReplayActive() || !inWindow(*view()))
        return;
    const auto* agent = agentPresenter_ ? &agentPresenter_->agentInfo() : nullptr;
    if (!agent || !*agent || (*agent)->kind != AgentKind::codex) return;
    const std::shared_ptr<KeeperClient> client = keeperClient();
    if (!client || client->terminalStateVersion != 1 || !codexRepaint().process) return;
    codexRepaint().pending = false;
    QPointer<Pane> weak(this);
    std::weak_ptr<KeeperClient> weakClient = client;
    QTimer::singleShot(pulseDelayMs, this, [weak, weakClient] {
        auto client = weakClient.lock();
        if (weak && client) weak->restoredCodexPulse(client);
    });
}

void Pane::restoredCodexPulse(const std::shared_ptr<KeeperClient>& client) {
    if (client != keeperClient() || isShutDown_ || !view()) return;
    if (keptSession().restoreGridHold || view()->isGridSizeHeld() || !inWindow(*view())) {
        codexRepaint().pending = true;  // the next release or header refresh tries again
        return;
    }
    const auto* agent = agentPresenter_ ? &agentPresenter_->agentInfo() : nullptr;
    if (!agent || !*agent || (*agent)->kind != AgentKind::codex || view()->requestedRows() < 3 ||
        !codexRepaint().process)
        return;
    if (ProcessInspector::liveness(codexRepaint().process->pid, codexRepaint().process->startTicks) !=
        ProcessInspector::Liveness::alive)
        return;
    codexRepaint().issuing = true;
    view()->resizeTerminal(view()->requestedCols(), view()->requestedRows() - 1);
    codexRepaint().issuing = false;
    TWDebugLog::log("keeper: Codex repaint pulse id=" + client->id);
    QPointer<Pane> weak(this);
    std::weak_ptr<KeeperClient> weakClient = client;
    QTimer::singleShot(confirmFallbackMs, this, [weak, weakClient] {
        auto c = weakClient.lock();
        if (weak && c && c == weak->keeperClient() && weak->codexRepaint().ack) weak->finishRestoredCodexRepaint(c);
    });
}

}  // namespace tarnwick
