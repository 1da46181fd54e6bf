/*
 * Runs a tabbed code editor: a file tree beside a column that shows a web page for text, or a
 * label for pictures. openDocs_ owns the documents and activeID_ names the active one; the page
 * works on copies, and messages in both directions carry the document id. Edits return through
 * fileChanged() and saves through saveRequested(). Documents opened before the page is ready are
 * held here, and editorReady() sends them after the theme. The same replay restores the page when
 * its process dies. On shutdown, flush() runs before the documents are stopped and the host is
 * detached.
 */
#include "Tarnwick/UI/Editor/CodeEditorPaneView.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QUuid>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "Tarnwick/Core/Appearance/ThemeStore.h"
#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/Core/Editor/EditorFileClassification.h"
#include "Tarnwick/Core/Editor/MarkdownDrafts.h"
#include "Tarnwick/Core/Settings/AppSettings.h"
#include "Tarnwick/Core/Strings/L10n.h"
#include "Tarnwick/UI/Browser/BrowserLinkOpening.h"
#include "Tarnwick/UI/Controls/LucideIcons.h"
#include "Tarnwick/UI/Controls/PlainLabel.h"
#include "Tarnwick/UI/Editor/CodeEditorModeBar.h"
#include "Tarnwick/UI/Editor/CodeEditorSearchBar.h"
#include "Tarnwick/UI/Editor/CodeTabStrip.h"
#include "Tarnwick/UI/Editor/EditorLook.h"
#include "Tarnwick/UI/Editor/EditorWebHost.h"
#include "Tarnwick/UI/Editor/EditorWebView.h"
#include "Tarnwick/UI/Editor/FileTreeSidebar.h"
#include "Tarnwick/UI/Editor/HairlineSplitView.h"
#include "Tarnwick/UI/Editor/MarkdownFlipHosting.h"

