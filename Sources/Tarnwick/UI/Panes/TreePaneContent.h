#pragma once
// The two tree pane kinds. An agent tree pane follows the agent of its
// source terminal pane: its model, the Live/Ended badge at the header's
// start, the title "Tree: <source title>" kept up with the source, the
// running count as subtitle, and the zoomable canvas. A git tree pane shows
// the registered git tree content over a repository, titled once
// "Git: <name>". Both save their source's id; the git pane its repository.
// Main thread.

#include <memory>
#include <optional>
#include <string>

#include <QPointer>

#include "Tarnwick/UI/AgentTree/TreeHeaderBadge.h"
#include "Tarnwick/UI/Panes/PaneBody.h"
#include "Tarnwick/UI/Panes/SidePaneContents.h"
#include "Tarnwick/UI/Panes/TreePaneCanvasHost.h"

namespace tarnwick {

class Pane;
class AgentTreeModel;
class AgentTreeCanvasView;

class TreePaneBody : public PaneBody {
public:
    ~TreePaneBody() override;
    QWidget* widget() override;
    QWidget* focusView() override;
    TreePaneCanvasHost* host() const { return host_; }

protected:
    QPointer<TreePaneCanvasHost> host_;
};

class AgentTreePaneBody final : public TreePaneBody {
public:
    AgentTreePaneBody(Pane& pane, Pane& source);
    ~AgentTreePaneBody() override;

    AgentTreeModel* model() const { return model_.get(); }
    AgentTreeCanvasView* canvas() const;
    TreeHeaderBadge* badge() const { return badge_; }
    const std::string& sourceID() const { return sourceID_; }

    std::string title() const override;
    std::string subtitle() const override;
    bool subtitleInHeader() const override { return !badge_; }
    void saveLeaf(panes::SavedLayout::Pane& leaf) const override;
    void shutdown() override;

private:
    std::unique_ptr<AgentTreeModel> model_;
    QPointer<TreeHeaderBadge> badge_;
    std::string sourceID_;
};

class GitTreePaneBody final : public TreePaneBody {
public:
    GitTreePaneBody(std::string repoRoot, std::optional<std::string> sourceID);
    ~GitTreePaneBody() override;
    // Whether the registered maker gave a content.
    bool valid() const { return static_cast<bool>(content_.model) || content_.canvas; }
    const std::string& repoRoot() const { return repoRoot_; }

    std::string title() const override;
    void saveLeaf(panes::SavedLayout::Pane& leaf) const override;
    void shutdown() override;

private:
    std::string repoRoot_;
    std::optional<std::string> sourceID_;
    std::string title_;
    SidePaneContents::TreeContent content_;
};

// "Running: 4": the running agent, sub-agents, calls to other agents and
// child processes other than MCP and language servers.
int treeRunningCount(const AgentTreeModel* model);

AgentTreePaneBody* agentTreeBodyOf(const Pane& pane);
GitTreePaneBody* gitTreeBodyOf(const Pane& pane);
// The pane's own tree model, when it is an agent tree pane.
AgentTreeModel* treeModelOf(const Pane& pane);

// The set-ups: run once on a pane made with the matching content kind. The
// git one is false when this build has no git tree content.
void setupAgentTree(Pane& pane, Pane& source);
bool setupGitTree(Pane& pane, const std::string& repoRoot, std::optional<std::string> sourceID);

}  // namespace tarnwick
