/*
 * Adapts a CodeEditorPaneView to the general pane interface and rebuilds one from a saved layout.
 * makeCodeEditorPaneBody() checks the folder, creates the view, restores its files and drafts, and
 * only then wraps it in a CodeEditorBody. From there the body forwards calls to the view, and
 * saveLeaf() writes back the same fields that the restore reads.
 */
#include "Tarnwick/UI/Editor/CodeEditorPaneContent.h"

#include <QPointer>

#include <filesystem>
#include <system_error>

#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/UI/Editor/CodeEditorPaneView.h"
#include "Tarnwick/UI/Editor/EditorWebHost.h"
#include "Tarnwick/UI/Editor/EditorWebView.h"

namespace tarnwick {

namespace {

// The view is a widget that can be destroyed elsewhere, so it is held by a QPointer that then
// turns null. The overrides answer for that case with empty values, and the close questions answer
// yes.
class CodeEditorBody : public PaneBody {
public:
    explicit CodeEditorBody(CodeEditorPaneView* view) : view_(view) {
        view_->onStateChange = [this] {
            if (onStateChange) onStateChange();
        };
    }
    ~CodeEditorBody() override {
        // Deletion waits for the event loop, so a view that is still inside one of its own
        // handlers is not destroyed under it.
        if (view_) view_->deleteLater();
    }

    CodeEditorPaneView* view() const { return view_; }
    CodeEditor* codeEditor() const override { return view_; }
    QWidget* widget() override { return view_; }
    QWidget* focusView() override { return view_ ? view_->host().webView() : nullptr; }
    std::string title() const override { return view_ ? view_->displayTitle() : std::string(); }

    void saveLeaf(panes::SavedLayout::Pane& leaf) const override {
        leaf.code = true;
        if (!view_) return;
        leaf.codeRoot = view_->rootPath();
        leaf.codeOpen = view_->openPaths();
        leaf.codeActivePath = view_->activePath();
        if (auto drafts = view_->draftsByPath(); !drafts.empty()) leaf.codeDrafts = std::move(drafts);
    }
    std::vector<std::string> referenceRoots() const override {
        return view_ ? std::vector<std::string>{view_->rootPath()} : std::vector<std::string>{};
    }
    std::optional<std::string> editorRoot() const override {
        return view_ ? std::optional(view_->rootPath()) : std::nullopt;
    }
    void openEditorFile(const std::string& path, std::optional<int> line) override {
        if (!view_) return;
        // The file is opened before the line is revealed, because revealLine() looks for it among
        // the open documents.
        view_->openFile(path, true, false);
        if (line) view_->revealLine(path, *line);
    }
    void setEditorSidebarHidden(bool hidden) override {
        if (view_) view_->setFileTreeSidebarHidden(hidden);
    }
    bool hasUnsavedChanges() const override { return view_ && view_->hasUnsavedChanges(); }
    bool confirmClose() override { return !view_ || view_->runCloseSavePrompt() == CloseDecision::proceed; }
    void setLinkOpener(std::function<void(const QUrl&)> open) override {
        if (view_) view_->onOpenLinkInternal = std::move(open);
    }
    std::vector<panes::ClosingDocument> unsavedDocuments() override {
        return view_ ? view_->closingDocuments() : std::vector<panes::ClosingDocument>{};
    }
    bool confirmOwnQuestions() override { return !view_ || view_->confirmMarkdownFlipClose(); }
    void flush() override {
        if (view_) view_->flush();
    }
    void shutdown() override {
        if (!view_) return;
        // Cleared before the view shuts down: the callback captures this body, and changes made
        // during the shutdown then do not reach the owner.
        view_->onStateChange = nullptr;
        view_->shutdown();
    }

private:
    QPointer<CodeEditorPaneView> view_;
};

bool isFolder(const std::string& path) {
    std::error_code ec;
    // The error_code form does not throw; a path that cannot be examined counts as no folder.
    return !path.empty() && std::filesystem::is_directory(path, ec);
}

}  // namespace

CodeEditorPaneView* codeEditorViewOf(PaneBody* body) {
    auto* b = dynamic_cast<CodeEditorBody*>(body);
    return b ? b->view() : nullptr;
}

std::unique_ptr<PaneBody> makeCodeEditorPaneBody(const panes::SavedLayout::Pane& leaf) {
    if (!leaf.codeRoot || !isFolder(*leaf.codeRoot)) return nullptr;
    auto* view = new CodeEditorPaneView(*leaf.codeRoot);
    std::vector<CodeEditorPaneView::RestoreEntry> entries;
    if (leaf.codeOpen)
        for (const auto& path : *leaf.codeOpen) {
            std::optional<std::string> draft;
            if (leaf.codeDrafts)
                if (auto it = leaf.codeDrafts->find(path); it != leaf.codeDrafts->end()) draft = it->second;
            entries.emplace_back(path, draft);
        }
    // Runs before the body sets onStateChange, so restoring the tabs does not report a change for
    // each file.
    if (!entries.empty()) view->restoreOpenFiles(entries, leaf.codeActivePath);
    return std::make_unique<CodeEditorBody>(view);
}

}  // namespace tarnwick
