// The code editor's other ways of showing the active document: the markdown
// visual mode (a visual editor over the same file, the text passing through
// the file or, when it cannot be saved, an emergency draft) and the SVG
// preview, with the mode bar that switches them.
#include <QDesktopServices>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <QUuid>
#include <QVBoxLayout>

#include <algorithm>
#include <cctype>

#include "Tarnwick/Core/Editor/MarkdownDrafts.h"
#include "Tarnwick/UI/Editor/CodeEditorKeys.h"
#include "Tarnwick/UI/Editor/CodeEditorModeBar.h"
#include "Tarnwick/UI/Editor/CodeEditorPaneView.h"
#include "Tarnwick/UI/Editor/CodeEditorSearchBar.h"
#include "Tarnwick/UI/Editor/CodeEditorSvgPreview.h"
#include "Tarnwick/UI/Editor/EditorWebHost.h"
#include "Tarnwick/UI/Editor/EditorWebView.h"
#include "Tarnwick/UI/Markdown/MarkdownPaneView.h"
#include "Tarnwick/UI/Markdown/MarkdownVisualEngine.h"
#include "Tarnwick/UI/Markdown/NativeMarkdownFlipView.h"

namespace tarnwick {

namespace {

// Gives the lower-cased text after the last dot of the last path component: "docs/README.MD" gives
// "md". A name without a dot, or whose last dot comes first, such as ".svg", has no extension and
// gives an empty string, so neither mode is offered for it.
std::string extensionOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const auto dot = name.find_last_of('.');
    if (dot == std::string::npos || dot == 0) return {};
    std::string ext = name.substr(dot + 1);
    // std::tolower is undefined for negative values, so the lambda takes its byte as unsigned
    // char; UTF-8 names contain bytes above 127.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext;
}

bool isMarkdownDoc(const CodeDocument& d) {
    const std::string ext = extensionOf(d.intendedPath);
    return !d.isImage && (ext == "md" || ext == "markdown");
}

bool isSVGDoc(const CodeDocument& d) { return !d.isImage && extensionOf(d.intendedPath) == "svg"; }

}  // namespace

void CodeEditorPaneView::setupModeViews(QVBoxLayout* column) {
    modeBar_ = new CodeEditorModeBar(editorColumn_);
    column->addWidget(modeBar_);
    searchBar_ = new CodeEditorSearchBar(editorColumn_);
    column->addWidget(searchBar_);
    // The callbacks hold a QPointer, which turns null when the pane is destroyed, so a late call
    // does nothing.
    QPointer<CodeEditorPaneView> weak(this);
    modeBar_->onSegment = [weak](int segment) {
        if (weak) weak->modeSegmentChanged(segment);
    };
    modeBar_->onSearch = [weak] {
        if (weak) weak->toggleDocSearchAction();
    };
    searchBar_->onSearch = [weak] {
        if (weak) weak->runDocSearch();
    };
    searchBar_->onStep = [weak](int step) {
        if (weak) weak->stepDocSearch(step);
    };
    searchBar_->onEscape = [weak] {
        if (weak) weak->setDocSearchVisible(false);
    };
    keyFilter_ = new CodeEditorKeyFilter(this);
}

// The hosting interface is not itself a QWidget type, so the widget is reached by a cross-cast.
// The result is null when there is no flip view or when the view is not a widget; callers check
// for both at once.
QWidget* CodeEditorPaneView::flipWidget() const { return dynamic_cast<QWidget*>(markdownFlipView_); }

bool CodeEditorPaneView::activeDocIsMarkdown() const {
    const CodeDocument* d = activeDoc();
    return d && isMarkdownDoc(*d);
}

bool CodeEditorPaneView::activeDocIsSVG() const {
    const CodeDocument* d = activeDoc();
    return d && isSVGDoc(*d);
}

// Brings the mode bar in line with the active document and markdownFlipShowing_. The bar stays
// while the visual mode is up even if the active document is not markdown, so there is still a way
// back.
void CodeEditorPaneView::updateModeBar() {
    const bool wanted = activeDocIsMarkdown() || markdownFlipShowing_;
    modeBar_->setWanted(wanted);
    // The search bar searches the visual mode only: it goes with it.
    if ((!wanted || !markdownFlipShowing_) && searchBar_->shown()) setDocSearchVisible(false);
    modeBar_->selectSegment(markdownFlipShowing_ ? CodeEditorModeBar::visual : CodeEditorModeBar::source);
    modeBar_->setSearchEnabled(markdownFlipShowing_);
}

