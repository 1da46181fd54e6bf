// Saving a pane's documents: saves and conflicts with the disk, the banner
// that reports them, drafts kept for unsaved text, and the close prompts.
#include <QFileDialog>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QUuid>

#include <filesystem>
#include <system_error>

#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/Core/Editor/MarkdownDrafts.h"
#include "Tarnwick/Core/Strings/L10n.h"
#include "Tarnwick/UI/Controls/PlainLabel.h"
#include "Tarnwick/UI/Editor/CodeEditorPaneView.h"
#include "Tarnwick/UI/Editor/CodeTabStrip.h"
#include "Tarnwick/UI/Editor/EditorLook.h"
#include "Tarnwick/UI/Editor/EditorWebHost.h"
#include "Tarnwick/UI/Editor/MarkdownFlipHosting.h"

namespace tarnwick {

namespace {

namespace fs = std::filesystem;

using editorlook::l10n;
using editorlook::newID;

}  // namespace

// --- Saves and conflicts

void CodeEditorPaneView::removeDraft(CodeDocument& d) {
    // Forgetting the id along with the stored draft means a later saveDraft starts under a fresh
    // id instead of reusing a removed one.
    if (d.draftID) MarkdownDrafts::remove(*d.draftID);
    d.draftID.reset();
}

// Turns the file model's save result into tab state, draft and banner. The flags change for
// whichever document was saved, but a new banner goes up only if that document is active; a
// background tab keeps its flag for showBannerForActiveDoc.
void CodeEditorPaneView::saveFinished(CodeDocument& d, const SaveOutcome& outcome) {
    switch (outcome.kind) {
        case SaveOutcome::Kind::saved:
            removeDraft(d);
            d.conflicted = d.orphaned = false;
            // The banner may belong to another document, so it goes only when its id matches. An
            // empty bannerDocID_ never equals an id, so a banner tied to no document stays.
            if (bannerDocID_ == d.id) hideBanner();
            refreshTabs();
            stateChanged();
            break;
        case SaveOutcome::Kind::conflict:
            d.conflicted = true;
            refreshTabs();
            if (activeID_ == d.id) showConflictBanner(d);
            break;
        case SaveOutcome::Kind::noop: break;
        case SaveOutcome::Kind::failed:
            // The draft is written before any UI work, so the text that failed to reach the file
            // is handed to the draft store first.
            emergencyDraft(d);
            TWDebugLog::log("codepane: save failed (" + outcome.message + ") " + d.intendedPath);
            refreshTabs();
            if (activeID_ == d.id) {
                // The button can outlive this reference, so it holds a copy of the id and looks
                // the document up on click; a tab closed meanwhile makes the press do nothing.
                const std::string id = d.id;
                showBanner(l10n("editor.saveFailed"), &d, {{l10n("editor.saveAs"), [this, id] {
                                                                if (CodeDocument* doc = this->doc(id))
                                                                    saveAsPanel(*doc);
                                                            }}});
            }
            break;
    }
}

// Asks for a target path and hands it to finishSaveAs. With the savePanel hook it finishes before
// returning; the real dialog returns at once and answers later, which is why the id is passed on
// and not the reference.
void CodeEditorPaneView::saveAsPanel(CodeDocument& d) {
    const std::string id = d.id;
    if (savePanel) {
        if (auto path = savePanel(d.intendedPath)) finishSaveAs(id, *path);
        return;
    }
    if (!window()) return;
    auto* dialog = new QFileDialog(window());
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setDirectory(QString::fromStdString(fs::path(d.intendedPath).parent_path().string()));
    dialog->selectFile(QString::fromStdString(d.fileName()));
    // The dialog is opened without blocking, so nothing here waits to delete it; it frees itself
    // on closing, whether a file was chosen or not.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<CodeEditorPaneView> weak(this);
    connect(dialog, &QFileDialog::fileSelected, this, [weak, id](const QString& file) {
        if (weak && !file.isEmpty()) weak->finishSaveAs(id, file.toStdString());
    });
    dialog->open();
}

void CodeEditorPaneView::finishSaveAs(const std::string& id, const std::string& path) {
    CodeDocument* d = doc(id);
    // Flags, draft and banner are touched only after the text is stored under the new path. Any
    // other outcome leaves them as they were, so the draft survives a failed attempt.
    if (!d || d->document->saveAs(path).kind != SaveOutcome::Kind::saved) return;
    d->conflicted = d->orphaned = false;
    removeDraft(*d);
    if (bannerDocID_ == id) hideBanner();
    refreshTabs();
    stateChanged();
}

// Three cases: while the input method composes in the active document, the change is marked
// pending and the user is asked; a document without edits reloads silently; one with edits is
// marked conflicted and keeps its text until the user chooses.
void CodeEditorPaneView::externalChanged(CodeDocument& d) {
    if (activeID_ == d.id && composing_) {
        d.pendingExternalReload = true;
        return showConflictBanner(d);
    }
    if (!d.document->dirty()) return reloadFromDiskIntoEditor(d);
    d.conflicted = true;
    refreshTabs();
    if (activeID_ == d.id) showConflictBanner(d);
}

void CodeEditorPaneView::reloadFromDiskIntoEditor(CodeDocument& d) {
    // Repeated here because the banner's reload button calls this directly. Replacing the page's
    // text in mid-composition would disturb the input, so the reload is only noted.
    if (activeID_ == d.id && composing_) {
        d.pendingExternalReload = true;
        return;
    }
    // A value from load means the read failed. The document is then treated as orphaned and the
    // editor keeps showing its text, with Save As offered. Without a path, load is skipped and the
    // model's present content is sent to the page below.
    if (d.document->path() && d.document->load(*d.document->path())) {
        d.orphaned = true;
        refreshTabs();
        if (activeID_ == d.id) {
            const std::string id = d.id;
            showBanner(l10n("editor.fileGone"), &d, {{l10n("editor.saveAs"), [this, id] {
                                                          if (CodeDocument* doc = this->doc(id)) saveAsPanel(*doc);
                                                      }}});
        }
        return;
    }
    d.conflicted = false;
    // The model has its content by now whether or not the page is up; the call to the page is made
    // only once it is ready.
    if (ready_) host_->call("setFileContent", nlohmann::json{{"doc", d.id}, {"content", d.document->content()}});
    if (bannerDocID_ == d.id) hideBanner();
    refreshTabs();
    stateChanged();
}

void CodeEditorPaneView::overwrite(CodeDocument& d) {
    // The conflict mark and banner stay unless the forced write succeeded, so the user can still
    // pick another way out.
    if (d.document->overwriteIgnoringConflict().kind != SaveOutcome::Kind::saved) return;
    d.conflicted = false;
    hideBanner();
    refreshTabs();
    stateChanged();
}

void CodeEditorPaneView::showConflictBanner(CodeDocument& d) {
    const std::string id = d.id;
    QPointer<CodeEditorPaneView> weak(this);
    // Builds a button action from a member function. The view is held weakly and the document by
    // id, and both are checked at the click, since either may be gone by then.
    auto withDoc = [weak, id](void (CodeEditorPaneView::*action)(CodeDocument&)) {
        return [weak, id, action] {
            if (!weak) return;
            if (CodeDocument* doc = weak->doc(id)) (weak->*action)(*doc);
        };
    };
    showBanner(l10n("editor.externalChanged"), &d,
               {{l10n("editor.reloadExternal"), withDoc(&CodeEditorPaneView::reloadFromDiskIntoEditor)},
                {l10n("editor.saveAs"), withDoc(&CodeEditorPaneView::saveAsPanel)},
                {l10n("editor.overwrite"), withDoc(&CodeEditorPaneView::overwrite)}});
}

// --- Banner

void CodeEditorPaneView::showBanner(const QString& text, const CodeDocument* d, std::vector<BannerButton> buttons) {
    // Records the owner so that a later save or reload of that document can take down its own
    // banner and leave others alone.
    bannerDocID_ = d ? std::optional<std::string>(d->id) : std::nullopt;
    bannerLabel_->setText(text);
    // Taking an item out of the layout does not delete its widget, so both are released here. The
    // widget goes through deleteLater because this can run inside the click of one of these very
    // buttons, when an action puts up another banner.
    while (QLayoutItem* item = bannerButtons_->takeAt(0)) {
        if (QWidget* w = item->widget()) w->deleteLater();
        delete item;
    }
    bannerActions_.clear();
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        auto* button = new QPushButton(buttons[i].first, banner_);
        button->setFlat(true);
        QFont f = button->font();
        f.setPointSizeF(10.5);
        button->setFont(f);
        button->setStyleSheet(
            QStringLiteral("QPushButton { color: white; padding: 1px 6px; border: 1px solid "
                           "rgba(255,255,255,60); border-radius: 4px; }"));
        // Buttons and actions are added in the same pass, so the second button has index 1 and
        // runs bannerActions_[1].
        const int index = static_cast<int>(i);
        connect(button, &QPushButton::clicked, this, [this, index] { pressBannerButton(index); });
        bannerButtons_->addWidget(button);
        bannerActions_.push_back(std::move(buttons[i].second));
    }
    banner_->show();
    banner_->setFixedHeight(bannerHeight);
}

