/*
 * Builds the bodies of the two tree panes, each a TreePaneCanvasHost whose canvas comes from a
 * callback run during the host's construction. The agent body owns its model, which the canvas and
 * the header badge read, and turns bursts of model signals into one refresh of the pane. The git
 * body takes canvas, name and shutdown hook from SidePaneContents. In both, the widgets must be
 * destroyed before the data they read, which sets the order in the destructors. The set-up
 * functions at the end hand a finished body to its pane.
 */
#include "Tarnwick/UI/Panes/TreePaneContent.h"

#include <QTimer>

#include <cstdint>

#include "Tarnwick/Core/AgentTree/AgentTreeModel.h"
#include "Tarnwick/Core/AgentTree/TreeSettings.h"
#include "Tarnwick/Core/Appearance/ThemeStore.h"
#include "Tarnwick/Core/Strings/L10n.h"
#include "Tarnwick/UI/Agent/PaneAgentPresenter.h"
#include "Tarnwick/UI/Agent/PaneTreeSource.h"
#include "Tarnwick/UI/AgentTree/AgentTreeCanvasView.h"
#include "Tarnwick/UI/AgentTree/TreeHeaderBadge.h"
#include "Tarnwick/UI/AgentTree/TreePopovers.h"
#include "Tarnwick/UI/Panes/TreePaneCanvasHost.h"

