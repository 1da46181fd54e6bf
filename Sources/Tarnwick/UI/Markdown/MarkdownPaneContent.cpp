/*
 * Wraps a MarkdownPaneView as a PaneBody, so that the pane code can ask it for a title, save it
 * into a layout and close it. The body holds the view through a QPointer, and its methods check
 * for a view that is already gone. makeMarkdownPaneBody builds both from a layout leaf, and
 * saveLeaf writes the same fields back.
 */
#include "Tarnwick/UI/Markdown/MarkdownPaneContent.h"

#include <QPointer>

#include <filesystem>

#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/Core/Editor/MarkdownDrafts.h"
#include "Tarnwick/UI/Markdown/MarkdownPaneView.h"
#include "Tarnwick/UI/Panes/Pane.h"
#include "Tarnwick/UI/Splits/PaneViews.h"
#include "Tarnwick/UI/WebPanes/WebPanesHost.h"

namespace tarnwick {

namespace {

class MarkdownPaneBody : public PaneBody {
public:
    explicit MarkdownPaneBody(MarkdownPaneView* view) : view_(view) {
        view_->onStateChange = [this] {
            if (onStateChange) onStateChange();
        };
    }
    ~MarkdownPaneBody() override {
        // A parented view belongs to its Qt parent, and deleting it here as well would take it
        // from under that parent. Only a view without one is the body's to delete.
        if (view_ && !view_->parent()) delete view_.data();
    }
    MarkdownPaneView* view() const { return view_; }

    QWidget* widget() override { return view_; }
    QWidget* focusView() override { return view_ ? view_->focusView() : nullptr; }
    std::string title() const override { return view_ ? view_->displayTitle() : std::string(); }
    // A document's folder; a draft has none.
    std::vector<std::string> referenceRoots() const override {
        if (!view_) return {};
        auto path = view_->document().path();
        // A file "/docs/a.md" gives "/docs".
        if (!path || path->empty()) return {};
        return {std::filesystem::path(*path).parent_path().string()};
    }
    bool hasUnsavedChanges() const override { return view_ && view_->hasUnsavedChanges(); }
    void setLinkOpener(std::function<void(const QUrl&)> open) override {
        if (view_) view_->onOpenLinkInternal = std::move(open);
    }
    std::vector<panes::ClosingDocument> unsavedDocuments() override {
        if (!view_ || !view_->hasUnsavedChanges()) return {};
        // The closures may run after the view is gone, so they hold a weak pointer; saving then
        // returns nullopt, which means no error.
        QPointer<MarkdownPaneView> view = view_;
        return {{.name = view_->documentName(),
                 .save = [view]() -> std::optional<std::string> { return view ? view->saveForClose() : std::nullopt; },
                 .discard =
                     [view] {
                         if (view) view->discardForClose();
                     }}};
    }
    bool confirmClose() override {
        // The prompt is reached only with unsaved changes; without them closing goes ahead at
        // once.
        return !view_ || !view_->hasUnsavedChanges() ||
               view_->runCloseSavePrompt() == MarkdownPaneView::CloseDecision::proceed;
    }
    void flush() override {
        if (view_) view_->flush();
    }
    void shutdown() override {
        if (!view_) return;
        // Cleared first, because the view's last flush can create a draft id and report a state
        // change.
        view_->onStateChange = nullptr;
        view_->shutdown();
    }
    void saveLeaf(panes::SavedLayout::Pane& leaf) const override {
        // Set even without a view, so the leaf keeps its kind.
        leaf.markdown = true;
        if (!view_) return;
        leaf.markdownPath = view_->document().path();
        leaf.markdownDraft = view_->draftID();
    }

private:
    QPointer<MarkdownPaneView> view_;
};

}  // namespace

std::unique_ptr<PaneBody> makeMarkdownPaneBody(const panes::SavedLayout::Pane& leaf) {
    std::optional<std::string> draft = leaf.markdownDraft;
    // An invalid id from the layout is dropped; without a path the view then makes a new one.
    if (draft && !MarkdownDrafts::isValidID(*draft)) draft.reset();
    auto* view = new MarkdownPaneView(leaf.markdownPath, draft, MarkdownEngineSettings::current());
    return std::make_unique<MarkdownPaneBody>(view);
}

MarkdownPaneView* markdownViewOf(const Pane& pane) {
    // The cast gives null for a pane of another kind.
    auto* body = dynamic_cast<MarkdownPaneBody*>(webPanesHost().body(pane));
    return body ? body->view() : nullptr;
}

}  // namespace tarnwick