namespace tarnwick {

namespace {

namespace fs = std::filesystem;

// Links resolved; a path that does not exist keeps its missing tail.
std::string resolved(const std::string& path) {
    // Open documents are matched by comparing path strings, so different spellings must end up
    // equal. If /a/link points to /a/real, then /a/link/x.md becomes /a/real/x.md and finds the
    // tab already open. On an error the path comes back as given.
    std::error_code ec;
    fs::path p = fs::weakly_canonical(fs::path(path), ec);
    return ec ? path : p.string();
}

bool fileExists(const std::string& path) {
    std::error_code ec;
    return fs::exists(fs::path(path), ec);
}

using editorlook::grey;
using editorlook::l10n;
using editorlook::lastComponent;
using editorlook::lightTheme;
using editorlook::newID;
using editorlook::rgba;

// Decided by the file name's extension alone; the content is not looked at.
bool isImagePath(const std::string& path) {
    return EditorFileClassification::imageExtensions().count(
               EditorFileClassification::extensionOf(lastComponent(path))) > 0;
}

}  // namespace

// The order of the checks matters. An orphaned document counts as unsaved even when its text is
// empty. One without a path has no file to compare with, so any text at all makes it unsaved.
bool CodeDocument::hasUnsavedChanges() const {
    if (isImage) return false;
    if (orphaned) return true;
    if (document->path()) return document->dirty();
    return !document->content().empty();
}

std::string CodeDocument::fileName() const { return lastComponent(intendedPath); }

// --- Construction

CodeEditorPaneView::CodeEditorPaneView(const std::string& root, QWidget* parent)
    : CodeEditor(parent), rootPath_(resolved(root)) {
    // The host comes first because setupViews() places its web view in the column. The colours
    // need the widgets built there, and the callbacks are wired before the load so that the page's
    // ready message finds its handler.
    host_ = new EditorWebHost(this);
    setAutoFillBackground(true);
    setupViews();
    applyColours();
    connect(&ThemeStore::shared(), &ThemeStore::themeChanged, this, &CodeEditorPaneView::retheme);
    wireHost();
    host_->load(QStringLiteral("code.html"));
}

CodeEditorPaneView::~CodeEditorPaneView() {
    // Covers a view destroyed without shutdown(); after a normal shutdown the documents get the
    // call a second time.
    for (auto& d : openDocs_) d->document->shutdown();
}

void CodeEditorPaneView::setupViews() {
    auto* fill = new QVBoxLayout(this);
    fill->setContentsMargins(0, 0, 0, 0);
    split_ = new HairlineSplitView(this);
    fill->addWidget(split_);

    fileTree_ = new FileTreeSidebar(rootPath_);
    fileTree_->fileOps = this;
    fileTree_->onOpenFile = [this](const std::string& path) { openFile(path, true, false); };
    sidebar_ = fileTree_;
    editorColumn_ = new QWidget();
    split_->addWidget(sidebar_);
    split_->addWidget(editorColumn_);
    split_->setStretchFactor(0, 0);
    split_->setStretchFactor(1, 1);
    // Only a starting split; placeInitialSplit() sets the real one once the view is wide enough.
    split_->setSizes({int(sidebarWidth_), 400});
    split_->sidebarVisible = [this] { return !sidebarHidden_; };
    split_->toggling = [this] { return togglingSidebar_; };
    split_->afterResize = [this] {
        // The visible and toggling flags go along with the current width, so the rule can tell a
        // drag by the user from a resize caused by hiding or showing the sidebar.
        sidebarWidth_ = CodeSplitRules::remembered(sidebarWidth_, sidebar_->width(), !sidebarHidden_, togglingSidebar_);
        placeInitialSplit();
    };

    auto* column = new QVBoxLayout(editorColumn_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    tabBar_ = new QWidget(editorColumn_);
    tabBar_->setObjectName(QStringLiteral("codeTabBar"));
    tabBar_->setAttribute(Qt::WA_StyledBackground);
    tabBar_->setFixedHeight(tabBarHeight);
    auto* bar = new QHBoxLayout(tabBar_);
    bar->setContentsMargins(10, 0, 0, 0);
    bar->setSpacing(8);
    sidebarToggleButton_ = new QToolButton(tabBar_);
    sidebarToggleButton_->setAutoRaise(true);
    sidebarToggleButton_->setFixedSize(28, 28);
    sidebarToggleButton_->setIconSize(QSize(15, 15));
    sidebarToggleButton_->setToolTip(l10n("titlebar.sidebar"));
    sidebarToggleButton_->setAccessibleName(l10n("titlebar.sidebar"));
    sidebarToggleButton_->setFocusPolicy(Qt::NoFocus);
    connect(sidebarToggleButton_, &QToolButton::clicked, this, [this] { toggleFileTreeSidebar(); });
    bar->addWidget(sidebarToggleButton_, 0, Qt::AlignVCenter);
    tabStrip_ = new CodeTabStrip(tabBar_);
    bar->addWidget(tabStrip_, 1);
    tabHairline_ = new QWidget(tabBar_);
    tabHairline_->setAttribute(Qt::WA_StyledBackground);
    column->addWidget(tabBar_);
    setupModeViews(column);

    QPointer<CodeEditorPaneView> weak(this);
    tabStrip_->onSelect = [weak](const std::string& id) {
        if (weak) weak->activateDoc(id);
    };
    tabStrip_->onClose = [weak](const std::string& id) {
        if (weak) weak->closeFromUser(id);
    };

    banner_ = new QWidget(editorColumn_);
    banner_->setObjectName(QStringLiteral("codeBanner"));
    banner_->setAttribute(Qt::WA_StyledBackground);
    banner_->setStyleSheet(QStringLiteral("#codeBanner { background: rgb(64, 51, 13); } QLabel { color: white; }"));
    // The banner starts with no height and hidden, so it takes no room in the column until there
    // is a message.
    banner_->setFixedHeight(0);
    banner_->hide();
    auto* bannerRow = new QHBoxLayout(banner_);
    bannerRow->setContentsMargins(8, 0, 8, 0);
    bannerRow->setSpacing(8);
    bannerClose_ = new QToolButton(banner_);
    bannerClose_->setText(QStringLiteral("\u2715"));
    bannerClose_->setAutoRaise(true);
    bannerClose_->setStyleSheet(QStringLiteral("QToolButton { color: white; border: none; font-weight: bold; }"));
    connect(bannerClose_, &QToolButton::clicked, this, [this] { hideBanner(); });
    bannerRow->addWidget(bannerClose_);
    bannerLabel_ = new PlainLabel(banner_);
    QFont bf = bannerLabel_->font();
    bf.setPointSizeF(11);
    bannerLabel_->setFont(bf);
    // The text's own width is ignored in the layout, so a long message cannot force the pane
    // wider.
    bannerLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    bannerRow->addWidget(bannerLabel_, 1);
    bannerButtons_ = new QHBoxLayout();
    bannerButtons_->setSpacing(6);
    bannerRow->addLayout(bannerButtons_);
    column->addWidget(banner_);

    // The web view and the picture label sit in the same column with equal stretch. showImage()
    // and showEditor() hide one and show the other, so they do not share the space.
    column->addWidget(host_->webView(), 1);
    imageView_ = new PlainLabel(editorColumn_);
    imageView_->setAlignment(Qt::AlignCenter);
    // Without this the pixmap's size would become the label's minimum, and a large picture would
    // push the column and the window wider.
    imageView_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    imageView_->hide();
    column->addWidget(imageView_, 1);

    updateSidebarToggleAppearance();
}

void CodeEditorPaneView::applyColours() {
    const bool light = lightTheme();
    QPalette p = palette();
    const std::uint32_t bg = ThemeStore::shared().theme().background;
    p.setColor(QPalette::Window, light ? QColor(245, 245, 247) : QColor::fromRgb(bg));
    setPalette(p);
    // The object name in the selector keeps the background on the bar itself, so the buttons and
    // tabs inside it do not inherit it.
    tabBar_->setStyleSheet(QStringLiteral("#codeTabBar { background: %1; }")
                               .arg(light ? QStringLiteral("white") : QStringLiteral("rgb(38, 38, 43)")));
    tabHairline_->setStyleSheet(QStringLiteral("background: %1;").arg(rgba(grey(!light, 0.1))));
    split_->refreshDividerColor();
}

void CodeEditorPaneView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The hairline belongs to no layout, so it is placed by hand on the bar's last pixel row. In a
    // bar 30 pixels high that is y = 29.
    tabHairline_->setGeometry(0, tabBar_->height() - 1, tabBar_->width(), 1);
    placeInitialSplit();
}

void CodeEditorPaneView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    placeInitialSplit();
}

