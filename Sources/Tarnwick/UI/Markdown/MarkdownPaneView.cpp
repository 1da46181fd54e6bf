/*
 * Edits one markdown document in a web page and keeps the page, the file on disk and a backup
 * draft in step. The host's callbacks bring edits in from the page, document_ holds the text and
 * decides what is dirty, and a timer writes drafts. Once the page is ready it gets the text and is
 * asked for it back; if the answer differs, a splicer is set up so that a save keeps untouched
 * blocks as they were read. Saves report through saveFinished, and trouble is shown in a banner.
 * Call shutdown() before destruction, since it writes the last draft.
 */
#include "Tarnwick/UI/Markdown/MarkdownPaneView.h"

#include <QAction>
#include <QApplication>
#include <QChildEvent>
#include <QClipboard>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QUuid>
#include <QVBoxLayout>

#include <cmath>

#include "Tarnwick/Core/Appearance/ThemeStore.h"
#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/Core/Editor/MarkdownAttachments.h"
#include "Tarnwick/Core/Editor/MarkdownDrafts.h"
#include "Tarnwick/Core/Editor/TextFileAccess.h"
#include "Tarnwick/Core/Settings/AppSettings.h"
#include "Tarnwick/Core/Strings/L10n.h"
#include "Tarnwick/UI/Browser/BrowserLinkOpening.h"
#include "Tarnwick/UI/Controls/PlainLabel.h"
#include "Tarnwick/UI/Desktop/RevealInFileManager.h"
#include "Tarnwick/UI/Editor/EditorLook.h"
#include "Tarnwick/UI/Editor/EditorSchemeHandler.h"
#include "Tarnwick/UI/Editor/EditorWebHost.h"
#include "Tarnwick/UI/Editor/EditorWebView.h"

namespace tarnwick {

namespace {

using quillset::MarkdownSplicer;

QString qs(const std::string& s) { return QString::fromStdString(s); }
QString l10nText(const char* key) { return L10n::shared().text(key); }

// An unreadable file and any kind not listed share the last message.
std::string loadErrorMessage(const LoadError& error) {
    switch (error.kind) {
        case LoadError::Kind::tooLarge: return L10n::shared().string("editor.tooLarge");
        case LoadError::Kind::notUTF8: return L10n::shared().string("editor.notUTF8");
        case LoadError::Kind::unreadable: break;
    }
    return L10n::shared().string("editor.unreadable");
}

// A call with one text argument (a std::string would also convert to JSON).
void callWithText(EditorWebHost& host, const std::string& function, const std::string& argument,
                  EditorWebHost::Completion completion = {}) {
    host.call(function, std::optional<std::string>(argument), std::move(completion));
}

// The save panel's name for a draft, the same in every language.
constexpr const char* untitledFileName = "\u7121\u984C.md";

}  // namespace

// One loader shared by all views, empty until someone sets it. When set, it takes the place of the
// host's own load in loadPage.
std::function<void(EditorWebHost&, const QString&)>& MarkdownPaneView::pageLoader() {
    static std::function<void(EditorWebHost&, const QString&)> loader;
    return loader;
}

MarkdownPaneView::MarkdownPaneView(const std::optional<std::string>& path, const std::optional<std::string>& draftID,
                                   MarkdownVisualEngine engine, QWidget* parent)
    : QWidget(parent), host_(std::make_unique<EditorWebHost>()) {
    contentZoom_ = MarkdownEngineSettings::storedZoom();
    // The native engine is swapped for crepe, because this view works by loading a page.
    engine_ = engine == MarkdownVisualEngine::native ? MarkdownVisualEngine::crepe : engine;
    setAutoFillBackground(true);
    applyBackground();
    connect(&ThemeStore::shared(), &ThemeStore::themeChanged, this, &MarkdownPaneView::retheme);

    if (path) {
        // A failed load leaves an empty document without a path. The message is kept for later and
        // shown once the page has answered the round trip.
        if (auto error = document_.load(*path)) {
            loadFailure_ = loadErrorMessage(*error);
            document_.loadUntitled("");
        } else {
            // The file's text before any draft goes over it. contentChanged later stores this as
            // the recovery copy.
            pristineContent_ = document_.content();
            // A draft is taken up only if it differs from the file. It goes in as an edit on top
            // of the loaded text, not as the loaded text.
            if (draftID)
                if (auto draft = MarkdownDrafts::loadContent(*draftID); draft && *draft != document_.content()) {
                    draftID_ = draftID;
                    document_.noteContentChanged(*draft);
                }
        }
    } else {
        draftID_ = draftID ? *draftID : newDraftID();
        // A draft whose content cannot be loaded opens empty under the same id.
        document_.loadUntitled(MarkdownDrafts::loadContent(*draftID_).value_or(""));
    }

    // The callbacks below may arrive late, so they go through a weak pointer and do nothing once
    // the view is gone.
    QPointer<MarkdownPaneView> weak(this);
    document_.onExternalChange = [weak] {
        if (weak) weak->externalChange();
    };
    document_.onSaveOutcome = [weak](const SaveOutcome& outcome) {
        if (weak) weak->saveFinished(outcome);
    };
    // Set before the page loads, so that the document's own files resolve from its folder right
    // away.
    if (document_.path()) host_->schemeHandler()->resolver().docAssetBase = documentFolder(*document_.path());

    // The order matters: wireHost needs the layout's web view set up, and its callbacks must be in
    // place before loadPage can lead to onReady.
    setupViews();
    wireHost();
    loadPage();
}

MarkdownPaneView::~MarkdownPaneView() {
    // Covers a view that was never shut down. It stops the document and the host but writes no
    // draft; that happens in shutdown().
    if (!isShutDown_) {
        document_.shutdown();
        host_->detach();
    }
}

std::string MarkdownPaneView::newDraftID() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
}

