#include "Tarnwick/UI/Window/CloseQuestions.h"

#include <QCheckBox>
#include <QMessageBox>
#include <QPushButton>

#include "Tarnwick/Core/AgentCLI/AgentCLIModalGuard.h"
#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/Core/Strings/L10n.h"
#include "Tarnwick/UI/Controls/PlainLabel.h"
#include "Tarnwick/UI/Panes/Pane.h"
#include "Tarnwick/UI/Panes/PaneContentRegistry.h"
#include "Tarnwick/UI/Panes/Terminal/TerminalCodeFlip.h"
#include "Tarnwick/UI/WebPanes/CodeEditor.h"

namespace tarnwick {

// Appends to `out` and never clears it. After a false return `out` may already hold documents of
// earlier panes, so the caller has to drop it.
bool gatherClosingDocuments(const std::vector<std::shared_ptr<Pane>>& panes, std::vector<panes::ClosingDocument>& out) {
    for (const auto& p : panes) {
        if (!p) continue;
        if (p->body()) {
            // The body's own question comes before its list is read, so the list is taken after
            // the user has answered.
            if (!p->body()->confirmOwnQuestions()) return false;
            for (auto& doc : p->body()->unsavedDocuments()) out.push_back(std::move(doc));
        }
        // A terminal's code flip, shown or not, holds documents too.
        if (CodeEditor* flip = TerminalCodeFlip::editorOf(*p)) {
            if (!flip->confirmMarkdownFlipClose()) return false;
            for (auto& doc : flip->closingDocuments()) out.push_back(std::move(doc));
        }
    }
    return true;
}

// A test seam: the dialogs a test answers in place of the real ones.
std::optional<panes::CloseDialogs>& closeDialogsStandIn() {
    // Handed out by reference, so a test can set it and reset it; while it is empty the real
    // dialogs are used.
    static std::optional<panes::CloseDialogs> standIn;
    return standIn;
}

panes::CloseDialogs closeDialogs(QWidget* parent, const std::string& what) {
    if (closeDialogsStandIn()) return *closeDialogsStandIn();
    // Takes the parent by value, since the callbacks run after closeDialogs has returned.
    auto box = [parent](QMessageBox& b) {
        // Passing the flags back in keeps the box a dialog window: setParent with the parent alone
        // clears the window flags and would embed the box as a child widget.
        b.setParent(parent, b.windowFlags());
        // Without a parent there is no window to be modal to, so the box blocks the whole
        // application.
        b.setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
        b.setIcon(QMessageBox::Warning);
        b.setWindowTitle(QStringLiteral("tarnwick"));
    };
    const L10n& l10n = L10n::shared();
    // `what` and `box` are copied into the callbacks, so the returned set may outlive the
    // arguments; the strings are held by reference to the shared object.
    return {
        .askSave =
            [box, &l10n](const panes::SaveQuestion& q) {
                QMessageBox b;
                // Set before the text, so that markup in a document's name is shown as typed and
                // not rendered.
                b.setTextFormat(Qt::PlainText);
                box(b);
                b.setText(QString::fromStdString(l10n.format("alert.close.unsaved.title", {q.document})));
                setPlainInformativeText(b, l10n.text("alert.close.unsaved.body"));
                QPushButton* save = b.addButton(l10n.text("editor.save"), QMessageBox::AcceptRole);
                QPushButton* dontSave = b.addButton(l10n.text("editor.dontSave"), QMessageBox::DestructiveRole);
                QPushButton* cancel = b.addButton(l10n.text("common.cancel"), QMessageBox::RejectRole);
                b.setDefaultButton(save);
                b.setEscapeButton(cancel);
                QCheckBox* all = nullptr;
                // `remaining` counts the document being asked about: with 3 left the checkbox
                // speaks of 2 more, and for the last one there is no checkbox and `all` stays
                // null.
                if (q.remaining > 1) {
                    all = new QCheckBox(QString::fromStdString(
                        l10n.format("alert.close.unsaved.all", {std::to_string(q.remaining - 1)})));
                    b.setCheckBox(all);
                }
                TWDebugLog::log("app: close asks about " + q.document + " of " + std::to_string(q.remaining));
                // Must be a named object: it lasts until the callback returns and so spans exec(),
                // while an unnamed one would be gone before the box opens.
                const AgentCLIModalGuard::Presenting presenting;
                b.exec();
                // Read while the box still exists, since the box owns the checkbox and its
                // buttons. The checkbox widens save and don't save; cancel ignores it.
                const bool forAll = all && all->isChecked();
                if (b.clickedButton() == save) return forAll ? panes::CloseAnswer::saveAll : panes::CloseAnswer::save;
                if (b.clickedButton() == dontSave)
                    return forAll ? panes::CloseAnswer::dontSaveAll : panes::CloseAnswer::dontSave;
                return panes::CloseAnswer::cancel;
            },
        .saveFailed =
            [box, &l10n](const std::string& document, const std::string& why) {
                TWDebugLog::log("app: close kept " + document + ", save failed: " + why);
                QMessageBox b;
                b.setTextFormat(Qt::PlainText);
                box(b);
                b.setText(QString::fromStdString(l10n.format("alert.close.saveFailed", {document, why})));
                b.addButton(l10n.text("common.ok"), QMessageBox::AcceptRole);
                const AgentCLIModalGuard::Presenting presenting;
                b.exec();
            },
        .askBusy =
            [box, &l10n, what](const std::string& names) {
                QMessageBox b;
                b.setTextFormat(Qt::PlainText);
                box(b);
                b.setText(QString::fromStdString(l10n.format("alert.close.title", {what})));
                setPlainInformativeText(b, QString::fromStdString(l10n.format("alert.close.body", {names})));
                QPushButton* closeButton = b.addButton(l10n.text("common.close"), QMessageBox::AcceptRole);
                QPushButton* cancel = b.addButton(l10n.text("common.cancel"), QMessageBox::RejectRole);
                // Return closes and Escape cancels.
                b.setDefaultButton(closeButton);
                b.setEscapeButton(cancel);
                TWDebugLog::log("app: confirmClose " + what + " busy=[" + names + "]");
                const AgentCLIModalGuard::Presenting presenting;
                b.exec();
                // Only the close button counts as consent; any other way out of the box is a no.
                const bool go = b.clickedButton() == closeButton;
                TWDebugLog::log(std::string("app: confirmClose answered ") + (go ? "close" : "cancel"));
                return go;
            },
    };
}

}  // namespace tarnwick