void CodeEditorPaneView::placeInitialSplit() {
    // Called on show and on resizes until it succeeds once. A view that is still too narrow, or
    // has its sidebar hidden, leaves the flag unset and tries again later.
    if (didSetInitialSplit_ || sidebarHidden_ || split_->width() < CodeSplitRules::initialSplitWidth) return;
    // Set before setSizes(), so a nested call through afterResize returns at once.
    didSetInitialSplit_ = true;
    const int w = static_cast<int>(sidebarWidth_);
    // The editor gets what the sidebar and the handle leave. With a width of 1000, a handle of 1
    // and a sidebar of 240, the sizes are 240 and 759; the max keeps a very narrow view from
    // giving a negative size.
    split_->setSizes({w, std::max(split_->width() - split_->handleWidth() - w, 0)});
}

void CodeEditorPaneView::updateSidebarToggleAppearance() {
    const bool light = lightTheme();
    const double alpha = light ? (sidebarHidden_ ? 0.85 : 0.55) : (sidebarHidden_ ? 0.92 : 0.62);
    sidebarToggleButton_->setIcon(Lucide::panelLeft(15, grey(!light, alpha)));
}

// Handlers hold a weak pointer because the page can still send messages after the pane is gone.
// The unnamed number in the change and save messages is not used here.
void CodeEditorPaneView::wireHost() {
    QPointer<CodeEditorPaneView> weak(this);
    host_->onReady = [weak] {
        if (weak) weak->editorReady();
    };
    host_->onFileChanged = [weak](const std::string& id, std::int64_t, const std::string& content) {
        if (weak) weak->fileChanged(id, content);
    };
    host_->onSaveRequested = [weak](const std::string& id, std::int64_t, const std::string& content) {
        if (weak) weak->saveRequested(id, content);
    };
    host_->onComposition = [weak](bool active) {
        if (weak) weak->composition(active);
    };
    host_->onOpenLink = [weak](const QUrl& url) {
        if (weak) weak->openLink(url);
    };
    host_->onProcessDied = [weak] {
        if (weak) weak->processDied();
    };
    host_->webView()->onSelectAllOverride = [weak] {
        if (weak) weak->host_->call("selectAll");
    };
}