// Stores the choice on the document as markdownTextMode, then opens or closes the visual mode to
// match.
void CodeEditorPaneView::modeSegmentChanged(int segment) {
    CodeDocument* d = activeDoc();
    if (!d || !isMarkdownDoc(*d)) return;
    if (segment == CodeEditorModeBar::visual) {
        d->markdownTextMode = false;
        // The check matters because toggling an open visual mode would close it. Opening finishes
        // later, in presentMarkdownFlip(), which updates the bar again.
        if (!markdownFlipShowing_) toggleMarkdownFlip();
    } else {
        d->markdownTextMode = true;
        // This close can be refused when the visual editor's edits do not save; the bar then has
        // to keep showing the visual segment.
        closeMarkdownFlip(true);
        if (markdownFlipShowing_) modeBar_->selectSegment(CodeEditorModeBar::visual);
    }
    updateModeBar();
    stateChanged();
}

// Closes the visual mode, or starts opening it. Opening takes two steps: the page is told to flush
// its edits, and after flipDelayMs the document is saved and the view presented. Orphaned
// documents are refused, since their file has been trashed and the visual editor works from the
// path.
void CodeEditorPaneView::toggleMarkdownFlip() {
    if (markdownFlipShowing_) return closeMarkdownFlip(true);
    CodeDocument* d = activeDoc();
    if (!d || !isMarkdownDoc(*d) || d->orphaned) return;
    if (ready_) host_->call("flushNow");
    QPointer<CodeEditorPaneView> weak(this);
    const std::string id = d->id;
    // The page's flushed edits reach the document first; the document is
    // found again by id, so a closed one is simply gone.
    auto fire = [weak, id] {
        // Everything is checked again because the pane may have shut down, the tab may have
        // changed or another toggle may have opened the view during the delay.
        if (!weak || weak->shutDown_ || weak->activeID_ != id || weak->markdownFlipShowing_) return;
        CodeDocument* doc = weak->doc(id);
        if (!doc) return;
        // The visual editor is given a path, not the text, so unsaved text has to be on disk
        // first. Any outcome but saved leaves the source view as it is.
        if (doc->hasUnsavedChanges() && doc->document->saveNow().kind != SaveOutcome::Kind::saved) return;
        weak->presentMarkdownFlip(*doc);
    };
    // When startFlipTimer is set it takes over the wait; otherwise the single shot has the pane as
    // its context and is dropped if the pane is destroyed.
    if (startFlipTimer)
        startFlipTimer(flipDelayMs, fire);
    else
        QTimer::singleShot(flipDelayMs, this, fire);
}

// Creates the visual view, puts it in the editor column and hides the source page and the image. A
// makeFlipView hook takes precedence over the engine setting, and if it returns null nothing
// changes.
void CodeEditorPaneView::presentMarkdownFlip(CodeDocument& d) {
    MarkdownFlipHosting* view = nullptr;
    if (makeFlipView) {
        view = makeFlipView(d.intendedPath);
    } else if (MarkdownEngineSettings::current() == MarkdownVisualEngine::native) {
        view = new NativeMarkdownFlipView(d.intendedPath);
    } else {
        MarkdownVisualEngine engine = MarkdownEngineSettings::current();
        if (engine == MarkdownVisualEngine::native) engine = MarkdownVisualEngine::crepe;
        auto* web = new MarkdownPaneView(d.intendedPath, std::nullopt, engine);
        // Links go to the pane's handler when there is one, and otherwise to the desktop's default
        // application.
        QPointer<CodeEditorPaneView> weak(this);
        web->onOpenLinkInternal = [weak](const QUrl& url) {
            if (weak && weak->onOpenLinkInternal)
                weak->onOpenLinkInternal(url);
            else
                QDesktopServices::openUrl(url);
        };
        view = web;
    }
    if (!view) return;
    // flipWidget() reads markdownFlipView_, so the old widget must be fetched before the member is
    // overwritten below.
    if (markdownFlipView_ && markdownFlipView_ != view) {
        markdownFlipView_->shutdown();
        if (QWidget* old = flipWidget()) old->deleteLater();
    }
    markdownFlipView_ = view;
    if (QWidget* widget = flipWidget()) {
        auto* column = static_cast<QVBoxLayout*>(editorColumn_->layout());
        // The view goes directly under the banner and takes the spare height through its stretch
        // of 1.
        column->insertWidget(column->indexOf(banner_) + 1, widget, 1);
        widget->show();
    }
    QPointer<CodeEditorPaneView> weak(this);
    view->onStateChange = [weak] {
        if (!weak) return;
        weak->refreshTabs();
        weak->stateChanged();
    };
    host_->webView()->hide();
    imageView_->hide();
    markdownFlipShowing_ = true;
    // A widget without a parent window is its own window(); focus is moved only when the pane sits
    // inside another one.
    if (window() && window() != this && view->focusView()) view->focusView()->setFocus();
    updateModeBar();
    stateChanged();
}

