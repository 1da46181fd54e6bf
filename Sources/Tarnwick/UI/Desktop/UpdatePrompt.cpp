#include "Tarnwick/UI/Desktop/UpdatePrompt.h"

#include <QMessageBox>
#include <QPushButton>

#include "Tarnwick/Core/Update/UpdaterController.h"

namespace tarnwick {

UpdatePrompt& UpdatePrompt::shared() {
    static auto* prompt = new UpdatePrompt();
    return *prompt;
}

void UpdatePrompt::follow(UpdaterController& updater) {
    if (updater_ != &updater) {
        if (updater_) disconnect(updater_, nullptr, this, nullptr);
        updater_ = &updater;
        connect(&updater, &UpdaterController::changed, this, &UpdatePrompt::changed);
    }
}

void UpdatePrompt::checkNow() {
    UpdaterController& updater = UpdaterController::shared();
    if (!updater.isConfigured()) return;
    shared().follow(updater);
    updater.checkForUpdates();
}

void UpdatePrompt::changed() {
    if (!updater_) return;
    using State = UpdaterController::State;
    const State state = updater_->state();
    if (state == State::checking || state == State::downloading || state == State::idle) return;
    if (box_) box_->close();
    auto* box = new QMessageBox;
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowTitle(QStringLiteral("tarnwick"));
    const QString detail = QString::fromStdString(updater_->detail());
    switch (state) {
        case State::available: {
            box->setText(QStringLiteral("tarnwick %1 is available.").arg(QString::fromStdString(*updater_->version())));
            box->setInformativeText(detail);
            QPushButton* download = box->addButton(QStringLiteral("Download"), QMessageBox::AcceptRole);
            box->addButton(QMessageBox::Cancel);
            QPointer<UpdaterController> updater = updater_;
            connect(download, &QPushButton::clicked, this, [updater] {
                if (updater) updater->download();
            });
            break;
        }
        case State::upToDate: box->setText(QStringLiteral("tarnwick is up to date.")); break;
        case State::downloaded:
            box->setText(QStringLiteral("The update was downloaded and checked."));
            box->setInformativeText(QStringLiteral("Install %1 with your system's package tools.").arg(detail));
            break;
        default:
            box->setIcon(QMessageBox::Warning);
            box->setText(QStringLiteral("The update was refused."));
            if (state == State::failed) box->setText(QStringLiteral("The update check failed."));
            box->setInformativeText(detail);
            break;
    }
    box_ = box;
    box->show();
}

}  // namespace tarnwick