// --- Documents

CodeDocument* CodeEditorPaneView::doc(const std::string& id) const {
    // Returns null for an unknown id, which happens when a page message or a document callback
    // arrives after its tab was closed. The pointer is valid only while the document stays in
    // openDocs_.
    for (const auto& d : openDocs_)
        if (d->id == id) return d.get();
    return nullptr;
}

CodeDocument* CodeEditorPaneView::activeDoc() const { return activeID_ ? doc(*activeID_) : nullptr; }

std::optional<std::string> CodeEditorPaneView::activePath() const {
    if (CodeDocument* d = activeDoc()) return d->intendedPath;
    return std::nullopt;
}

std::optional<std::string> CodeEditorPaneView::activeTextPath() const {
    if (CodeDocument* d = activeDoc(); d && !d->isImage) return d->intendedPath;
    return std::nullopt;
}

QWidget* CodeEditorPaneView::focusView() const { return host_->webView(); }

std::vector<std::string> CodeEditorPaneView::openPaths() const {
    std::vector<std::string> paths;
    for (const auto& d : openDocs_) paths.push_back(d->intendedPath);
    return paths;
}

CodeDocument* CodeEditorPaneView::findByPath(const std::string& path) const {
    // Both paths are checked because pictures are never loaded into their document and orphaned
    // texts are loaded as untitled; those are found by intendedPath.
    for (const auto& d : openDocs_)
        if (d->document->path() == path || d->intendedPath == path) return d.get();
    return nullptr;
}

void CodeEditorPaneView::showPlainBanner(const char* key) { showBanner(l10n(key), nullptr, {}); }

void CodeEditorPaneView::openFile(const std::string& path, bool activate, bool preferTextMode) {
    const std::string target = resolved(path);
    if (CodeDocument* open = findByPath(target)) {
        // Must be set before activateDoc(), which reads it to decide whether to switch to the
        // visual view. A call without the preference does not turn text mode off again.
        if (preferTextMode) open->markdownTextMode = true;
        if (activate) activateDoc(open->id);
        return;
    }
    if (static_cast<int>(openDocs_.size()) >= maxOpenDocs) return showPlainBanner("codepane.tooManyFiles");
    auto d = std::make_unique<CodeDocument>();
    d->id = newID();
    d->intendedPath = target;
    d->document->preservesLineEndings = true;
    // A picture's document stays empty: the file is read in showImage() when its tab is activated,
    // so it adds nothing to the byte total below.
    if (isImagePath(target)) {
        d->isImage = true;
        return registerDoc(std::move(d), activate);
    }
    d->markdownTextMode = preferTextMode;
    if (auto error = d->document->load(target)) {
        d->document->shutdown();
        const char* key = EditorFileClassification::loadErrorKey(error);
        return showPlainBanner(key ? key : "editor.unreadable");
    }
    std::uint64_t total = d->document->content().size();
    // The limit covers the new text plus the text of the documents already open, in bytes. A total
    // exactly at the limit is accepted, and one byte more shuts the new document down before it is
    // registered.
    for (const auto& o : openDocs_) total += o->document->content().size();
    if (total > maxTotalBytes) {
        d->document->shutdown();
        return showPlainBanner("codepane.tooManyBytes");
    }
    registerDoc(std::move(d), activate);
}