// The old buttons stay in the layout until the next showBanner, but with the actions cleared
// pressBannerButton finds no index in range and returns.
void CodeEditorPaneView::hideBanner() {
    banner_->hide();
    banner_->setFixedHeight(0);
    bannerActions_.clear();
    bannerDocID_.reset();
}

void CodeEditorPaneView::pressBannerButton(int index) {
    if (index < 0 || index >= static_cast<int>(bannerActions_.size())) return;
    // The action is copied before it runs: it may show or hide a banner, which clears
    // bannerActions_ and would destroy the function while it executes.
    auto action = bannerActions_[index];
    action();
}

// isHidden reports the banner's own state, so this can be true while the pane itself is not on
// screen; isVisible would also depend on the parents.
bool CodeEditorPaneView::bannerShown() const { return !banner_->isHidden(); }

QString CodeEditorPaneView::bannerText() const { return bannerLabel_->text(); }

std::vector<QString> CodeEditorPaneView::bannerButtonTitles() const {
    std::vector<QString> titles;
    for (int i = 0; i < bannerButtons_->count(); ++i)
        if (auto* b = qobject_cast<QPushButton*>(bannerButtons_->itemAt(i)->widget())) titles.push_back(b->text());
    return titles;
}

// Matches the banner to the active tab. Conflict comes before orphaned, so a document with both
// marks gets the three conflict buttons; with neither mark, or no document, whatever banner is up
// is hidden.
void CodeEditorPaneView::showBannerForActiveDoc() {
    CodeDocument* d = activeDoc();
    if (d && d->conflicted) return showConflictBanner(*d);
    if (!d || !d->orphaned) return hideBanner();
    const std::string id = d->id;
    showBanner(l10n("codepane.orphaned"), d, {{l10n("editor.saveAs"), [this, id] {
                                                   if (CodeDocument* doc = this->doc(id)) saveAsPanel(*doc);
                                               }}});
}

