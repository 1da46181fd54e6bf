// The code editor's document search: the bar under the mode bar searches the
// markdown visual mode of the active document and steps through its matches.
#include <QLineEdit>
#include <QPointer>

#include "Tarnwick/Core/Strings/L10n.h"
#include "Tarnwick/UI/Editor/CodeEditorModeBar.h"
#include "Tarnwick/UI/Editor/CodeEditorPaneView.h"
#include "Tarnwick/UI/Editor/CodeEditorSearchBar.h"
#include "Tarnwick/UI/Editor/MarkdownFlipHosting.h"

namespace tarnwick {

namespace {

// `number` is one-based, as the user reads it.
QString matchCount(int number, int count) {
    return QString::fromStdString(
        L10n::shared().format("codepane.matchCount", {std::int64_t(number), std::int64_t(count)}));
}

}  // namespace

// Closing also drops the query and the highlighted search, then returns the focus to the visual
// editor. The focus moves only if the pane sits inside a larger window; a pane that is its own
// top-level window is left alone.
void CodeEditorPaneView::setDocSearchVisible(bool visible) {
    searchBar_->setShown(visible);
    modeBar_->setSearchActive(visible);
    if (visible) {
        searchBar_->field()->setFocus();
        return;
    }
    searchBar_->clear();
    if (markdownFlipView_) markdownFlipView_->findClear();
    if (markdownFlipShowing_ && markdownFlipView_ && window() && window() != this)
        if (QWidget* focus = markdownFlipView_->focusView()) focus->setFocus();
}

void CodeEditorPaneView::toggleDocSearchAction() {
    if (!markdownFlipShowing_) return;
    setDocSearchVisible(!searchBar_->shown());
}

void CodeEditorPaneView::runDocSearch() {
    if (!markdownFlipView_) return;
    const std::string query = searchBar_->query().toStdString();
    QPointer<CodeEditorPaneView> weak(this);
    // The weak pointer lets the callback do nothing once the pane is gone. An empty query is still
    // passed on, but blanks the count instead of reporting no match. With 5 matches the bar starts
    // at number 1 of 5.
    markdownFlipView_->findInDoc(query, [weak, empty = query.empty()](int count) {
        if (!weak) return;
        if (empty)
            weak->searchBar_->setCount(QString());
        else if (count <= 0)
            weak->searchBar_->setCount(L10n::shared().text("codepane.matchNone"));
        else
            weak->searchBar_->setCount(matchCount(1, count));
    });
}

void CodeEditorPaneView::stepDocSearch(int step) {
    if (!markdownFlipView_) return;
    QPointer<CodeEditorPaneView> weak(this);
    markdownFlipView_->findStep(step, [weak](int index, int count) {
        // `index` is zero-based, so index 2 of 5 shows as 3. Without matches the text set by
        // runDocSearch stays.
        if (weak && count > 0) weak->searchBar_->setCount(matchCount(index + 1, count));
    });
}

}  // namespace tarnwick