void CodeEditorPaneView::registerDoc(std::unique_ptr<CodeDocument> owned, bool activate) {
    // Taken before the move. The vector moves the owning pointers and not the documents, so this
    // address stays valid after the push_back.
    CodeDocument* d = owned.get();
    if (!d->isImage) {
        QPointer<CodeEditorPaneView> weak(this);
        const std::string id = d->id;
        // The document is found again by id: a closed one is simply gone.
        d->document->onExternalChange = [weak, id] {
            if (!weak) return;
            if (CodeDocument* doc = weak->doc(id)) weak->externalChanged(*doc);
        };
        d->document->onSaveOutcome = [weak, id](const SaveOutcome& outcome) {
            if (!weak) return;
            if (CodeDocument* doc = weak->doc(id)) weak->saveFinished(*doc, outcome);
        };
    }
    openDocs_.push_back(std::move(owned));
    // Sent with activate false because activateDoc() follows with its own message. If the page is
    // not ready, nothing is sent and editorReady() delivers the document later.
    if (ready_ && !d->isImage)
        host_->call(
            "openFile",
            nlohmann::json{
                {"doc", d->id}, {"name", d->fileName()}, {"content", d->document->content()}, {"activate", false}});
    if (activate) {
        activateDoc(d->id);
    } else {
        // activateDoc() refreshes the tabs and reports the change itself, so this is needed only
        // for a document opened in the background.
        refreshTabs();
        if (onStateChange) onStateChange();
    }
}

void CodeEditorPaneView::showImage(const CodeDocument& d) {
    QImageReader reader(QString::fromStdString(d.intendedPath));
    // Applies the orientation stored in the picture, so a photo taken sideways is shown upright.
    reader.setAutoTransform(true);
    QImage image = reader.read();
    // A failed read gives a null pixmap, which skips the scaling and leaves the label blank.
    QPixmap pixmap = QPixmap::fromImage(image);
    // Scaled down only, never up.
    if (!pixmap.isNull() && (pixmap.width() > editorColumn_->width() || pixmap.height() > editorColumn_->height()) &&
        editorColumn_->width() > 0 && editorColumn_->height() > tabBarHeight)
        pixmap = pixmap.scaled(editorColumn_->width(), editorColumn_->height() - tabBarHeight, Qt::KeepAspectRatio,
                               Qt::SmoothTransformation);
    imageView_->setPixmap(pixmap);
    imageView_->show();
    host_->webView()->hide();
}

void CodeEditorPaneView::showEditor() {
    imageView_->hide();
    imageView_->clear();
    host_->webView()->show();
}

void CodeEditorPaneView::activateDoc(const std::string& id) {
    CodeDocument* d = doc(id);
    if (!d) return;
    // Runs while activeID_ still names the tab being left, so the visual view is dismissed against
    // the right document.
    dismissMarkdownFlipForTabChange();
    svgPreviewShowing_ = false;
    activeID_ = id;
    if (d->isImage) {
        showImage(*d);
    } else {
        showEditor();
        if (ready_) host_->call("activateFile", nlohmann::json{{"doc", id}});
    }
    refreshTabs();
    showBannerForActiveDoc();
    fileTree_->syncSelection(d->intendedPath);
    // Markdown opens in the visual view unless the tab asked for text mode or its file is gone. It
    // comes after activeID_ is set, because activeDocIsMarkdown() asks about the active document.
    if (activeDocIsMarkdown() && !d->markdownTextMode && !d->orphaned && !markdownFlipShowing_) toggleMarkdownFlip();
    updateModeBar();
    stateChanged();
}

// Closes without asking; callers settle unsaved text first. The previews are dismissed while the
// document is still active and listed.
void CodeEditorPaneView::closeDoc(CodeDocument& d) {
    if (activeID_ == d.id) {
        dismissMarkdownFlipForTabChange();
        if (svgPreviewShowing_) toggleSVGPreview();
    }
    // The draft goes only when its text is saved or was given up. Closing a document that still
    // has unsaved text leaves the draft stored.
    if ((d.discardOnClose || !d.hasUnsavedChanges()) && d.draftID) MarkdownDrafts::remove(*d.draftID);
    if (ready_ && !d.isImage) host_->call("closeFile", nlohmann::json{{"doc", d.id}});
    d.document->shutdown();
    const std::string id = d.id;
    const bool wasImage = d.isImage;
    auto it = std::find_if(openDocs_.begin(), openDocs_.end(), [&](const auto& o) { return o.get() == &d; });
    // Moved out of the vector but kept alive until the function returns, so d stays valid while
    // the list no longer contains it when the next tab is activated.
    std::unique_ptr<CodeDocument> gone = std::move(*it);
    openDocs_.erase(it);
    // The last tab in the list takes over, whichever side the closed one was on. If none is left
    // and the closed one was a picture, the editor has to be brought back, or the picture would
    // stay on screen.
    if (activeID_ == id) {
        activeID_.reset();
        if (!openDocs_.empty())
            activateDoc(openDocs_.back()->id);
        else if (wasImage)
            showEditor();
    }
    refreshTabs();
    if (bannerDocID_ == id) hideBanner();
    stateChanged();
}