namespace tarnwick {

namespace {

constexpr int badgeLeading = 8;

}  // namespace

// Both derived destructors delete the host first, which clears the guarded pointer, so this acts
// just on a host that is still there.
TreePaneBody::~TreePaneBody() {
    if (host_) host_->deleteLater();
}

QWidget* TreePaneBody::widget() { return host_; }

QWidget* TreePaneBody::focusView() { return host_ ? host_->document() : nullptr; }

// --- Agent tree

AgentTreePaneBody::AgentTreePaneBody(Pane& pane, Pane& source) : sourceID_(source.dragID()) {
    // A source without an agent gives a null tree source; the model is made all the same.
    TreeSourcePane* follows = source.agent() ? source.agent()->treeSource() : nullptr;
    model_ = std::make_unique<AgentTreeModel>(follows, PaneTreeSource::modelServices());
    AgentTreeModel* model = model_.get();
    host_ = new TreePaneCanvasHost(TreeSettings::agent(), {.showAutoClose = true, .showCheckpointToggle = false},
                                   [model](TreePaneCanvasHost::ContentSize size) -> QWidget* {
                                       return new AgentTreeCanvasView(*model, std::move(size));
                                   });
    if (QWidget* header = pane.headerWidget()) {
        badge_ = new TreeHeaderBadge(*model, ThemeStore::shared().palette(), header);
        badge_->adjustSize();
        badge_->move(badgeLeading, (Pane::headerHeight - badge_->height()) / 2);
        badge_->show();
        // The badge is the connection's context, so the connection ends with it and the captured
        // pointer is never used afterwards.
        QObject::connect(&ThemeStore::shared(), &ThemeStore::themeChanged, badge_,
                         [b = badge_] { b->setPalette(ThemeStore::shared().palette()); });
    }
    // The model signals before it stores: the title, count and sidebar are
    // read on the next turn, once per burst.
    auto refresh = std::make_shared<bool>(false);
    QPointer<Pane> weakPane(&pane);
    // The flag lets one timer through per burst: six signals in one turn give one refresh. The
    // timer's context is the model, which this body owns, so a refresh still waiting when the body
    // is destroyed is dropped and never uses a dead `this`. The pane is guarded separately because
    // it is not owned here.
    auto later = [this, refresh, weakPane, model] {
        if (*refresh) return;
        *refresh = true;
        QTimer::singleShot(0, model, [this, refresh, weakPane] {
            *refresh = false;
            if (!weakPane) return;
            if (onStateChange) onStateChange();
            if (TabHost* host = weakPane->session() ? TabHost::of(*weakPane->session()) : nullptr)
                host->sidebarNeedsReload();
        });
    };
    for (auto signal :
         {&AgentTreeModel::sourceTitleChanged, &AgentTreeModel::activityChanged, &AgentTreeModel::subagentsChanged,
          &AgentTreeModel::procsChanged, &AgentTreeModel::externalCallsChanged, &AgentTreeModel::endedChanged})
        QObject::connect(model, signal, model, later);
}

AgentTreePaneBody::~AgentTreePaneBody() {
    // The canvas reads the model: it goes first.
    if (host_) delete host_.data();
    // The badge reads the model too, and the model, being a member, is destroyed only after this
    // destructor's body. The pointer is already null if the header took its child badge down
    // earlier.
    if (badge_) delete badge_.data();
}

AgentTreeCanvasView* AgentTreePaneBody::canvas() const {
    return host_ ? qobject_cast<AgentTreeCanvasView*>(host_->root()) : nullptr;
}

std::string AgentTreePaneBody::title() const {
    return L10n::shared().format("tree.paneTitle", {model_ ? model_->sourceTitle() : std::string()});
}

std::string AgentTreePaneBody::subtitle() const {
    return L10n::shared().format("tree.runningCount", {static_cast<std::int64_t>(treeRunningCount(model_.get()))});
}

void AgentTreePaneBody::saveLeaf(panes::SavedLayout::Pane& leaf) const {
    leaf.tree = true;
    leaf.treeSource = sourceID_;
}

void AgentTreePaneBody::shutdown() {
    if (model_) {
        // Every connection from the model is cut first, so signals sent during its shutdown no
        // longer schedule a refresh. The model itself stays, and title and subtitle can still be
        // read.
        QObject::disconnect(model_.get(), nullptr, nullptr, nullptr);
        model_->shutdown();
    }
}

// An agent that is thinking, one running sub-agent out of two, one external call without an end
// time, and a live ordinary process beside a live mcp one give 1 + 1 + 1 + 1 = 4. A null model
// counts as 0.
int treeRunningCount(const AgentTreeModel* model) {
    if (!model) return 0;
    const std::string& a = model->activity();
    int count = (a == "running" || a == "thinking" || a == "stalled") ? 1 : 0;
    for (const auto& s : model->subagents()) count += s.running ? 1 : 0;
    for (const auto& c : model->externalCalls()) count += c.endedAt ? 0 : 1;
    for (const auto& p : model->procs())
        count += (!p.ended && p.kind != ProcKind::mcp && p.kind != ProcKind::lsp) ? 1 : 0;
    return count;
}

// --- Git tree

GitTreePaneBody::GitTreePaneBody(std::string repoRoot, std::optional<std::string> sourceID)
    : repoRoot_(std::move(repoRoot)), sourceID_(std::move(sourceID)) {
    // The callback can return only the canvas, so the rest of the content is carried out through
    // this local. Capturing it by reference works because the host calls the maker during its own
    // construction.
    std::optional<SidePaneContents::TreeContent> made;
    host_ = new TreePaneCanvasHost(TreeSettings::git(), {.showAutoClose = false, .showCheckpointToggle = true},
                                   [&](TreePaneCanvasHost::ContentSize size) -> QWidget* {
                                       made = SidePaneContents::makeGitTree(repoRoot_, std::move(size));
                                       return made ? made->canvas : nullptr;
                                   });
    if (made) content_ = std::move(*made);
    // Set once: a renamed folder keeps the title it opened with.
    title_ = L10n::shared().format("git.paneTitle", {content_.name});
}

GitTreePaneBody::~GitTreePaneBody() {
    // The canvas goes while content_, destroyed after this body, still exists.
    if (host_) delete host_.data();
}

std::string GitTreePaneBody::title() const { return title_; }

void GitTreePaneBody::saveLeaf(panes::SavedLayout::Pane& leaf) const {
    leaf.git = true;
    leaf.gitRepo = repoRoot_;
    leaf.treeSource = sourceID_;
}

void GitTreePaneBody::shutdown() {
    if (content_.shutdown) content_.shutdown();
    // Emptied after use, so a second shutdown does not run the hook again.
    content_.shutdown = nullptr;
}

AgentTreePaneBody* agentTreeBodyOf(const Pane& pane) { return dynamic_cast<AgentTreePaneBody*>(pane.body()); }

GitTreePaneBody* gitTreeBodyOf(const Pane& pane) { return dynamic_cast<GitTreePaneBody*>(pane.body()); }

AgentTreeModel* treeModelOf(const Pane& pane) {
    auto* body = agentTreeBodyOf(pane);
    return body ? body->model() : nullptr;
}

void setupAgentTree(Pane& pane, Pane& source) { pane.setBody(std::make_unique<AgentTreePaneBody>(pane, source)); }

bool setupGitTree(Pane& pane, const std::string& repoRoot, std::optional<std::string> sourceID) {
    if (!SidePaneContents::has(Pane::Content::gitTree)) return false;
    auto body = std::make_unique<GitTreePaneBody>(repoRoot, std::move(sourceID));
    // On false the new body is destroyed here and the pane keeps the body it had.
    if (!body->valid()) return false;
    pane.setBody(std::move(body));
    return true;
}

}  // namespace tarnwick
