// Tab-wide input broadcast: the keys and pastes the user sends to one
// terminal pane of a tab go to its other terminal panes. Any of them reading
// a password, replaying kept output, showing a full-screen program or driven
// by an agent pauses the broadcast for the whole tab until it is toggled.
// The header shows the pane's part in it (PaneHeaderChips).

#include <QApplication>

#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/UI/Panes/Pane.h"
#include "Tarnwick/UI/Panes/PaneHeaderChips.h"
#include "Tarnwick/UI/Panes/Terminal/TerminalPaneBody.h"
#include "Tarnwick/UI/Splits/Session.h"
#include "Tarnwick/UI/Splits/TabHost.h"
#include "Tarnwick/UI/Terminal/SuggestingTerminalView.h"

namespace tarnwick {

namespace {

// Why the pane stops a broadcast, or nothing.
const char* blockReason(Pane& pane) {
    SuggestingTerminalView* view = TerminalPaneBody::viewOf(pane);
    if (!view) return nullptr;
    if (view->agentOwned()) return "agent";
    if (view->keeperReplayActive()) return "replay";
    if (view->isSecretInput()) return "secret";
    if (view->withTerminalState([&] { return view->getTerminal().isCurrentBufferAlternate(); })) return "fullscreen";
    return nullptr;
}

Pane::BroadcastState stateFor(const Session& session, const Pane& pane) {
    if (!session.broadcastEnabled || !pane.terminal()) return Pane::BroadcastState::off;
    return session.broadcastPaused ? Pane::BroadcastState::paused : Pane::BroadcastState::on;
}

void applyStates(Session& session) {
    for (const auto& p : session.panes) p->setBroadcastState(stateFor(session, *p));
}

}  // namespace

// --- Session

void Session::broadcast(Pane& from, std::span<const std::uint8_t> data) {
    if (!broadcastEnabled || broadcastPaused || data.empty()) return;
    std::vector<Pane*> targets;
    for (const auto& p : panes)
        if (p->terminal()) targets.push_back(p.get());
    if (targets.size() < 2) return;
    for (Pane* target : targets)
        if (const char* reason = blockReason(*target)) {
            TWDebugLog::log(std::string("broadcast: paused by pane=") + target->dragID() + " (" + reason + ")");
            broadcastPaused = true;
            applyStates(*this);
            return;
        }
    for (Pane* target : targets) {
        SuggestingTerminalView* view = TerminalPaneBody::viewOf(*target);
        if (target == &from || !view) continue;
        auto& connection = view->connection();
        if (!connection.running()) continue;
        connection.write(data);
    }
}

void Session::toggleBroadcast() {
    broadcastEnabled = !broadcastEnabled;
    broadcastPaused = false;
    applyStates(*this);
    TWDebugLog::log(std::string("broadcast: ") + (broadcastEnabled ? "on" : "off") + " tab=" + dragID);
}

// --- Pane

void Pane::setBroadcastState(BroadcastState state) {
    broadcastState_ = state;
    chips().showBroadcast(state == BroadcastState::on, state == BroadcastState::paused);
}

}  // namespace tarnwick
