/*
 * Answers the agent tree models' questions about one pane by reading the pane and its presenter
 * afresh on each call, without caching. Only the dismissed cards and the cohabitant sessions are
 * stored here, and the models change them through the references they are handed. The static
 * functions serve a whole model instead: they list the sources of all panes and supply the
 * windowed applications' pids.
 */
#include "Tarnwick/UI/Agent/PaneTreeSource.h"

#include "Tarnwick/UI/Agent/PaneAgentPresenter.h"
#include "Tarnwick/UI/Desktop/WindowedApplications.h"
#include "Tarnwick/UI/Splits/WindowHost.h"

namespace tarnwick {

// The presenter is also the QObject parent and deletes this object, so a plain reference to it
// suffices; the pane is held weakly and tested on each use.
PaneTreeSource::PaneTreeSource(Pane& pane, PaneAgentPresenter& presenter)
    : TreeSourcePane(&presenter), pane_(&pane), presenter_(presenter) {}

std::string PaneTreeSource::displayTitle() const { return pane_ ? pane_->displayTitle() : std::string(); }
std::optional<AgentInfo> PaneTreeSource::agentInfo() const { return presenter_.agentInfo(); }
std::string PaneTreeSource::agentPresentationActivity() const { return presenter_.presentation().activity(); }
std::optional<std::string> PaneTreeSource::agentPresentationSprite() const {
    return presenter_.presentation().sprite();
}
double PaneTreeSource::agentPresentationObservedAt() const { return presenter_.presentation().observedAt(); }
std::optional<pid_t> PaneTreeSource::agentPresentationPID() const { return presenter_.presentation().processGroup(); }
std::optional<pid_t> PaneTreeSource::foregroundProcessGroup() const { return presenter_.foregroundGroup(); }
pid_t PaneTreeSource::shellPid() const { return presenter_.hookShellPid(); }
std::optional<std::string> PaneTreeSource::cwd() const { return pane_ ? pane_->cwd() : std::nullopt; }
std::string PaneTreeSource::dragID() const { return pane_ ? pane_->dragID() : std::string(); }
std::optional<std::string> PaneTreeSource::paneToken() const { return pane_ ? pane_->paneToken() : std::nullopt; }
std::optional<std::string> PaneTreeSource::originPaneToken() const {
    return pane_ ? pane_->originPaneToken() : std::nullopt;
}

std::optional<std::string> PaneTreeSource::injectLine(const std::string& line) { return presenter_.injectLine(line); }

bool PaneTreeSource::hasLiveCohabSession(const std::string& sid) const {
    auto it = cohabSessions_.find(sid);
    // An ended session may still be in the map, so being found is not enough: endedAt must be
    // unset too.
    return it != cohabSessions_.end() && !it->second.endedAt;
}

std::vector<TreeSourcePane*> PaneTreeSource::sidebarOrderedPanes() {
    std::vector<TreeSourcePane*> out;
    auto* app = WindowHost::shared();
    if (!app) return out;
    for (const auto& pane : app->sidebarOrderedPanes()) {
        // Panes without a presenter are left out. treeSource makes the source on first use, so
        // listing the panes can create objects.
        if (auto* presenter = pane->agent()) out.push_back(presenter->treeSource());
    }
    return out;
}

AgentTreeModel::Services PaneTreeSource::modelServices() {
    AgentTreeModel::Services services;
    services.sidebarOrderedPanes = &PaneTreeSource::sidebarOrderedPanes;
    services.windowedApplications = [] { return windowedApplicationPids(); };
    return services;
}

}  // namespace tarnwick
