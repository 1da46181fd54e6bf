// A pane taken over by an agent: its command-line id, its run and watcher
// state, and giving it back when the user types into it or it closes.
#include <QPointer>

#include "Tarnwick/Core/AgentCLI/AgentPaneRuntime.h"
#include "Tarnwick/Core/Panes/PaneText.h"
#include "Tarnwick/UI/Agent/AgentPaneAdapters.h"
#include "Tarnwick/UI/Panes/Pane.h"
#include "Tarnwick/UI/Splits/Session.h"
#include "Tarnwick/UI/Terminal/SuggestingTerminalView.h"

namespace tarnwick {

namespace {
RuntimeClock& runtimeClock() {
    static QtRuntimeClock clock;
    return clock;
}
}  // namespace

void Pane::markAgentOwned() {
    agentOwned_ = true;
    agentRecovered_ = false;
    ensureCliID();
    if (!view()) return;
    agentView_ = std::make_shared<ViewAgentPaneView>(view());
    agentRuntime_ = std::make_shared<AgentPaneRuntime>(agentView_, runtimeClock());
    view()->agentRuntime = agentRuntime_;
    view()->agentOwned = true;
    QPointer<Pane> self(this);
    view()->onAgentOwnershipRevoked = [self] {
        if (self) self->revokeAgentOwnership();
    };
    refreshHeader();
}

void Pane::ensureCliID() {
    if (!cliID_) cliID_ = panes::randomHex(8);
}

void Pane::revokeAgentOwnership() {
    if (!agentOwned_) return;
    agentOwned_ = false;
    if (view()) view()->agentOwned = false;
    // Answering a watcher may re-enter the pane: take the runtime out first.
    if (auto runtime = std::move(agentRuntime_)) {
        runtime->invalidateAll(AgentPaneState::Event::UserInputRevoked{}, "not-owned");
        if (view()) view()->agentRuntime.reset();
    }
    refreshHeader();
}

void Pane::dropAgentRuntime() {
    if (auto runtime = std::move(agentRuntime_)) {
        runtime->invalidateAll(AgentPaneState::Event::PaneClosed{}, "not-found");
        if (view()) view()->agentRuntime.reset();
    }
}

}  // namespace tarnwick