// With `save` true, unsaved edits are saved first, and the view stays open if they are still
// unsaved afterwards, so callers must look at markdownFlipShowing_ to learn the result. With
// `save` false, the edits are given up.
void CodeEditorPaneView::closeMarkdownFlip(bool save) {
    MarkdownFlipHosting* view = markdownFlipView_;
    if (!view) return;
    if (save && view->hasUnsavedChanges()) {
        view->saveNowFromUser();
        if (view->hasUnsavedChanges()) return;
    }
    view->shutdown();
    // The widget lives on until its deferred deletion, so its reports are cut off here.
    view->onStateChange = nullptr;
    if (QWidget* widget = flipWidget()) {
        widget->hide();
        widget->setParent(nullptr);
        widget->deleteLater();
    }
    // Cleared after flipWidget() was used and before updateModeBar() and stateChanged(), which
    // must already see the source mode.
    markdownFlipView_ = nullptr;
    markdownFlipShowing_ = false;
    host_->webView()->show();
    if (window() && window() != this) host_->webView()->setFocus();
    updateModeBar();
    stateChanged();
}

// Unlike a plain close, this one does not leave the view up when saving fails: the text goes into
// an emergency draft, then the view is closed without saving.
void CodeEditorPaneView::dismissMarkdownFlipForTabChange() {
    if (!markdownFlipView_) return;
    closeMarkdownFlip(true);
    if (!markdownFlipShowing_ || !markdownFlipView_) return;
    // A new id for each draft keeps it from replacing an earlier one.
    const std::string id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
    MarkdownDrafts::save(id, markdownFlipView_->flipDocContent(), markdownFlipView_->flipDocPath(), "emergency");
    closeMarkdownFlip(false);
}

void CodeEditorPaneView::e2eFlipSaveNow() {
    if (markdownFlipView_) markdownFlipView_->saveNowFromUser();
}

// --- SVG preview

void CodeEditorPaneView::togglePreview() {
    // The second condition lets an open preview be closed even when the active document is no
    // longer an SVG.
    if (activeDocIsSVG() || svgPreviewShowing_) toggleSVGPreview();
}

void CodeEditorPaneView::toggleSVGPreview() {
    if (svgPreviewShowing_) {
        svgPreviewShowing_ = false;
        imageView_->hide();
        imageView_->clear();
        host_->webView()->show();
        stateChanged();
        return;
    }
    CodeDocument* d = activeDoc();
    if (!d || !isSVGDoc(*d)) return;
    if (ready_) host_->call("flushNow");
    svgPreviewShowing_ = true;
    renderSVGPreview(*d);
    stateChanged();
}

void CodeEditorPaneView::renderSVGPreview(const CodeDocument& d) {
    // The height is kept at 1 or more because an empty fit size would make the renderer skip the
    // scaling.
    const QSize fit(editorColumn_->width(), std::max(editorColumn_->height() - tabBarHeight, 1));
    if (auto image = CodeEditorSvgPreview::render(d.document->content(), d.id, fit))
        imageView_->setPixmap(QPixmap::fromImage(*image));
    imageView_->show();
    host_->webView()->hide();
}

}  // namespace tarnwick