// --- Drafts

void CodeEditorPaneView::scheduleBackup() {
    QPointer<CodeEditorPaneView> weak(this);
    auto fire = [weak] {
        if (weak) weak->writeBackupDrafts();
    };
    if (startBackupTimer) return startBackupTimer(backupDelayMs, fire);
    if (!backupTimer_) {
        // Fires in nested loops too (an open menu, a resize).
        backupTimer_ = new QTimer(this);
        backupTimer_->setSingleShot(true);
        backupTimer_->setInterval(backupDelayMs);
        connect(backupTimer_, &QTimer::timeout, this, [this] { writeBackupDrafts(); });
    }
    // Starting a running timer restarts it, so only a pause triggers the write: calls at 0, 400
    // and 900 ms give one backup at about 1900 ms.
    backupTimer_->start();
}

// The id is made once and kept, so repeated saves write under the same draft. The assigned flag is
// only ever set to true, never cleared, which lets one flag collect the result of a whole loop.
void CodeEditorPaneView::saveDraft(CodeDocument& d, const std::string& reason, bool* assigned) {
    if (!d.draftID) {
        d.draftID = newID();
        if (assigned) *assigned = true;
    }
    MarkdownDrafts::save(*d.draftID, d.document->content(), d.intendedPath, reason);
}

void CodeEditorPaneView::writeBackupDrafts() {
    bool assigned = false;
    for (auto& d : openDocs_)
        if (d->hasUnsavedChanges() && !d->discardOnClose) saveDraft(*d, "hotexit", &assigned);
    // Announced once after the loop, and only if some document got its first draft id; rewriting
    // existing drafts changes no state held here.
    if (assigned) stateChanged();
}

void CodeEditorPaneView::flush() {
    // The drafts are written right below, so a backup still waiting on the timer has nothing to
    // add.
    if (backupTimer_) backupTimer_->stop();
    for (auto& d : openDocs_) {
        // Text the user chose to give up must not come back, so its draft is deleted even though
        // the document still counts as edited.
        if (d->discardOnClose)
            removeDraft(*d);
        else if (d->hasUnsavedChanges())
            saveDraft(*d, "hotexit");
    }
}

void CodeEditorPaneView::emergencyDraft(CodeDocument& d) { saveDraft(d, "emergency"); }

// --- Prompts

CloseDecision CodeEditorPaneView::runCloseSavePrompt() {
    // The flip view is asked first. After that the documents are asked in tab order, and the first
    // cancel ends the round without asking the rest.
    if (!confirmMarkdownFlipClose()) return CloseDecision::cancel;
    for (auto& d : openDocs_)
        if (d->hasUnsavedChanges() && !d->discardOnClose && promptSave(*d) == CloseDecision::cancel)
            return CloseDecision::cancel;
    return CloseDecision::proceed;
}

bool CodeEditorPaneView::confirmMarkdownFlipClose() {
    // True means the close may go on. The flip view is touched only while it is showing, and its
    // prompt runs only if it has unsaved changes.
    return !(markdownFlipShowing_ && markdownFlipView_->hasUnsavedChanges()) ||
           markdownFlipView_->runFlipCloseSavePrompt();
}