void MarkdownPaneView::loadPage() {
    const QString page = QString::fromLatin1(MarkdownEngineSettings::page(engine_));
    if (pageLoader())
        pageLoader()(*host_, page);
    else
        host_->load(page);
}

// --- Views

void MarkdownPaneView::setupViews() {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    banner_ = new QWidget(this);
    banner_->setObjectName(QStringLiteral("markdownBanner"));
    banner_->setAutoFillBackground(true);
    QPalette bp = banner_->palette();
    bp.setColor(QPalette::Window, QColor::fromRgbF(0.25f, 0.20f, 0.05f, 1));
    bp.setColor(QPalette::WindowText, Qt::white);
    bp.setColor(QPalette::ButtonText, Qt::white);
    banner_->setPalette(bp);
    auto* row = new QHBoxLayout(banner_);
    row->setContentsMargins(8, 0, 8, 0);
    row->setSpacing(8);
    bannerClose_ = new QPushButton(QStringLiteral("\u2715"), banner_);
    bannerClose_->setFlat(true);
    QFont closeFont = bannerClose_->font();
    closeFont.setPointSizeF(10);
    closeFont.setBold(true);
    bannerClose_->setFont(closeFont);
    bannerClose_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Without focus on click, the caret stays in the editor.
    bannerClose_->setFocusPolicy(Qt::NoFocus);
    connect(bannerClose_, &QPushButton::clicked, this, [this] { bannerCloseHit(); });
    row->addWidget(bannerClose_);
    bannerLabel_ = new PlainLabel(banner_);
    QFont labelFont = bannerLabel_->font();
    labelFont.setPointSizeF(11);
    bannerLabel_->setFont(labelFont);
    // The label's own width is ignored, so a long message cannot force the pane wider.
    bannerLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(bannerLabel_, 1);
    bannerButtons_ = new QHBoxLayout();
    bannerButtons_->setSpacing(6);
    row->addLayout(bannerButtons_);
    // The banner starts hidden and with no height; showBanner sets both.
    banner_->setFixedHeight(0);
    banner_->hide();
    column->addWidget(banner_);
    column->addWidget(host_->webView(), 1);
    setFocusProxy(host_->webView());

    // Ctrl+S saves here (no terminal in this pane needs it). The keys reach
    // the engine's render widget, a child the view makes later.
    host_->webView()->installEventFilter(this);
    // Catches the children that exist already. Later ones come through ChildAdded in eventFilter.
    for (QObject* child : host_->webView()->children())
        if (child->isWidgetType()) child->installEventFilter(this);

    // The three menu actions are made once and owned by the view; extraMenuItems picks which of
    // them to offer.
    attachFileAction_ = new QAction(l10nText("editor.attachFile"), this);
    connect(attachFileAction_, &QAction::triggered, this, [this] { pickAttachment("file"); });
    showOriginalAction_ = new QAction(l10nText("editor.showOriginalCopy"), this);
    connect(showOriginalAction_, &QAction::triggered, this, [this] { revealRecoveryCopy(); });
    restoreOriginalAction_ = new QAction(l10nText("editor.restoreOriginal"), this);
    connect(restoreOriginalAction_, &QAction::triggered, this, [this] { restoreFromRecoveryCopy(); });
}

// Connects the page's events to this view. The lambdas hold a weak pointer, since an answer from
// the page's process can come after the view is destroyed.
void MarkdownPaneView::wireHost() {
    QPointer<MarkdownPaneView> weak(this);
    host_->onReady = [weak] {
        if (weak) weak->pageReady();
    };
    host_->onContentChanged = [weak](const std::string& text) {
        if (weak) weak->contentChanged(text);
    };
    host_->onContentSettled = [weak](const std::string& text) {
        if (weak) weak->contentSettled(text);
    };
    host_->onComposition = [weak](bool active) {
        if (weak) weak->compositionChanged(active);
    };
    // The host keeps the selection snapshot on the web view for its menu.
    host_->onCopyText = [](const std::string& text) {
        QApplication::clipboard()->clear();
        QApplication::clipboard()->setText(qs(text));
    };
    host_->onOpenLink = [weak](const QUrl& url) {
        if (weak) weak->openLink(url);
    };
    host_->onZoomChanged = [weak](double zoom) {
        if (weak) weak->zoomFromPage(zoom);
    };
    host_->onPickAttachment = [weak](const std::string& kind) {
        if (weak) weak->pickAttachment(kind);
    };
    host_->onSaveAttachment = [weak](const std::string& id, const std::string& name,
                                     const std::vector<std::uint8_t>& data) {
        if (weak) weak->savePastedAttachment(id, name, data);
    };
    host_->onProcessDied = [weak] {
        if (weak) weak->processDied();
    };
    host_->webView()->onMagnify = [weak](double delta) {
        if (weak) weak->magnify(delta);
    };
    host_->webView()->onExtraMenuItems = [weak] { return weak ? weak->extraMenuItems() : QList<QAction*>{}; };
    // Without a selection, the whole document's source as it stands.
    host_->webView()->fallbackMarkdown = [weak]() -> std::optional<QString> {
        // With the view gone there is no text to offer, which differs from offering an empty
        // document.
        if (!weak) return std::nullopt;
        const FileBackedTextDocument& d = weak->document_;
        // The splicer's output: what a save would write, the untouched blocks as they were read.
        return qs(d.transformForWrite ? d.transformForWrite(d.content()) : d.content());
    };
}

