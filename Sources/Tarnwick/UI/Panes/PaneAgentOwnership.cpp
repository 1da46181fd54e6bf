// A pane taken over by an agent: its command-line id, its run and watcher
// state (kept by the kind, which gives the agent its view), and giving it
// back when the user types into it or it closes.
#include "Tarnwick/Core/Panes/PaneText.h"
#include "Tarnwick/UI/Panes/Pane.h"
#include "Tarnwick/UI/Panes/PaneBody.h"

namespace tarnwick {

void Pane::markAgentOwned() {
    agentOwned_ = true;
    agentRecovered_ = false;
    ensureCliID();
    if (!body_) return;
    body_->agentTookOver();
    refreshHeader();
}

void Pane::ensureCliID() {
    if (!cliID_) cliID_ = panes::randomHex(8);
}

void Pane::revokeAgentOwnership() {
    if (!agentOwned_) return;
    agentOwned_ = false;
    if (body_) body_->agentRevoked();
    refreshHeader();
}

}  // namespace tarnwick
