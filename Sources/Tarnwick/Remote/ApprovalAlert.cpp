// The question a new phone's registration puts to the user.
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTextDocument>

#include "Tarnwick/Core/Strings/L10n.h"
#include "Tarnwick/Remote/RemoteDeviceStore.h"

namespace tarnwick {

void showApprovalAlert(const remotekit::DeviceDescriptor& device, bool isReRegistration,
                       std::function<void(bool allowed)> answer) {
    L10n& l10n = L10n::shared();
    std::string body = l10n.format("remote.approval.body", {device.name, device.model});
    if (isReRegistration) body += "\n\n" + l10n.string("remote.approval.revokedWarning");

    QMessageBox box(QMessageBox::Warning, l10n.text("remote.approval.title"), l10n.text("remote.approval.title"));
    // The phone names itself: its name is shown as text, escaped.
    box.setTextFormat(Qt::PlainText);
    box.setInformativeText(Qt::convertFromPlainText(QString::fromStdString(body)));
    box.setWindowModality(Qt::ApplicationModal);
    QPushButton* allow = box.addButton(l10n.text("remote.approval.allow"), QMessageBox::AcceptRole);
    QPushButton* deny = box.addButton(l10n.text("remote.approval.deny"), QMessageBox::RejectRole);
    // Return must never approve a phone: no button is the default one.
    allow->setAutoDefault(false);
    deny->setAutoDefault(false);
    box.setDefaultButton(static_cast<QPushButton*>(nullptr));
    box.setEscapeButton(deny);
    box.exec();
    answer(box.clickedButton() == allow);
}

}  // namespace tarnwick