void CodeEditorPaneView::closeFromUser(const std::string& id) {
    CodeDocument* d = doc(id);
    if (!d) return;
    if (!d->hasUnsavedChanges() || promptSave(*d) == CloseDecision::proceed) closeDoc(*d);
}

bool CodeEditorPaneView::closeActiveTabFromUser() {
    CodeDocument* d = activeDoc();
    // With no active tab the last one is closed instead. False means there was no tab at all; a
    // close cancelled in the prompt still returns true.
    if (!d && !openDocs_.empty()) d = openDocs_.back().get();
    if (!d) return false;
    closeFromUser(d->id);
    return true;
}

void CodeEditorPaneView::refreshTabs() {
    std::vector<CodeTabStrip::Tab> tabs;
    for (const auto& d : openDocs_) {
        const bool active = d->id == activeID_;
        // The visual view tracks its own unsaved text, which the tab's document does not know
        // about, so the active tab is marked when either has changes.
        const bool visualEdits = active && markdownFlipShowing_ && markdownFlipView_->hasUnsavedChanges();
        tabs.push_back(
            {d->id, d->fileName(), d->hasUnsavedChanges() || visualEdits, active, d->conflicted || d->orphaned});
    }
    tabStrip_->update(tabs);
    updateModeBar();
}

void CodeEditorPaneView::stateChanged() {
    if (onStateChange) onStateChange();
}

void CodeEditorPaneView::restoreOpenFiles(const std::vector<RestoreEntry>& entries,
                                          const std::optional<std::string>& active) {
    for (const auto& [rawPath, draftID] : entries) {
        const std::string path = resolved(rawPath);
        // Duplicates are skipped after resolving, so two saved paths that lead to the same file
        // give one tab.
        if (std::any_of(openDocs_.begin(), openDocs_.end(), [&](const auto& d) { return d->intendedPath == path; }))
            continue;
        if (static_cast<int>(openDocs_.size()) >= maxOpenDocs) break;
        auto d = std::make_unique<CodeDocument>();
        d->id = newID();
        d->intendedPath = path;
        d->document->preservesLineEndings = true;
        if (isImagePath(path)) {
            // A picture has no draft to fall back on, so a missing one is dropped.
            if (!fileExists(path)) continue;
            d->isImage = true;
            registerDoc(std::move(d), false);
            continue;
        }
        std::optional<std::string> draft;
        if (draftID) draft = MarkdownDrafts::loadContent(*draftID);
        if (fileExists(path)) {
            if (d->document->load(path)) {
                d->document->shutdown();
                continue;
            }
            // A draft equal to the file is ignored and its id is not attached. If the file holds
            // "a" and the draft "ab", the file is loaded first and "ab" is then noted as an edit
            // on top of it.
            if (draft && *draft != d->document->content()) {
                d->draftID = draftID;
                d->document->noteContentChanged(*draft);
            }
        } else {
            // The file is gone: with a draft the text comes back as an orphaned document that
            // still remembers its old path; without one there is nothing to show.
            if (!draft) continue;
            d->orphaned = true;
            d->draftID = draftID;
            d->document->loadUntitled(*draft);
        }
        // Nothing is activated inside the loop, so the page and the visual view switch once at the
        // end and not for each file.
        registerDoc(std::move(d), false);
    }
    if (active) {
        const std::string want = resolved(*active);
        for (const auto& d : openDocs_)
            if (d->intendedPath == want) {
                activateDoc(d->id);
                return;
            }
    }
    // Reached when no active path was saved or its file did not come back; the first tab is then
    // shown, unless one is already active.
    if (!activeDoc() && !openDocs_.empty()) activateDoc(openDocs_.front()->id);
}

