/*
 * Turns the updater's state changes into message boxes, at most one kept at a time. checkNow
 * connects the shared prompt to the shared updater and starts the check; from then on each change
 * signal runs changed, which reads the state and builds a box for an outcome. The Download button
 * hands control back to the updater, whose later signals bring the next box.
 */
#include "Tarnwick/UI/Desktop/UpdatePrompt.h"

#include <QMessageBox>
#include <QPushButton>

#include "Tarnwick/Core/Strings/L10n.h"
#include "Tarnwick/Core/Update/UpdaterController.h"
#include "Tarnwick/UI/Controls/PlainLabel.h"

namespace tarnwick {

// Created on first use and never deleted, so its connections do not depend on the order of static
// destruction.
UpdatePrompt& UpdatePrompt::shared() {
    static auto* prompt = new UpdatePrompt();
    return *prompt;
}

void UpdatePrompt::follow(UpdaterController& updater) {
    // Following the same updater again adds no second connection, which would run changed twice
    // for one signal. A different one replaces the old.
    if (updater_ != &updater) {
        if (updater_) disconnect(updater_, nullptr, this, nullptr);
        updater_ = &updater;
        connect(&updater, &UpdaterController::changed, this, &UpdatePrompt::changed);
    }
}

void UpdatePrompt::checkNow() {
    UpdaterController& updater = UpdaterController::shared();
    if (!updater.isConfigured()) return;
    // Connected before the check starts, so an outcome signalled during the call is still shown.
    shared().follow(updater);
    updater.checkForUpdates();
}

void UpdatePrompt::changed() {
    if (!updater_) return;
    using State = UpdaterController::State;
    const State state = updater_->state();
    // These states have no outcome to tell; a box already open stays as it is.
    if (state == State::checking || state == State::downloading || state == State::idle) return;
    // The older box gives way to the new outcome. It deletes itself on close, which also clears
    // the weak pointer.
    if (box_) box_->close();
    auto* box = new QMessageBox;
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowTitle(QStringLiteral("tarnwick"));
    const L10n& l10n = L10n::shared();
    const QString detail = QString::fromStdString(updater_->detail());
    switch (state) {
        case State::available: {
            box->setText(QString::fromStdString(l10n.format("update.available", {*updater_->version()})));
            setPlainInformativeText(*box, detail);
            QPushButton* download = box->addButton(l10n.text("update.download"), QMessageBox::AcceptRole);
            box->addButton(l10n.text("common.cancel"), QMessageBox::RejectRole);
            // Captured weakly, so a click does nothing if the updater is gone by then.
            QPointer<UpdaterController> updater = updater_;
            connect(download, &QPushButton::clicked, this, [updater] {
                if (updater) updater->download();
            });
            break;
        }
        case State::upToDate: box->setText(l10n.text("update.upToDate")); break;
        case State::downloaded:
            box->setText(l10n.text("update.downloaded"));
            setPlainInformativeText(*box, QString::fromStdString(l10n.format("update.install", {updater_->detail()})));
            break;
        // Takes the states not handled above: failed has its own title, the others read as
        // refused.
        default:
            box->setIcon(QMessageBox::Warning);
            box->setText(l10n.text(state == State::failed ? "update.failed" : "update.refused"));
            // The reason in the user's words; the English detail is in the log.
            setPlainInformativeText(*box, updater_->reasonKey().empty() ? detail : l10n.text(updater_->reasonKey()));
            break;
    }
    box_ = box;
    // Does not wait for an answer: show returns at once and clicks arrive as signals.
    box->show();
}

}  // namespace tarnwick
