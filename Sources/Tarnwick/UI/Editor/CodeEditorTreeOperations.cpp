// The code editor pane's side of the file tree: rename, trash and create run
// through FileTreeFS inside the pane's root, and open documents follow — a
// rename repoints them (drafts rewritten), a trash closes clean ones and keeps
// edited ones open as orphans with an emergency draft.

#include <QPointer>

#include "Tarnwick/Core/Editor/MarkdownDrafts.h"
#include "Tarnwick/Core/Strings/L10n.h"
#include "Tarnwick/UI/Editor/CodeEditorPaneView.h"
#include "Tarnwick/UI/Editor/EditorLook.h"
#include "Tarnwick/UI/Editor/EditorWebHost.h"
#include "Tarnwick/UI/Splits/WindowHost.h"
#include "Tarnwick/UI/WebPanes/WebPanesHost.h"

namespace tarnwick {

namespace {

using editorlook::lastComponent;

// Does nothing when the host has no windows object.
void saveWindowsSoon() {
    if (auto* app = webPanesHost().windows()) app->saveWindowsSoon();
}

}  // namespace

// Finds the open documents at `path` or, for a folder, beneath it. The added slash keeps siblings
// apart: "/p/doc" matches "/p/doc/a.md" but not "/p/docs/a.md". The pointers belong to openDocs_
// and hold only while those documents stay open.
std::vector<CodeDocument*> CodeEditorPaneView::docsAffected(const std::string& path, bool isDir) const {
    const std::string prefix = path.ends_with('/') ? path : path + "/";
    std::vector<CodeDocument*> affected;
    for (const auto& d : openDocs_)
        if (d->intendedPath == path || (isDir && d->intendedPath.starts_with(prefix))) affected.push_back(d.get());
    return affected;
}

// Moves one document from the old path to the new one. It expects a document found by
// docsAffected(), as it cuts the old prefix off by length: renaming "/p/a" to "/p/b" turns
// "/p/a/x/y.md" into "x/y.md" and then "/p/b/x/y.md".
void CodeEditorPaneView::repointDoc(CodeDocument& d, const std::string& from, const std::string& to) {
    const std::string prefix = from.ends_with('/') ? from : from + "/";
    d.intendedPath = d.intendedPath == from ? to : to + "/" + d.intendedPath.substr(prefix.size());
    if (d.isImage) {
        if (activeID_ == d.id) showImage(d);
    } else {
        d.document->relocate(d.intendedPath);
        // The page knows the document by its id, which a rename leaves alone, so it needs just the
        // new display name.
        if (ready_) host_->call("renameFile", nlohmann::json{{"doc", d.id}, {"name", lastComponent(d.intendedPath)}});
    }
    // Saved again under the same draft id, so the stored draft carries the new path.
    if (d.draftID) MarkdownDrafts::save(*d.draftID, d.document->content(), d.intendedPath, "rename");
}

FileOpResult CodeEditorPaneView::treeRename(const std::string& path, const std::string& newName, bool isDir) {
    const auto affected = docsAffected(path, isDir);
    // The watchers would report the move as the file vanishing.
    for (CodeDocument* d : affected)
        if (!d->isImage) d->document->cancelWatchers();
    FileOpResult result = FileTreeFS::rename(path, newName, rootPath_);
    if (!result.ok) {
        // The files are still where they were, so watching resumes on the unchanged paths.
        for (CodeDocument* d : affected)
            if (!d->isImage) d->document->armWatchers();
        return result;
    }
    // Uses the path the rename reports instead of joining one from newName.
    for (CodeDocument* d : affected) repointDoc(*d, path, result.path);
    if (!affected.empty()) {
        refreshTabs();
        stateChanged();
        saveWindowsSoon();
    }
    return result;
}

// Trashes the entry, then settles each open document under it. As in treeRename(), the watchers
// are stopped first, so that the pane's own removal is not taken for an outside change, and they
// are armed again if the operation fails.
FileOpResult CodeEditorPaneView::treeTrash(const std::string& path, bool isDir) {
    const auto affected = docsAffected(path, isDir);
    for (CodeDocument* d : affected)
        if (!d->isImage) d->document->cancelWatchers();
    if (ready_) host_->call("flushNow");
    FileOpResult result = FileTreeFS::trash(path, rootPath_);
    if (!result.ok) {
        for (CodeDocument* d : affected)
            if (!d->isImage) d->document->armWatchers();
        return result;
    }
    // By id: closing a tab may remove documents from the list.
    std::vector<std::string> ids;
    for (CodeDocument* d : affected) ids.push_back(d->id);
    for (const auto& id : ids)
        if (CodeDocument* d = doc(id)) handleTrashedOpenDoc(*d);
    saveWindowsSoon();
    return result;
}

// Leaves the open documents alone; the caller gets the file operation's result as it is.
FileOpResult CodeEditorPaneView::treeCreate(const std::string& parentDir, const std::string& name, bool directory) {
    return FileTreeFS::create(parentDir, name, directory, rootPath_);
}

// Images and documents without unsaved changes are closed, after which `d` must not be used. An
// edited document is marked orphaned, which also keeps toggleMarkdownFlip() from opening it in the
// visual mode.
void CodeEditorPaneView::handleTrashedOpenDoc(CodeDocument& d) {
    if (d.isImage || !d.hasUnsavedChanges()) return closeDoc(d);
    d.orphaned = true;
    saveDraft(d, "emergency");
    refreshTabs();
    stateChanged();
    if (activeID_ != d.id) return;
    // The banner's button may be pressed much later, so its callback holds a weak pane and a
    // document id and looks the document up again, instead of keeping the reference.
    QPointer<CodeEditorPaneView> weak(this);
    const std::string id = d.id;
    showBanner(L10n::shared().text("codepane.trashedOpen"), &d, {{L10n::shared().text("editor.saveAs"), [weak, id] {
                                                                      if (!weak) return;
                                                                      if (CodeDocument* doc = weak->doc(id))
                                                                          weak->saveAsPanel(*doc);
                                                                  }}});
}

}  // namespace tarnwick