std::vector<panes::ClosingDocument> CodeEditorPaneView::closingDocuments() {
    std::vector<panes::ClosingDocument> out;
    for (const auto& d : openDocs_) {
        // An orphaned document is listed even without edits, because its text may no longer exist
        // on disk.
        if (d->isImage || d->discardOnClose || !(d->orphaned || d->hasUnsavedChanges())) continue;
        // The document is found again by id: the close's questions run
        // modally, and a tab may have gone meanwhile.
        auto find = [view = QPointer<CodeEditorPaneView>(this), id = d->id]() -> CodeDocument* {
            if (!view) return nullptr;
            for (const auto& doc : view->openDocs_)
                if (doc->id == id) return doc.get();
            return nullptr;
        };
        out.push_back({.name = d->fileName(),
                       .save = [this, find]() -> std::optional<std::string> {
                           CodeDocument* doc = find();
                           // A document that has gone counts as having nothing to save, so it does
                           // not hold up the close. The captured this is used only after find has
                           // returned a document, which proves the view is still alive.
                           return doc ? saveForClose(*doc) : std::nullopt;
                       },
                       .discard =
                           [find] {
                               if (CodeDocument* doc = find()) doc->discardOnClose = true;
                           }});
    }
    return out;
}

// Answers are 0 save, 1 don't save and 2 cancel; any other number from the hook also cancels.
// Declining only marks the document, and that mark keeps later prompts and drafts away from it.
CloseDecision CodeEditorPaneView::promptSave(CodeDocument& d) {
    const QString message = QString::fromStdString(L10n::shared().format("editor.closeConfirmTitle", {d.fileName()}));
    const QString informative = l10n("editor.closeConfirmMsg");
    int answer = 2;
    if (alert) {
        answer = alert(message, informative);
    } else {
        QMessageBox box(window());
        // The message contains a file name, which as rich text could be read as markup; plain text
        // shows it literally.
        box.setTextFormat(Qt::PlainText);
        box.setIcon(QMessageBox::Warning);
        box.setText(message);
        setPlainInformativeText(box, informative);
        QPushButton* save = box.addButton(l10n("editor.save"), QMessageBox::AcceptRole);
        QPushButton* dontSave = box.addButton(l10n("editor.dontSave"), QMessageBox::DestructiveRole);
        QPushButton* cancel = box.addButton(l10n("common.cancel"), QMessageBox::RejectRole);
        box.setDefaultButton(save);
        box.setEscapeButton(cancel);
        box.exec();
        answer = box.clickedButton() == save ? 0 : box.clickedButton() == dontSave ? 1 : 2;
    }
    if (answer == 1) {
        d.discardOnClose = true;
        return CloseDecision::proceed;
    }
    if (answer != 0) return CloseDecision::cancel;
    // saveForClose returns a reason when it fails, so a value here means cancel: a failed save or
    // a dismissed file dialog keeps the document open.
    return saveForClose(d) ? CloseDecision::cancel : CloseDecision::proceed;
}

std::optional<std::string> CodeEditorPaneView::saveForClose(CodeDocument& d) {
    // Picks the text to report: the conflict wording first, then the outcome's own message, then
    // the name of its kind when there is no message.
    auto why = [](const SaveOutcome& outcome) {
        if (outcome.kind == SaveOutcome::Kind::conflict) return L10n::shared().string("editor.externalChanged");
        return outcome.message.empty() ? std::string(saveOutcomeName(outcome.kind)) : outcome.message;
    };
    if (d.document->path() && !d.orphaned) {
        const SaveOutcome outcome = d.document->saveNow();
        // A noop passes as well as saved, since there was nothing left to write. The Save As
        // branch below accepts only saved.
        if (outcome.kind != SaveOutcome::Kind::saved && outcome.kind != SaveOutcome::Kind::noop) return why(outcome);
    } else {
        std::optional<std::string> path;
        if (savePanel) {
            path = savePanel(d.intendedPath);
        } else {
            const QString chosen =
                QFileDialog::getSaveFileName(window(), QString(), QString::fromStdString(d.intendedPath));
            if (!chosen.isEmpty()) path = chosen.toStdString();
        }
        // Dismissing the file choice is reported as a failure, so the close does not carry on
        // without the text stored.
        if (!path) return L10n::shared().string("alert.close.noFile");
        const SaveOutcome outcome = d.document->saveAs(*path);
        if (outcome.kind != SaveOutcome::Kind::saved) return why(outcome);
    }
    // Reached only when a save went through, so every early return above leaves the draft in
    // place.
    removeDraft(d);
    return std::nullopt;
}

}  // namespace tarnwick
