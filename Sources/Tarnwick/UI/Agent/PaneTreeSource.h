#pragma once
// A terminal pane as the agent tree models see it: its title, agent and
// presentation, pty foreground group, shell, folder, ids and token, and the
// send bar's line typed through the pane's agent injector. Owned by the
// pane's agent presenter, so the cards closed in a tree and the cohabitant
// sessions last as long as the pane (the saved layout does not carry them).
// Main thread.

#include <map>
#include <set>
#include <string>

#include <QPointer>

#include "Tarnwick/Core/AgentTree/AgentTreeModel.h"
#include "Tarnwick/UI/Panes/Pane.h"
#include "Tarnwick/UI/Splits/Session.h"
#include "Tarnwick/UI/Splits/TabHost.h"

namespace tarnwick {

class PaneAgentPresenter;

class PaneTreeSource final : public TreeSourcePane {
    Q_OBJECT
public:
    PaneTreeSource(Pane& pane, PaneAgentPresenter& presenter);

    std::string displayTitle() const override;
    std::optional<AgentInfo> agentInfo() const override;
    std::string agentPresentationActivity() const override;
    std::optional<std::string> agentPresentationSprite() const override;
    double agentPresentationObservedAt() const override;
    std::optional<pid_t> agentPresentationPID() const override;
    std::optional<pid_t> foregroundProcessGroup() const override;
    pid_t shellPid() const override;
    std::optional<std::string> cwd() const override;
    std::string dragID() const override;
    std::optional<std::string> paneToken() const override;
    std::optional<std::string> originPaneToken() const override;
    std::set<std::string>& treeDismissedCards() override { return dismissedCards_; }
    void clearTreeCohabSessions() override { cohabSessions_.clear(); }
    std::map<std::string, AgentTreeRecords::CohabSession, std::less<>>& treeCohabSessions() override {
        return cohabSessions_;
    }
    std::optional<std::string> injectLine(const std::string& line) override;

    // The cohabitant session `sid` is known and has not ended.
    bool hasLiveCohabSession(const std::string& sid) const;

    // Every terminal pane of every window in sidebar order.
    static std::vector<TreeSourcePane*> sidebarOrderedPanes();
    // A model's services on the application's own sources.
    static AgentTreeModel::Services modelServices();

private:
    QPointer<Pane> pane_;
    PaneAgentPresenter& presenter_;
    std::set<std::string> dismissedCards_;
    std::map<std::string, AgentTreeRecords::CohabSession, std::less<>> cohabSessions_;
};

}  // namespace tarnwick