void CodeEditorPaneView::revealLine(const std::string& path, int line) {
    const std::string target = resolved(path);
    if (ready_)
        for (const auto& d : openDocs_)
            if (d->intendedPath == target) {
                host_->call("gotoLine", nlohmann::json{{"doc", d->id}, {"line", line}});
                return;
            }
    // There is a single slot, so a later request replaces an earlier one. editorReady() takes it
    // out after sending the documents.
    pendingReveal_ = std::make_pair(target, line);
}

// --- Owner's view

std::string CodeEditorPaneView::displayTitle() const {
    if (CodeDocument* d = activeDoc()) return d->fileName() + (d->hasUnsavedChanges() ? " \u2022" : "");
    return lastComponent(rootPath_);
}

bool CodeEditorPaneView::hasUnsavedChanges() const {
    if (markdownFlipShowing_ && markdownFlipView_->hasUnsavedChanges()) return true;
    // Documents marked discardOnClose are left out, because their text is to be dropped and must
    // not hold up the close.
    return std::any_of(openDocs_.begin(), openDocs_.end(),
                       [](const auto& d) { return d->hasUnsavedChanges() && !d->discardOnClose; });
}

std::map<std::string, std::string> CodeEditorPaneView::draftsByPath() const {
    std::map<std::string, std::string> drafts;
    for (const auto& d : openDocs_)
        if (d->draftID) drafts[d->intendedPath] = *d->draftID;
    return drafts;
}

bool CodeEditorPaneView::sidebarHidden() const { return sidebarHidden_; }

void CodeEditorPaneView::setFileTreeSidebarHidden(bool hidden) {
    if (hidden == sidebarHidden_) return;
    // Stays set across the size changes below, so the split's resize handler sees them as part of
    // the toggle.
    togglingSidebar_ = true;
    if (!hidden) {
        sidebarHidden_ = false;
        // Shown before the sizes are set, because a splitter gives no space to a hidden child.
        sidebar_->show();
        const int pos = CodeSplitRules::shownPosition(split_->width(), sidebarWidth_);
        split_->setSizes({pos, std::max(split_->width() - split_->handleWidth() - pos, 0)});
    } else {
        // A width below the minimum is not remembered, so a sidebar dragged nearly shut comes back
        // at its last usable width.
        if (sidebar_->width() >= CodeSplitRules::minSidebar) sidebarWidth_ = sidebar_->width();
        // Keyboard focus moves to the editor before the sidebar is hidden; otherwise Qt would pick
        // the next widget by itself.
        if (QWidget* focus = QApplication::focusWidget(); focus && sidebar_->isAncestorOf(focus))
            host_->webView()->setFocus();
        sidebarHidden_ = true;
        sidebar_->hide();
    }
    togglingSidebar_ = false;
    updateSidebarToggleAppearance();
}

void CodeEditorPaneView::toggleFileTreeSidebar() { setFileTreeSidebarHidden(!sidebarHidden_); }

void CodeEditorPaneView::retheme() {
    applyColours();
    updateSidebarToggleAppearance();
    refreshTabs();
    modeBar_->retheme();
    searchBar_->retheme();
    if (markdownFlipView_) markdownFlipView_->retheme();
    fileTree_->retheme();
    // Before the page is ready there is nobody to tell; editorReady() sends the current theme
    // then.
    if (ready_) sendTheme();
}

void CodeEditorPaneView::shutdown() {
    if (shutDown_) return;
    if (markdownFlipView_) {
        // The visual view is shut down while its callback is still set, so a last change of state
        // can reach this pane before the link is cut.
        markdownFlipView_->shutdown();
        markdownFlipView_->onStateChange = nullptr;
    }
    shutDown_ = true;
    fileTree_->shutdown();
    // Has to run before the documents are shut down in the next step, while they can still take
    // part in it.
    flush();
    for (auto& d : openDocs_) d->document->shutdown();
    host_->detach();
    // Taken out of the widget tree so that deleting the pane does not delete the web view as one
    // of its children.
    host_->webView()->setParent(nullptr);
    host_->webView()->hide();
}

// --- Page

