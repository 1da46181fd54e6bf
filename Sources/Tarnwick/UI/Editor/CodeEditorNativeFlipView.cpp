/*
 * Shows one file in a rich markdown editor and keeps the widget's text, text_ and document_ in
 * step. Typing arrives through the text binding in edited(), which passes it to document_ and
 * queues a render; a change on disk travels the other way through reloadFromDisk(). Save results
 * come back in saveFinished(). When the first load fails no editor is built, so editor_ can be
 * null for the view's whole life. Search keeps its hits as cursors in matches_ with current_ as
 * the index, and highlight() repaints from those two.
 */
#include "Tarnwick/UI/Editor/CodeEditorNativeFlipView.h"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <QUuid>
#include <QVBoxLayout>

#include "Quillset/TextView/MarkdownEditorView.h"
#include "Quillset/TextView/NativeTextView.h"
#include "Tarnwick/Core/Editor/EditorFileClassification.h"
#include "Tarnwick/Core/Editor/MarkdownDrafts.h"
#include "Tarnwick/Core/Strings/L10n.h"
#include "Tarnwick/Core/Suggest/TWDebugLog.h"

namespace tarnwick {

CodeEditorNativeFlipView::CodeEditorNativeFlipView(const std::string& path, QWidget* parent) : QWidget(parent) {
    auto* fill = new QVBoxLayout(this);
    fill->setContentsMargins(0, 0, 0, 0);
    document_.preservesLineEndings = true;
    // A failed load leaves only a centred label. The callbacks stay unset and editor_ stays null,
    // so textView() returns null and render() does nothing.
    if (auto error = document_.load(path)) {
        const char* key = EditorFileClassification::loadErrorKey(error);
        loadError_ = new QLabel(L10n::shared().text(key ? key : "editor.unreadable"), this);
        loadError_->setAlignment(Qt::AlignCenter);
        fill->addWidget(loadError_);
        return;
    }
    text_ = QString::fromStdString(document_.content());
    QPointer<CodeEditorNativeFlipView> weak(this);
    document_.onSaveOutcome = [weak](const SaveOutcome& outcome) {
        if (weak) weak->saveFinished(outcome);
    };
    document_.onExternalChange = [weak] {
        if (weak) weak->reloadFromDisk();
    };
    quillset::NativeTextViewWrapper wrapper;
    // The binding holds no text of its own: reads return text_ and writes go to edited(). Code
    // that changes text_ must therefore call render() afterwards to make the editor read it again.
    wrapper.text = quillset::Binding<QString>([weak] { return weak ? weak->text_ : QString(); },
                                              [weak](const QString& v) {
                                                  if (weak) weak->edited(v);
                                              });
    wrapper.isWikiLinkActive = quillset::Binding<bool>::stored(false);
    wrapper.pendingInlineReplacement = quillset::Binding<std::optional<quillset::InlineReplacementRequest>>::stored({});
    wrapper.documentId = QString::fromStdString(path);
    editor_ = std::make_unique<quillset::MarkdownEditorView>(wrapper, this);
    fill->addWidget(editor_->scrollView());
}

// Runs in the destructor body, while the members that a late callback would touch still exist.
// After an explicit shutdown() this is a second call on the same document.
CodeEditorNativeFlipView::~CodeEditorNativeFlipView() { document_.shutdown(); }

QTextEdit* CodeEditorNativeFlipView::textView() const {
    if (!editor_) return nullptr;
    return editor_->textView();
}

QWidget* CodeEditorNativeFlipView::focusView() {
    if (QTextEdit* view = textView()) return view;
    return this;
}

void CodeEditorNativeFlipView::render() {
    if (!editor_ || shutDown_) return;
    quillset::NativeTextViewWrapper wrapper = editor_->wrapper();
    editor_->update(wrapper);
}

void CodeEditorNativeFlipView::edited(const QString& text) {
    text_ = text;
    // Owners are told only when the dirty state flips: the first keystroke in a clean file
    // notifies, the second does not.
    const bool before = document_.dirty();
    document_.noteContentChanged(text.toStdString());
    // The editor expects its host to render again after a write.
    QPointer<CodeEditorNativeFlipView> weak(this);
    // Queued on the event loop, so the editor is not updated from inside its own write to the
    // binding.
    QTimer::singleShot(0, this, [weak] {
        if (weak) weak->render();
    });
    if (document_.dirty() != before) notify();
}

void CodeEditorNativeFlipView::notify() {
    if (onStateChange) onStateChange();
}

void CodeEditorNativeFlipView::saveNowFromUser() {
    if (shutDown_ || !document_.path() || !document_.dirty()) return;
    document_.saveNow();
}

void CodeEditorNativeFlipView::saveFinished(const SaveOutcome& outcome) {
    if (outcome.kind == SaveOutcome::Kind::failed || outcome.kind == SaveOutcome::Kind::conflict) {
        // Nothing typed is lost when the file cannot take it.
        if (!emergencyDraftID_)
            emergencyDraftID_ = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
        MarkdownDrafts::save(*emergencyDraftID_, document_.content(), document_.path(), "emergency");
        TWDebugLog::log(std::string("native flip: save ") + saveOutcomeName(outcome.kind) + ", emergency draft kept");
    }
    notify();
}

void CodeEditorNativeFlipView::reloadFromDisk() {
    // Unsaved edits win over a change on disk; the reload is skipped while the document is dirty.
    if (shutDown_ || document_.dirty() || !document_.path()) return;
    const std::string path = *document_.path();
    // A failed reload returns before text_ is touched, so the editor goes on showing the earlier
    // text.
    if (document_.load(path)) return;
    text_ = QString::fromStdString(document_.content());
    render();
    notify();
}

void CodeEditorNativeFlipView::shutdown() {
    if (shutDown_) return;
    // Set first, so render(), saveNowFromUser() and reloadFromDisk() return early from here on,
    // and a repeated shutdown() does nothing.
    shutDown_ = true;
    findClear();
    document_.shutdown();
}

// Returns true when the view may close. Choosing not to save returns true with the document still
// dirty.
bool CodeEditorNativeFlipView::runFlipCloseSavePrompt() {
    if (!document_.dirty()) return true;
    int answer = 2;
    if (closePromptAnswer) {
        answer = closePromptAnswer();
    } else {
        QMessageBox box(window());
        box.setIcon(QMessageBox::Warning);
        const std::string name = document_.path() ? *document_.path() : std::string();
        box.setText(QString::fromStdString(L10n::shared().format("editor.closeConfirmTitle", {name})));
        box.setInformativeText(L10n::shared().text("editor.closeConfirmMsg"));
        QPushButton* save = box.addButton(L10n::shared().text("editor.save"), QMessageBox::AcceptRole);
        QPushButton* dontSave = box.addButton(L10n::shared().text("editor.dontSave"), QMessageBox::DestructiveRole);
        QPushButton* cancel = box.addButton(L10n::shared().text("common.cancel"), QMessageBox::RejectRole);
        box.setDefaultButton(save);
        box.setEscapeButton(cancel);
        box.exec();
        answer = box.clickedButton() == save ? 0 : box.clickedButton() == dontSave ? 1 : 2;
    }
    if (answer == 1) return true;
    if (answer != 0) return false;
    saveNowFromUser();
    // The save counts only if the document is clean once saveNow() has returned; otherwise the
    // close is refused.
    return !document_.dirty();
}

void CodeEditorNativeFlipView::findInDoc(const std::string& query, std::function<void(int count)> completion) {
    matches_.clear();
    current_ = -1;
    QTextEdit* view = textView();
    if (view && !query.empty()) {
        QTextDocument* doc = view->document();
        const QString needle = QString::fromStdString(query);
        QTextCursor at = doc->find(needle, 0);
        while (!at.isNull()) {
            matches_.push_back(at);
            // Searching from a cursor with a selection starts after that selection, so hits never
            // overlap: "aa" in "aaaa" gives two.
            at = doc->find(needle, at);
        }
        if (!matches_.empty()) current_ = 0;
    }
    highlight();
    if (completion) completion(static_cast<int>(matches_.size()));
}

void CodeEditorNativeFlipView::findStep(int step, std::function<void(int index, int count)> completion) {
    const int count = static_cast<int>(matches_.size());
    if (count > 0) {
        // Adding count before the second remainder keeps the index in range for negative steps.
        // With 3 matches, current_ 0 and step -1: -1 % 3 is -1, plus 3 is 2, the last match.
        current_ = ((current_ + step) % count + count) % count;
        highlight();
    }
    if (completion) completion(current_ < 0 ? 0 : current_, count);
}

void CodeEditorNativeFlipView::findClear() {
    matches_.clear();
    current_ = -1;
    highlight();
}

void CodeEditorNativeFlipView::highlight() {
    QTextEdit* view = textView();
    if (!view) return;
    QList<QTextEdit::ExtraSelection> marks;
    for (int i = 0; i < static_cast<int>(matches_.size()); ++i) {
        QTextEdit::ExtraSelection mark;
        mark.cursor = matches_[i];
        mark.format.setBackground(i == current_ ? QColor(255, 150, 50) : QColor(255, 230, 90, 150));
        marks.push_back(mark);
    }
    // This replaces the whole earlier set, so an empty list removes the marks. Extra selections
    // are only painted and do not alter the document.
    view->setExtraSelections(marks);
    if (current_ >= 0) {
        QTextCursor caret = view->textCursor();
        // Moves the user's real caret to the start of the match, with no selection, so that the
        // view can scroll to it.
        caret.setPosition(matches_[current_].selectionStart());
        view->setTextCursor(caret);
        view->ensureCursorVisible();
    }
}

}  // namespace tarnwick
