/*
 * Resolves a folder to its repository root, then builds a model and a canvas on that root and
 * wraps both in callbacks for the pane host. The root is looked up before anything is allocated,
 * so a folder outside a repository ends after the git call with nothing to clean up.
 */
#include "Tarnwick/UI/GitTree/GitTreePaneContent.h"

#include <algorithm>

#include <QPointer>

#include "Tarnwick/Core/AgentTree/TreeSettings.h"
#include "Tarnwick/Core/GitTree/GitTreeModel.h"
#include "Tarnwick/Core/Strings/L10n.h"
#include "Tarnwick/UI/GitTree/GitTreeCanvasView.h"

namespace tarnwick {

std::optional<std::string> gitRepoRoot(const std::string& folder) {
    if (folder.empty()) return std::nullopt;
    auto root = GitTreeModel::git(folder, {"rev-parse", "--show-toplevel"});
    if (!root || root->empty()) return std::nullopt;
    return root;
}

std::optional<GitTreePaneContent> makeGitTreePaneContent(const std::string& folder,
                                                         std::function<void(QSizeF)> onContentSize, QWidget* parent) {
    auto root = gitRepoRoot(folder);
    if (!root) return std::nullopt;
    auto* model = new GitTreeModel(*root);
    auto* view = new GitTreeCanvasView(*model, std::move(onContentSize), parent);
    // Deleting the view now deletes the model too, so the hooks below hold guarded pointers: after
    // that, contentSize gives an empty size and the others do nothing.
    model->setParent(view);
    QPointer<GitTreeCanvasView> v(view);
    QPointer<GitTreeModel> m(model);
    GitTreePaneContent c;
    c.view = view;
    c.model = model;
    c.repoRoot = *root;
    c.title = L10n::shared().format("git.paneTitle", {model->repoName()});
    c.setContentSizeSink = [v](std::function<void(QSizeF)> sink) {
        if (v) v->setContentSizeSink(std::move(sink));
    };
    c.contentSize = [v] { return v ? v->baseSize() : QSizeF(); };
    c.zoom = [] { return TreeSettings::git().zoom(); };
    c.setZoom = [](double z) {
        // A zoom beyond either limit is stored as that limit.
        TreeSettings::git().setZoom(std::clamp(z, TreeSettings::minZoom, TreeSettings::maxZoom));
    };
    c.shutdown = [m] {
        if (m) m->shutdown();
    };
    return c;
}

}  // namespace tarnwick
