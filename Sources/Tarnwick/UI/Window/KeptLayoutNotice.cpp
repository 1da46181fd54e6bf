/*
 * Opens a message box that tells the user where an unreadable layout is kept, then writes the same
 * place to the debug log without waiting for the box to be closed.
 */
#include "Tarnwick/UI/Window/KeptLayoutNotice.h"

#include <QMessageBox>
#include <QPushButton>

#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/Core/Strings/L10n.h"
#include "Tarnwick/UI/Controls/PlainLabel.h"

namespace tarnwick {

void showKeptLayoutNotice(QWidget* window, const std::string& settingsFile, const std::string& key) {
    const L10n& l10n = L10n::shared();
    auto* box = new QMessageBox(window);
    box->setTextFormat(Qt::PlainText);
    // open() returns at once, so nothing here could delete the box afterwards. It frees itself on
    // closing, which matters most with a null window, where no parent would free it.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(QMessageBox::Information);
    box->setWindowTitle(QStringLiteral("tarnwick"));
    box->setText(l10n.text("alert.keptLayout.title"));
    setPlainInformativeText(*box, QString::fromStdString(l10n.format("alert.keptLayout.body", {settingsFile, key})));
    box->setDefaultButton(box->addButton(l10n.text("common.ok"), QMessageBox::AcceptRole));
    // Over its window only, and open() rather than exec(): the launch and
    // the other windows go on.
    box->setWindowModality(window ? Qt::WindowModal : Qt::NonModal);
    box->open();
    TWDebugLog::log("tabs: told the user the unreadable layout is kept in " + settingsFile + " [" + key + "]");
}

}  // namespace tarnwick