void CodeEditorPaneView::editorReady() {
    // Runs again each time the page loads, including after its process died, so it sends the full
    // state and assumes nothing is left from before.
    ready_ = true;
    sendTheme();
    for (const auto& d : openDocs_)
        if (!d->isImage)
            host_->call("openFile", nlohmann::json{{"doc", d->id},
                                                   {"name", d->fileName()},
                                                   {"content", d->document->content()},
                                                   {"activate", d->id == activeID_}});
    // The slot is emptied before the call, so revealLine() can fill it again if the file is not
    // open. It comes after the documents are sent, since the page must know the file before it can
    // go to a line.
    if (auto reveal = std::exchange(pendingReveal_, std::nullopt)) revealLine(reveal->first, reveal->second);
}

void CodeEditorPaneView::sendTheme() {
    const bool light = lightTheme();
    host_->call("setTheme", nlohmann::json{{"dark", !light},
                                           {"background", light ? EditorFileClassification::hexString(1, 1, 1)
                                                                : EditorFileClassification::hexString(
                                                                      30 / 255.0, 30 / 255.0, 32 / 255.0)}});
}

void CodeEditorPaneView::fileChanged(const std::string& id, const std::string& content) {
    CodeDocument* d = doc(id);
    if (!d) return;
    const bool before = d->hasUnsavedChanges();
    d->document->noteContentChanged(content);
    // Each edit asks for a backup, while the tabs and the owner are updated only when the unsaved
    // state flips.
    scheduleBackup();
    if (svgPreviewShowing_ && activeID_ == id && activeDocIsSVG()) renderSVGPreview(*d);
    if (d->hasUnsavedChanges() != before) {
        refreshTabs();
        stateChanged();
    }
}

void CodeEditorPaneView::saveRequested(const std::string& id, const std::string& content) {
    CodeDocument* d = doc(id);
    if (!d) return;
    // The request carries the page's current text. It is noted before saving, so the file gets
    // that text even if no change message came first.
    d->document->noteContentChanged(content);
    if (d->document->path() && !d->orphaned)
        d->document->saveNow();
    else
        saveAsPanel(*d);
}

void CodeEditorPaneView::saveNowFromUser() {
    CodeDocument* d = activeDoc();
    if (d && d->isImage) return;
    // A ready page is asked to start the save because it holds the text being typed. Otherwise the
    // document's own copy is saved directly.
    if (ready_) return host_->call("saveActive");
    if (!d) return;
    if (!d->document->path() || d->orphaned)
        saveAsPanel(*d);
    else
        d->document->saveNow();
}

void CodeEditorPaneView::composition(bool active) {
    composing_ = active;
    if (active) return;
    CodeDocument* d = activeDoc();
    // A reload held back during input method composition is done once it ends, since replacing the
    // text midway would break the composition. If the document has become dirty the flag stays set
    // and nothing is overwritten.
    if (d && d->pendingExternalReload && !d->document->dirty()) {
        d->pendingExternalReload = false;
        reloadFromDiskIntoEditor(*d);
    }
}

void CodeEditorPaneView::processDied() {
    TWDebugLog::log("codepane: web process died \u2014 reloading");
    // Cleared before the reload, so calls guarded by it stop until the new page reports in. The
    // text survives because editorReady() sends it again from the documents, up to the last change
    // the page reported.
    ready_ = false;
    host_->load(QStringLiteral("code.html"));
}

void CodeEditorPaneView::openLink(const QUrl& url) {
    // All three are needed: both settings on and an opener installed by the owner. With any of
    // them missing the link opens outside.
    if (AppSettings::codeLinksInternal() && AppSettings::builtinBrowser() && onOpenLinkInternal)
        onOpenLinkInternal(url);
    else
        openLinkOutside(url);
}

// --- Test hooks

QRect CodeEditorPaneView::e2eToggleFrame() const { return sidebarToggleButton_->geometry(); }

QRect CodeEditorPaneView::e2eTabBarFrame() const { return tabBar_->geometry(); }

std::vector<QRect> CodeEditorPaneView::e2eChipFrames() const { return tabStrip_->e2eChipFrames(); }

}  // namespace tarnwick
