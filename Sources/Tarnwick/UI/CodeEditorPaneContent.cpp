/*
 * Connects the code editor view to the panes of a terminal window. Opening and restoring both
 * check the folder first and then go through installCodeEditor, which creates the view, hands it
 * to the pane as its content and ties later state changes to the pane's title and to a save of the
 * windows. On saving, the content object writes the root, open files, active file and drafts into
 * a layout leaf, and restoreCodeEditor reads the same fields back.
 */
#include "Tarnwick/UI/CodeEditorPaneContent.h"

#include <QPointer>

#include <filesystem>
#include <system_error>

#include "Tarnwick/AppDelegate.h"
#include "Tarnwick/Core/Suggest/TWDebugLog.h"
#include "Tarnwick/UI/Editor/CodeEditorPaneView.h"
#include "Tarnwick/UI/Editor/EditorWebHost.h"
#include "Tarnwick/UI/Editor/EditorWebView.h"

namespace tarnwick {

using Pane = TerminalWindowController::Pane;

namespace {

// The content asks for the view's deletion when it goes, yet holds it by QPointer because a Qt
// parent may destroy the widget first; hence the null checks below.
class CodeEditorContent : public SidePaneContent {
public:
    explicit CodeEditorContent(CodeEditorPaneView* view) : view_(view) {}
    ~CodeEditorContent() override {
        if (view_) view_->deleteLater();
    }

    CodeEditorPaneView* view() const { return view_; }
    QWidget* widget() const override { return view_; }
    QWidget* focusTarget() const override { return view_ ? view_->host().webView() : nullptr; }

    void save(panes::SavedLayout::Pane& leaf) const override {
        if (!view_) return;
        leaf.codeRoot = view_->rootPath();
        leaf.codeOpen = view_->openPaths();
        leaf.codeActivePath = view_->activePath();
        // With no drafts the leaf's codeDrafts is left as it was, not set to an empty map.
        if (auto drafts = view_->draftsByPath(); !drafts.empty()) leaf.codeDrafts = std::move(drafts);
    }
    bool hasUnsavedChanges() const override { return view_ && view_->hasUnsavedChanges(); }
    // A view that is already gone has nothing to ask about, so closing may proceed.
    bool runClosePrompt() override { return !view_ || view_->runCloseSavePrompt() == CloseDecision::proceed; }
    void flush() override {
        if (view_) view_->flush();
    }
    void shutdown() override {
        if (view_) view_->shutdown();
    }

private:
    QPointer<CodeEditorPaneView> view_;
};

bool isFolder(const std::string& path) {
    // The error_code overload turns a failed lookup into false where the plain one would throw.
    std::error_code ec;
    return !path.empty() && std::filesystem::is_directory(path, ec);
}

}  // namespace

CodeEditorPaneView* Pane::codeEditorView() const {
    auto* content = dynamic_cast<CodeEditorContent*>(sideContent.get());
    return content ? content->view() : nullptr;
}

namespace sidepanes {

CodeEditorPaneView* installCodeEditor(Pane& pane, const std::string& root) {
    auto* view = new CodeEditorPaneView(root);
    QPointer<Pane> weak(&pane);
    view->onStateChange = [weak] {
        // The pane may be destroyed or hold other content by the time this runs. codeEditorView is
        // also null until setSideContent below has run, so an earlier state change is ignored.
        if (!weak || !weak->codeEditorView()) return;
        weak->title = weak->codeEditorView()->displayTitle();
        weak->nameChanged();
        if (auto* d = AppDelegate::shared()) d->saveWindowsSoon();
    };
    pane.setSideContent(std::make_unique<CodeEditorContent>(view));
    pane.title = view->displayTitle();
    pane.refreshHeader();
    return view;
}

bool restoreCodeEditor(Pane& pane, const panes::SavedLayout::Pane& leaf) {
    // This returns before anything is installed, so a pane whose folder has vanished keeps the
    // content it had.
    if (!leaf.codeRoot || !isFolder(*leaf.codeRoot)) return false;
    CodeEditorPaneView* view = installCodeEditor(pane, *leaf.codeRoot);
    std::vector<CodeEditorPaneView::RestoreEntry> entries;
    if (leaf.codeOpen)
        for (const auto& path : *leaf.codeOpen) {
            // Drafts are looked up by open path; a draft whose path is not in codeOpen is not
            // restored.
            std::optional<std::string> draft;
            if (leaf.codeDrafts)
                if (auto it = leaf.codeDrafts->find(path); it != leaf.codeDrafts->end()) draft = it->second;
            entries.emplace_back(path, draft);
        }
    if (!entries.empty()) view->restoreOpenFiles(entries, leaf.codeActivePath);
    return true;
}

}  // namespace sidepanes

Pane* TerminalWindowController::openCodeEditorPane(Pane& from, const std::string& root) {
    if (!isFolder(root) || !from.session) return nullptr;
    int open = 0;
    if (auto* d = AppDelegate::shared())
        for (const auto& p : d->sidebarOrderedPanes())
            if (p->content == Pane::Content::codeEditor) ++open;
    // With 3 editors open a fourth passes; with 4 the request is refused.
    if (open >= sidepanes::maxCodeEditorPanes) {
        TWDebugLog::log("codepane: open refused, " + std::to_string(open) + " open");
        return nullptr;
    }
    auto pane = Pane::make(from.session, Pane::Content::codeEditor);
    sidepanes::installCodeEditor(*pane, root);
    // Taken before the move below empties the unique_ptr; it serves for the focus call and the
    // result.
    Pane* raw = pane.get();
    from.session->insert(std::move(pane), PaneDropEdge::right, from);
    from.session->focusPane(*raw);
    sidebarNeedsReload();
    if (auto* d = AppDelegate::shared()) d->saveWindowsSoon();
    return raw;
}

}  // namespace tarnwick