QWidget* MarkdownPaneView::focusView() { return host_->webView(); }

bool MarkdownPaneView::isSaveKey(const QKeyEvent& event) {
    // Other modifiers must be absent, so Ctrl+Shift+S does not match. The keypad flag is masked
    // out because it says nothing about the combination.
    return event.key() == Qt::Key_S && (event.modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier;
}

bool MarkdownPaneView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == host_->webView() && event->type() == QEvent::ChildAdded) {
        // The child may still be under construction at this point, so it is only asked whether it
        // is a widget.
        QObject* child = static_cast<QChildEvent*>(event)->child();
        if (child->isWidgetType()) child->installEventFilter(this);
    }
    // Accepting the ShortcutOverride makes Qt deliver the key as a normal press instead of using
    // it for a shortcut. The save waits for that press, so one keystroke saves once. Returning
    // true keeps both events from the page.
    if ((event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) &&
        isSaveKey(*static_cast<QKeyEvent*>(event))) {
        event->accept();
        if (event->type() == QEvent::KeyPress) saveNowFromUser();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void MarkdownPaneView::keyPressEvent(QKeyEvent* event) {
    if (!isSaveKey(*event)) return QWidget::keyPressEvent(event);
    saveNowFromUser();
}

// --- Title and state

std::string MarkdownPaneView::displayTitle() const {
    std::string title =
        document_.path() ? editorlook::lastComponent(*document_.path()) : L10n::shared().string("editor.untitled");
    // A changed file reads "notes.md" followed by a space and a bullet.
    if (hasUnsavedChanges()) title += " \u2022";
    return title;
}

bool MarkdownPaneView::hasUnsavedChanges() const {
    // Without a path there is no file to compare with, so any text at all counts as unsaved.
    return document_.path() ? document_.dirty() : !document_.content().empty();
}

void MarkdownPaneView::stateChanged() {
    if (onStateChange) onStateChange();
}

// --- Theme, zoom, links, process

void MarkdownPaneView::applyBackground() {
    QPalette p = palette();
    const bool light = ThemeStore::shared().theme().isLight;
    p.setColor(QPalette::Window, light ? QColor(Qt::white) : QColor(30, 30, 32));
    setPalette(p);
}

void MarkdownPaneView::retheme() {
    applyBackground();
    // Before the page is ready the call is left out; pageReady sends the current theme itself.
    if (ready_) host_->call("setTheme", nlohmann::json{{"dark", !ThemeStore::shared().theme().isLight}});
}

void MarkdownPaneView::zoomFromPage(double zoom) {
    // The page already shows this zoom, so it is stored and not sent back.
    contentZoom_ = MarkdownEngineSettings::clampZoom(zoom);
    MarkdownEngineSettings::storeZoom(contentZoom_);
}

void MarkdownPaneView::magnify(double delta) {
    // The exponential makes opposite gestures cancel out: a delta of 0.1 multiplies the zoom by
    // about 1.105, and -0.1 divides it by the same factor.
    const double zoom = MarkdownEngineSettings::clampZoom(contentZoom_ * std::exp(delta));
    // At either limit the clamped value stays the same, so nothing is stored or sent.
    if (std::abs(zoom - contentZoom_) <= 0.001) return;
    contentZoom_ = zoom;
    MarkdownEngineSettings::storeZoom(zoom);
    callWithText(*host_, "setZoom", MarkdownEngineSettings::zoomText(zoom));
}

void MarkdownPaneView::openLink(const QUrl& url) {
    // All three must hold: the setting for internal links, the built-in browser being on, and an
    // opener set by the pane.
    if (AppSettings::markdownLinksInternal() && AppSettings::builtinBrowser() && onOpenLinkInternal)
        onOpenLinkInternal(url);
    else
        openLinkOutside(url);
}

void MarkdownPaneView::processDied() {
    TWDebugLog::log("mdpane: web process died \u2014 reloading");
    // Cleared before the reload, so that a theme change or a reload from disk makes no call into a
    // page that is not there. When the new page is ready, pageReady sends document_'s text again,
    // which includes the edits reported so far.
    ready_ = false;
    loadPage();
}

// --- Page ready and the round trip

void MarkdownPaneView::pageReady() {
    // Runs on the first load and again after a reload. Theme and zoom go first, then the text, and
    // the text is read back last so that the answer reflects what was just set.
    ready_ = true;
    host_->call("setTheme", nlohmann::json{{"dark", !ThemeStore::shared().theme().isLight}});
    // A page starts at zoom 1, so that value is not sent.
    if (std::abs(contentZoom_ - 1) > 0.001)
        callWithText(*host_, "setZoom", MarkdownEngineSettings::zoomText(contentZoom_));
    callWithText(*host_, "setContent", document_.content());
    QPointer<MarkdownPaneView> weak(this);
    host_->call("getContent", std::nullopt, [weak](const QVariant& result) {
        if (weak) weak->roundTrip(result);
    });
}

void MarkdownPaneView::roundTrip(const QVariant& result) {
    // Any answer but a string, such as from a failed call, leaves the baseline and the splicer as
    // they are.
    if (result.typeId() != QMetaType::QString) return;
    const std::string page = result.toString().toStdString();
    std::string expected = document_.content();
    // A missing final line feed is not counted as a difference: the document "a" matches the
    // page's "a\n".
    if (expected.empty() || expected.back() != '\n') expected += '\n';
    roundTripDiffers_ = page != expected;
    // Copied before the page's form becomes the baseline, because the splicer has to work from the
    // text as it was read.
    const std::string source = document_.content();
    document_.adoptEditorBaseline(page);
    QPointer<MarkdownPaneView> weak(this);
    // Looks up splicer_ at the moment of writing, so arming or dropping it later takes effect
    // without setting this again. Without a splicer the text is written as the page gave it.
    document_.transformForWrite = [weak](const std::string& text) {
        if (!weak || !weak->splicer_) return text;
        return weak->splicer_->splice(QString::fromStdString(text)).toStdString();
    };
    // The load failure is shown on both ways from here: directly below, or at the end of arming
    // the splicer.
    if (roundTripDiffers_) {
        armSplicer(source);
    } else {
        splicer_.reset();
        showLoadFailure();
    }
    stateChanged();
}

void MarkdownPaneView::showLoadFailure() {
    if (loadFailure_) showBanner(qs(*loadFailure_), {});
}

// Cuts the source into blocks and has the page rewrite each one in its own form. The answer
// arrives later in splicerAnswer, which builds the splicer from the pairs.
void MarkdownPaneView::armSplicer(const std::string& source) {
    const auto sources = MarkdownSplicer::groupSources(QString::fromStdString(source));
    // Above this many runs the page is not asked; saves then write its text unspliced.
    if (static_cast<std::size_t>(sources.texts.size()) > maxSpliceRuns) {
        splicer_.reset();
        showLoadFailure();
        return;
    }
    const QByteArray json = QJsonDocument(QJsonArray::fromStringList(sources.texts)).toJson(QJsonDocument::Compact);
    QPointer<MarkdownPaneView> weak(this);
    // Copied for the lambda, which outlives this call.
    auto groups = sources.groups;
    callWithText(*host_, "normalizeBlocks", json.toStdString(), [weak, source, groups](const QVariant& answer) {
        if (weak) weak->splicerAnswer(source, groups, answer);
    });
}

void MarkdownPaneView::splicerAnswer(const std::string& source, const std::vector<MarkdownSplicer::Group>& groups,
                                     const QVariant& answer) {
    // Dropped before the answer is looked at, so a bad answer leaves no splicer rather than a
    // stale one.
    splicer_.reset();
    if (answer.typeId() == QMetaType::QString) {
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(answer.toString().toUtf8(), &error);
        if (error.error == QJsonParseError::NoError && doc.isArray()) {
            QStringList texts;
            bool strings = true;
            for (const auto& v : doc.array()) {
                // One entry that is not a string rejects the whole answer, since the texts are
                // used together with the groups.
                if (!v.isString()) {
                    strings = false;
                    break;
                }
                texts << v.toString();
            }
            if (strings) splicer_ = MarkdownSplicer::make(QString::fromStdString(source), groups, texts);
        }
    }
    TWDebugLog::log(std::string("mdpane: roundTrip differs \u2014 splice ") + (splicer_ ? "armed" : "unavailable"));
    showLoadFailure();
}

// --- Edits

void MarkdownPaneView::contentChanged(const std::string& text) {
    // The first edit to a file that the page would rewrite puts the original text aside as a draft
    // of its own. The flag makes this happen once per view. It has to come before
    // noteContentChanged, because the fallback reads document_ while it still holds the old text.
    if (roundTripDiffers_ && !recoveryCopySaved_ && document_.path()) {
        recoveryCopySaved_ = true;
        recoveryCopyID_ = newDraftID();
        MarkdownDrafts::save(*recoveryCopyID_, pristineContent_.value_or(document_.content()), document_.path(),
                             "original");
        TWDebugLog::log("mdpane: recovery copy saved for " + *document_.path());
    }
    // Taken before the edit is noted, so that a change of the dirty state can be seen afterwards.
    const bool wasDirty = document_.dirty();
    document_.noteContentChanged(text);
    scheduleBackup();
    // Most keystrokes stop here, which keeps the title and the pane from being refreshed on each
    // one.
    if (wasDirty == document_.dirty()) return;
    // Undoing back to the saved text makes the hot-exit draft pointless, so it goes along with its
    // id.
    if (wasDirty && document_.path() && draftID_) {
        MarkdownDrafts::remove(*draftID_);
        draftID_.reset();
    }
    stateChanged();
}

void MarkdownPaneView::contentSettled(const std::string& text) {
    // While nothing is unsaved, the page's settled text becomes the baseline, so its own tidying
    // does not show up as an edit. With unsaved edits the baseline must stay, or they would look
    // saved.
    if (!document_.dirty() && document_.path()) document_.adoptEditorBaseline(text);
}

void MarkdownPaneView::compositionChanged(bool active) {
    composing_ = active;
    // Makes up for a reload that was held back during the composition. If edits came in meanwhile
    // it is not run, and the banner leaves the choice to the user.
    if (!active && pendingExternalReload_ && !document_.dirty()) {
        pendingExternalReload_ = false;
        reloadFromDiskIntoEditor();
    }
    // A new composition pushes the backup back, but only once an edit has armed one.
    if (active && backupArmedOnce_) scheduleBackup();
}

// --- Backups and drafts

void MarkdownPaneView::scheduleBackup() {
    // Stopped now: a deferred delete may come after its timeout.
    if (backupTimer_) {
        backupTimer_->stop();
        backupTimer_->deleteLater();
    }
    // Each call replaces the timer, so the draft is written once, backupDelayMs after the last
    // edit, and not during steady typing.
    backupArmedOnce_ = true;
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    QPointer<MarkdownPaneView> weak(this);
    // Each timer deletes itself after firing and does not rely on backupTimer_, which may point to
    // a newer one by then.
    connect(timer, &QTimer::timeout, this, [weak, timer] {
        timer->deleteLater();
        if (weak) weak->writeBackupDraft();
    });
    timer->start(backupDelayMs);
    backupTimer_ = timer;
}

bool MarkdownPaneView::backupPending() const { return backupTimer_ && backupTimer_->isActive(); }

void MarkdownPaneView::writeBackupDraft() {
    // After a discard, a late timer must not bring the draft back.
    if (discardOnClose_) return;
    if (document_.path()) {
        // The text may have gone back to the saved state since the timer started.
        if (!document_.dirty()) return;
        // The first backup of a file creates its draft id. The state change lets the owner save
        // the layout with that id, without which the draft would not be found again.
        if (!draftID_) {
            draftID_ = newDraftID();
            stateChanged();
        }
        MarkdownDrafts::save(*draftID_, document_.content(), document_.path(), "hotexit");
        return;
    }
    // A draft pane is saved even when empty, under the id it already has.
    if (draftID_) MarkdownDrafts::save(*draftID_, document_.content(), std::nullopt, "untitled");
}

void MarkdownPaneView::flush() {
    if (backupTimer_) {
        // The pending backup is stopped because the work is done here at once.
        backupTimer_->stop();
        backupTimer_->deleteLater();
    }
    // A draft pane keeps its id when its files go: the id is what names the
    // pane in the saved layout, and a layout leaf without path or draft is
    // refused as a whole. It comes back empty.
    if (discardOnClose_) {
        if (draftID_) MarkdownDrafts::remove(*draftID_);
        if (document_.path()) draftID_.reset();
        return;
    }
    if (!document_.path()) {
        // Without an id there is no draft to write or remove.
        if (!draftID_) return;
        if (!document_.content().empty())
            writeBackupDraft();
        else
            MarkdownDrafts::remove(*draftID_);
        return;
    }
    // A file without changes needs no draft.
    if (document_.dirty()) writeBackupDraft();
}

void MarkdownPaneView::emergencySave() {
    // Uses the pane's normal draft id, so a later successful save removes this copy too. Unlike
    // writeBackupDraft it does not ask whether the document is dirty.
    if (!draftID_) draftID_ = newDraftID();
    MarkdownDrafts::save(*draftID_, document_.content(), document_.path(), "emergency");
}

// --- Saving

void MarkdownPaneView::saveNowFromUser() {
    // The result of a direct save comes back through saveFinished; a document without a path has
    // to be given one first.
    if (document_.path())
        document_.saveNow();
    else
        saveAsPanel();
}

void MarkdownPaneView::saveFinished(const SaveOutcome& outcome) {
    switch (outcome.kind) {
        case SaveOutcome::Kind::saved:
            // The file now holds the text, so the draft would only offer the same thing again.
            if (document_.path() && draftID_) {
                MarkdownDrafts::remove(*draftID_);
                draftID_.reset();
            }
            // The splicer compares against the file's text, which has just changed. It is set up
            // again from what was really written, not from the page's version.
            if (splicer_ && document_.lastWrittenContent()) armSplicer(*document_.lastWrittenContent());
            hideBanner();
            stateChanged();
            break;
        case SaveOutcome::Kind::conflict: showExternalChangeBanner(); break;
        case SaveOutcome::Kind::noop: break;
        case SaveOutcome::Kind::failed:
            // The text goes into a draft before the user is told, so it is kept whatever they
            // choose next.
            emergencySave();
            TWDebugLog::log("mdpane: save failed (" + outcome.message + ")");
            showBanner(l10nText("editor.saveFailed"), {{l10nText("editor.saveAs"), [this] { saveAsPanel(); }}});
            break;
    }
}

void MarkdownPaneView::saveAsPanel() {
    const std::string suggested = document_.path() ? editorlook::lastComponent(*document_.path()) : untitledFileName;
    // When set, this function answers instead of the dialog.
    if (chooseSavePath) {
        if (auto path = chooseSavePath(suggested)) finishSaveAs(*path);
        return;
    }
    // The dialog is modal to a parent window, so a pane that is its own window gets none.
    if (!window() || window() == this) return;
    auto* dialog = new QFileDialog(window());
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setNameFilter(QStringLiteral("Markdown (*.md)"));
    dialog->setDefaultSuffix(QStringLiteral("md"));
    if (document_.path()) dialog->setDirectory(qs(documentFolder(*document_.path())));
    dialog->selectFile(qs(suggested));
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // open() returns at once and the answer comes later, when the pane may be closed already.
    QPointer<MarkdownPaneView> weak(this);
    connect(dialog, &QFileDialog::fileSelected, this, [weak](const QString& file) {
        if (weak && !file.isEmpty()) weak->finishSaveAs(file.toStdString());
    });
    dialog->open();
}

void MarkdownPaneView::finishSaveAs(const std::string& path) {
    // On any other outcome this method leaves the draft and its id alone.
    if (document_.saveAs(path).kind != SaveOutcome::Kind::saved) return;
    if (draftID_) MarkdownDrafts::remove(*draftID_);
    draftID_.reset();
    // The document may have moved to another folder, so its relative files resolve from there now.
    if (document_.path()) host_->schemeHandler()->resolver().docAssetBase = documentFolder(*document_.path());
    hideBanner();
    stateChanged();
}

std::string MarkdownPaneView::documentName() const {
    return document_.path() ? editorlook::lastComponent(*document_.path()) : L10n::shared().string("editor.untitled");
}

MarkdownPaneView::CloseDecision MarkdownPaneView::runCloseSavePrompt() {
    // 0 saves, 1 discards and 2 cancels. Starting at 2 means that nothing is lost without a clear
    // answer.
    int answer = 2;
    if (closePromptAnswer) {
        answer = closePromptAnswer();
    } else {
        QMessageBox box(window() == this ? nullptr : window());
        box.setTextFormat(Qt::PlainText);
        box.setWindowModality(Qt::ApplicationModal);
        box.setIcon(QMessageBox::Warning);
        box.setText(qs(L10n::shared().format("editor.closeConfirmTitle", {documentName()})));
        setPlainInformativeText(box, l10nText("editor.closeConfirmMsg"));
        QPushButton* save = box.addButton(l10nText("editor.save"), QMessageBox::AcceptRole);
        QPushButton* dontSave = box.addButton(l10nText("editor.dontSave"), QMessageBox::DestructiveRole);
        QPushButton* cancel = box.addButton(l10nText("common.cancel"), QMessageBox::RejectRole);
        box.setDefaultButton(save);
        box.exec();
        // Closing the box in any way other than the first two buttons counts as cancel.
        answer = box.clickedButton() == save ? 0 : box.clickedButton() == dontSave ? 1 : 2;
        (void)cancel;
    }
    // saveForClose returns a message when it fails and nothing when it worked, so a value here
    // keeps the pane open.
    if (answer == 0) return saveForClose() ? CloseDecision::cancel : CloseDecision::proceed;
    if (answer == 1) {
        discardForClose();
        return CloseDecision::proceed;
    }
    return CloseDecision::cancel;
}

// Saves before the pane closes and returns nullopt on success, or the reason as text. The caller
// needs the result right away, so this works without the asynchronous panel.
std::optional<std::string> MarkdownPaneView::saveForClose() {
    if (document_.path()) {
        const SaveOutcome outcome = document_.saveNow();
        if (outcome.kind == SaveOutcome::Kind::conflict) return L10n::shared().string("editor.externalChanged");
        // Having nothing to write is as good as a save here.
        if (outcome.kind != SaveOutcome::Kind::saved && outcome.kind != SaveOutcome::Kind::noop)
            return outcome.message.empty() ? std::string(saveOutcomeName(outcome.kind)) : outcome.message;
    } else {
        std::optional<std::string> path;
        if (chooseSavePath) {
            path = chooseSavePath(untitledFileName);
        } else {
            // This call blocks until the user has chosen, unlike the dialog in saveAsPanel.
            const QString file = QFileDialog::getSaveFileName(window() == this ? nullptr : window(), QString(),
                                                              qs(untitledFileName), QStringLiteral("Markdown (*.md)"));
            if (!file.isEmpty()) path = file.toStdString();
        }
        // Cancelling the file dialog counts as a failure, so the close does not go ahead.
        if (!path) return L10n::shared().string("alert.close.noFile");
        const SaveOutcome outcome = document_.saveAs(*path);
        if (outcome.kind != SaveOutcome::Kind::saved)
            return outcome.message.empty() ? std::string(saveOutcomeName(outcome.kind)) : outcome.message;
    }
    // Reached only once the text is in the file, so the draft can go.
    if (draftID_) MarkdownDrafts::remove(*draftID_);
    draftID_.reset();
    return std::nullopt;
}

// --- Changes on disk

void MarkdownPaneView::externalChange() {
    // Tested first, because replacing the text while an input method is composing would break the
    // input. The reload waits for compositionChanged and the banner shows meanwhile. Otherwise
    // unsaved edits leave the choice to the user, and an unchanged document just follows the file.
    if (composing_) {
        pendingExternalReload_ = true;
        showExternalChangeBanner();
    } else if (document_.dirty()) {
        showExternalChangeBanner();
    } else {
        reloadFromDiskIntoEditor();
    }
}

void MarkdownPaneView::showExternalChangeBanner() {
    QPointer<MarkdownPaneView> weak(this);
    // Three ways out: take the file and lose the edits, write the edits elsewhere, or write them
    // over the file.
    showBanner(l10nText("editor.externalChanged"),
               {{l10nText("editor.reloadExternal"),
                 [weak] {
                     if (weak) weak->reloadFromDiskIntoEditor();
                 }},
                {l10nText("editor.saveAs"),
                 [weak] {
                     if (weak) weak->saveAsPanel();
                 }},
                {l10nText("editor.overwrite"), [weak] {
                     // Unless the write succeeds, this action does not hide the banner.
                     if (!weak || weak->document_.overwriteIgnoringConflict().kind != SaveOutcome::Kind::saved) return;
                     weak->hideBanner();
                     weak->stateChanged();
                 }}});
}

void MarkdownPaneView::reloadFromDiskIntoEditor() {
    // The banner's reload button can also be pressed during a composition, so it is checked here
    // again.
    if (composing_) {
        pendingExternalReload_ = true;
        return;
    }
    if (document_.path()) {
        // load returns an error if it fails. The page is then left untouched, and the user can
        // save its text under another name.
        if (document_.load(*document_.path())) {
            QPointer<MarkdownPaneView> weak(this);
            showBanner(l10nText("editor.fileGone"), {{l10nText("editor.saveAs"), [weak] {
                                                          if (weak) weak->saveAsPanel();
                                                      }}});
            return;
        }
    }
    pristineContent_ = document_.content();
    // The old splicer belongs to the old text; the round trip below decides whether a new one is
    // needed.
    splicer_.reset();
    // A page that is still loading gets the new text from pageReady instead.
    if (ready_) {
        callWithText(*host_, "setContent", document_.content());
        QPointer<MarkdownPaneView> weak(this);
        host_->call("getContent", std::nullopt, [weak](const QVariant& result) {
            if (weak) weak->roundTrip(result);
        });
    }
    hideBanner();
    stateChanged();
}

// --- Recovery copy

QList<QAction*> MarkdownPaneView::extraMenuItems() const {
    // The two entries for the original appear only after contentChanged has stored a copy.
    if (!recoveryCopyID_) return {attachFileAction_};
    return {attachFileAction_, showOriginalAction_, restoreOriginalAction_};
}

void MarkdownPaneView::revealRecoveryCopy() {
    if (!recoveryCopyID_) return;
    const auto file = MarkdownDrafts::fileURL(*recoveryCopyID_);
    // The copy may have been removed since, so the file is checked before the file manager is
    // asked.
    if (file && QFileInfo::exists(qs(*file))) revealInFileManager(*file);
}

void MarkdownPaneView::restoreFromRecoveryCopy() {
    // Replacing the text must not cut into a running composition.
    if (composing_ || !recoveryCopyID_) return;
    const auto text = MarkdownDrafts::loadContent(*recoveryCopyID_);
    if (!text) return;
    if (closePromptAnswer) {  // tests answer the sheet like the prompt: 0 restores
        if (closePromptAnswer() == 0) restoreConfirmed(*text);
        return;
    }
    if (!window() || window() == this) return;
    auto* box = new QMessageBox(window());
    box->setTextFormat(Qt::PlainText);
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setText(l10nText("editor.restoreConfirmTitle"));
    setPlainInformativeText(*box, l10nText("editor.restoreConfirmMsg"));
    QPushButton* restore = box->addButton(l10nText("editor.restoreButton"), QMessageBox::AcceptRole);
    box->addButton(l10nText("common.cancel"), QMessageBox::RejectRole);
    QPointer<MarkdownPaneView> weak(this);
    // The dialog stays open after this method returns, so the text is copied for its handler.
    const std::string copy = *text;
    connect(box, &QMessageBox::finished, this, [weak, box, restore, copy] {
        if (weak && box->clickedButton() == restore) weak->restoreConfirmed(copy);
    });
    box->open();
}

void MarkdownPaneView::restoreConfirmed(const std::string& text) {
    // Checked again, since a composition can have started while the dialog was open.
    if (composing_) return;
    callWithText(*host_, "setContent", text);
    // Records the text directly instead of waiting for the page to report it, so that the save on
    // the next line writes the restored version.
    contentChanged(text);
    document_.saveNow();
    hideBanner();
    stateChanged();
    TWDebugLog::log("mdpane: restored from recovery copy " + recoveryCopyID_.value_or(""));
}

// --- Attachments

void MarkdownPaneView::pickAttachment(const std::string& kind) {
    // As with chooseSavePath, this function replaces the dialog when set.
    if (choosePickedFile) {
        if (auto file = choosePickedFile(kind)) insertAttachment(kind, *file);
        return;
    }
    if (!window() || window() == this) return;
    auto* dialog = new QFileDialog(window());
    dialog->setFileMode(QFileDialog::ExistingFile);
    // Any other kind, such as "file", gets no filter and shows all files.
    if (kind == "image")
        dialog->setNameFilter(QStringLiteral("Images (*.png *.jpg *.jpeg *.gif *.webp *.svg *.bmp *.tiff *.avif)"));
    else if (kind == "video")
        dialog->setNameFilter(QStringLiteral("Movies (*.mp4 *.mov *.m4v *.webm)"));
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<MarkdownPaneView> weak(this);
    connect(dialog, &QFileDialog::fileSelected, this, [weak, kind](const QString& file) {
        if (weak && !file.isEmpty()) weak->insertAttachment(kind, file.toStdString());
    });
    dialog->open();
}

void MarkdownPaneView::insertAttachment(const std::string& kind, const std::string& source) {
    std::string link;
    // A saved document gets its own copy of the file and links to that. A draft has no folder to
    // copy into, so it links to the picked file where it is.
    if (document_.path()) {
        const auto stored = MarkdownAttachments::copyPicked(*document_.path(), source);
        if (!stored.link) {
            TWDebugLog::log("mdpane: attach copy failed " + stored.error);
            return;
        }
        link = *stored.link;
    } else {
        link = MarkdownAttachments::encodeLink(source);
    }
    callWithText(*host_, "insertText", MarkdownAttachments::markdownFor(kind, editorlook::lastComponent(source), link));
}

void MarkdownPaneView::savePastedAttachment(const std::string& id, const std::string& name,
                                            const std::vector<std::uint8_t>& data) {
    // The page gets one answer per id on each way out, and an empty url means failure. The lambda
    // refers to `id` without copying it, so it must be called before this method returns.
    auto answer = [this, &id](const std::string& url) {
        host_->call("attachmentSaved", nlohmann::json{{"id", id}, {"url", url}});
    };
    // A draft has no folder to store into; empty and oversized data is refused before anything is
    // written.
    if (!document_.path() || data.empty() || data.size() > MarkdownAttachments::maxPastedBytes) return answer("");
    const auto stored = MarkdownAttachments::storePasted(*document_.path(), name, data);
    if (!stored.link) {
        TWDebugLog::log("mdpane: paste save failed " + stored.error);
        return answer("");
    }
    answer(*stored.link);
}

// --- Find

void MarkdownPaneView::findInDoc(const std::string& query, std::function<void(int)> completion) {
    callWithText(*host_, "findInDoc", query, [completion](const QVariant& v) {
        if (!completion) return;
        bool ok = false;
        const int n = v.toInt(&ok);
        // toInt would also convert a string or a bool, so the type is checked too. Whatever is not
        // a number from the page is reported as 0.
        completion(
            ok && (v.typeId() == QMetaType::Int || v.typeId() == QMetaType::Double || v.typeId() == QMetaType::LongLong)
                ? n
                : 0);
    });
}

void MarkdownPaneView::findStep(int step, std::function<void(int, int)> completion) {
    callWithText(*host_, "findStep", std::to_string(step), [completion](const QVariant& v) {
        if (!completion) return;
        const QVariantList list = v.toList();
        // Anything but a list of exactly two values is reported as 0 and 0.
        if (v.typeId() != QMetaType::QVariantList || list.size() != 2) return completion(0, 0);
        completion(list[0].toInt(), list[1].toInt());
    });
}

void MarkdownPaneView::findClear() { host_->call("findClear"); }

// --- Banner

void MarkdownPaneView::showBanner(const QString& message,
                                  std::vector<std::pair<QString, std::function<void()>>> buttons) {
    bannerLabel_->setText(message);
    // takeAt hands the item over, so it is deleted here. The button itself is deleted later,
    // because this may be running inside its own click.
    while (QLayoutItem* item = bannerButtons_->takeAt(0)) {
        if (item->widget()) item->widget()->deleteLater();
        delete item;
    }
    bannerActions_.clear();
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        // Actions are stored in the order of the buttons, and a button knows its action just by
        // that index.
        bannerActions_.push_back(std::move(buttons[i].second));
        auto* button = new QPushButton(buttons[i].first, banner_);
        QFont f = button->font();
        f.setPointSizeF(10.5);
        button->setFont(f);
        button->setFocusPolicy(Qt::NoFocus);
        const int tag = static_cast<int>(i);
        connect(button, &QPushButton::clicked, this, [this, tag] { bannerButtonHit(tag); });
        bannerButtons_->addWidget(button);
    }
    // The height was fixed at 0 while hidden, so it has to be set along with show().
    banner_->setFixedHeight(bannerShownHeight);
    banner_->show();
}

