/*
 * Keeps one table of pane factories and file tests for the whole program, filled with the built-in
 * entries on first use; callers can replace, remove or restore entries. The creating calls read
 * the table each time they run, so a new registration counts from the next pane on, and a lacking
 * maker gives an empty result. Document bodies sit in a map by kind, while the git tree has a slot
 * of its own next to the git runner.
 */
#include "Tarnwick/UI/Panes/SidePaneContents.h"

#include <map>

#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/Core/Editor/EditorFileClassification.h"
#include "Tarnwick/Core/GitTree/GitTreeModel.h"
#include "Tarnwick/UI/GitTree/GitTreeCanvasView.h"
#include "Tarnwick/UI/GitTree/GitTreePaneContent.h"
#include "Tarnwick/UI/WebPanes/WebPanes.h"

namespace tarnwick {

namespace {

using Content = SidePaneContents::Content;

struct Registry {
    std::map<Content, SidePaneContents::BodyMaker> bodies;
    SidePaneContents::TreeMaker gitTree;
    SidePaneContents::GitRunner git;
    SidePaneContents::EditorFiles files;
};

// The git tree's canvas owns its model, so the pane holds no model of its own.
std::optional<SidePaneContents::TreeContent> makeGitTree(const std::string& repoRoot,
                                                         std::function<void(QSizeF)> onContentSize) {
    auto made = makeGitTreePaneContent(repoRoot, std::move(onContentSize));
    if (!made) return std::nullopt;
    return SidePaneContents::TreeContent{
        .model = nullptr, .canvas = made->view, .name = made->model->repoName(), .shutdown = made->shutdown};
}

// The kinds this build ships.
void installBuiltIns(Registry& r) {
    // Starting from an empty Registry also drops entries that are not refilled below, so a fake
    // registered for another kind does not outlive a reset.
    r = Registry{};
    r.gitTree = makeGitTree;
    r.git = [](const std::string& folder, const std::vector<std::string>& args) {
        return GitTreeModel::git(folder, args);
    };
    // WebPanes::get() runs when a body is made, not when the table is filled, so a registration or
    // reset does not reach for the web panes.
    r.bodies[Content::markdown] = [](const panes::SavedLayout::Pane& leaf) {
        return WebPanes::get().makeMarkdownPaneBody(leaf);
    };
    r.bodies[Content::codeEditor] = [](const panes::SavedLayout::Pane& leaf) {
        return WebPanes::get().makeCodeEditorPaneBody(leaf);
    };
    r.files = SidePaneContents::EditorFiles{.isCodeLikeFile = EditorFileClassification::isCodeLikeFile,
                                            .isEditableTextFile = EditorFileClassification::isEditableTextFile,
                                            .imageExtensions = EditorFileClassification::imageExtensions()};
}

Registry& registry() {
    // The static is built from a filled local, so the first caller already sees the built-ins.
    // installBuiltIns takes the table as a parameter because calling registry() in here would
    // re-enter an unfinished initialisation.
    static Registry r = [] {
        Registry fresh;
        installBuiltIns(fresh);
        return fresh;
    }();
    return r;
}

}  // namespace

void SidePaneContents::registerBody(Content kind, BodyMaker maker) { registry().bodies[kind] = std::move(maker); }

void SidePaneContents::registerGitTree(TreeMaker maker, GitRunner git) {
    registry().gitTree = std::move(maker);
    registry().git = std::move(git);
}

void SidePaneContents::registerEditorFiles(EditorFiles files) { registry().files = std::move(files); }

void SidePaneContents::unregister(Content kind) {
    registry().bodies.erase(kind);
    // The git tree maker lives outside the map, so erasing the key does not remove it. The runner
    // may stay: repositoryRoot asks for the maker first.
    if (kind == Content::gitTree) registry().gitTree = nullptr;
}

void SidePaneContents::reset() { installBuiltIns(registry()); }

bool SidePaneContents::has(Content kind) {
    // The git tree and the document kinds may be left out of a build; the
    // other kinds always ship.
    if (kind == Content::gitTree) return static_cast<bool>(registry().gitTree);
    if (kind == Content::markdown || kind == Content::codeEditor) return registry().bodies.count(kind) > 0;
    return true;
}

std::unique_ptr<PaneBody> SidePaneContents::makeBody(Content kind, const panes::SavedLayout::Pane& leaf) {
    auto it = registry().bodies.find(kind);
    // An absent kind and an empty maker both give null; calling an empty std::function would
    // throw.
    if (it == registry().bodies.end() || !it->second) return nullptr;
    return it->second(leaf);
}

std::optional<SidePaneContents::TreeContent> SidePaneContents::makeGitTree(const std::string& repoRoot,
                                                                           std::function<void(QSizeF)> size) {
    if (!registry().gitTree) return std::nullopt;
    return registry().gitTree(repoRoot, std::move(size));
}

std::optional<std::string> SidePaneContents::repositoryRoot(const std::string& folder) {
    if (!registry().gitTree || !registry().git) return std::nullopt;
    auto out = registry().git(folder, {"rev-parse", "--show-toplevel"});
    // Empty output counts as no repository, so callers never get an empty root.
    if (!out || out->empty()) return std::nullopt;
    return out;
}

// The reference points into the live table: a later registerEditorFiles or reset changes what it
// shows.
const SidePaneContents::EditorFiles& SidePaneContents::editorFiles() { return registry().files; }

void SidePaneContents::logRefused(Content kind) {
    TWDebugLog::log(std::string(paneKind(kind).logName) + ": open refused (not in this build)");
}

}  // namespace tarnwick
