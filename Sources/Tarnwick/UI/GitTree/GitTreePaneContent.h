#pragma once
// One call that makes a git tree pane's content for a folder: the model of
// the folder's repository and the canvas over it, with the hooks a pane
// host needs (where the unscaled size goes, the zoom, the title, shutdown).
// The canvas owns the model; closing the pane shuts it down. Main thread.

#include <functional>
#include <optional>
#include <string>

#include <QSizeF>

class QWidget;

namespace tarnwick {

class GitTreeCanvasView;
class GitTreeModel;

struct GitTreePaneContent {
    GitTreeCanvasView* view = nullptr;
    GitTreeModel* model = nullptr;
    std::string repoRoot;
    // "Git: <repository name>" in the interface language.
    std::string title;
    // Replaces where the canvas reports its unscaled size (it reports the
    // current size at once).
    std::function<void(std::function<void(QSizeF)>)> setContentSizeSink;
    std::function<QSizeF()> contentSize;
    // The git tree zoom, shared by every git tree pane (kept within range).
    std::function<double()> zoom;
    std::function<void(double)> setZoom;
    // Stops the model's timer and watcher (the pane is closing).
    std::function<void()> shutdown;
};

// The repository top level of `folder` as git prints it; none outside a
// repository.
std::optional<std::string> gitRepoRoot(const std::string& folder);

// None when `folder` is not inside a repository. `parent` takes the view.
std::optional<GitTreePaneContent> makeGitTreePaneContent(const std::string& folder,
                                                         std::function<void(QSizeF)> onContentSize,
                                                         QWidget* parent = nullptr);

}  // namespace tarnwick