void MarkdownPaneView::hideBanner() {
    banner_->hide();
    banner_->setFixedHeight(0);
    // The text and buttons stay until the next showBanner, but their actions are gone.
    bannerActions_.clear();
}

// Only puts the banner away; unlike hideBanner it keeps the actions.
void MarkdownPaneView::bannerCloseHit() {
    banner_->hide();
    banner_->setFixedHeight(0);
}

void MarkdownPaneView::bannerButtonHit(int tag) {
    // A button waiting for its deletion can still be clicked after the list was cleared or became
    // shorter.
    if (tag < 0 || static_cast<std::size_t>(tag) >= bannerActions_.size()) return;
    // The action may replace the banner (and this list) while it runs.
    auto action = bannerActions_[static_cast<std::size_t>(tag)];
    if (action) action();
}

// Asks whether the banner itself was hidden, so the answer is right even while the whole pane is
// off screen.
bool MarkdownPaneView::bannerShown() const { return !banner_->isHidden(); }

QString MarkdownPaneView::bannerText() const { return bannerShown() ? bannerLabel_->text() : QString(); }

QStringList MarkdownPaneView::bannerButtonTitles() const {
    QStringList titles;
    // Layout items that are not buttons are skipped.
    for (int i = 0; i < bannerButtons_->count(); ++i)
        if (auto* b = qobject_cast<QPushButton*>(bannerButtons_->itemAt(i)->widget())) titles << b->text();
    return titles;
}

// --- Shutdown

void MarkdownPaneView::shutdown() {
    // A second call does nothing, and the destructor checks the same flag.
    if (isShutDown_) return;
    // Goes first, while the document is still open, to write or remove the draft.
    flush();
    isShutDown_ = true;
    document_.shutdown();
    host_->detach();
    // The web view leaves the pane, so it is no longer destroyed as its child. Without a parent it
    // would count as a window, and hide() keeps it off the screen.
    host_->webView()->setParent(nullptr);
    host_->webView()->hide();
}

}  // namespace tarnwick
