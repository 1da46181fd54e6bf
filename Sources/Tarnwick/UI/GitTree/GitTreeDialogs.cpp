/*
 * Builds the message boxes shown before destructive git actions and after failed operations. One
 * helper fills in the icon, title and plain text, a second adds the button pair and the finish
 * handler, and the public functions supply the strings. The box is opened and returned at once, so
 * the answer arrives later through the callbacks.
 */
#include "Tarnwick/UI/GitTree/GitTreeDialogs.h"

#include <memory>

#include <QMessageBox>
#include <QPushButton>

#include "Tarnwick/Core/Strings/L10n.h"
#include "Tarnwick/UI/Controls/PlainLabel.h"
#include "Tarnwick/UI/GitTree/GitTreeTexts.h"

namespace tarnwick::gitcanvas {

namespace {

QMessageBox* box(QWidget* parent, QMessageBox::Icon icon, const std::string& title, const std::string& message) {
    auto* b = new QMessageBox(parent);
    // The repository's texts are data.
    b->setTextFormat(Qt::PlainText);
    // Closing the box deletes it, so a caller that keeps the returned pointer needs a guarded one
    // such as QPointer.
    b->setAttribute(Qt::WA_DeleteOnClose);
    b->setIcon(icon);
    b->setWindowTitle(q(title));
    b->setText(q(title));
    setPlainInformativeText(*b, q(message));
    return b;
}

QMessageBox* confirm(QWidget* parent, const std::string& title, const std::string& message,
                     const std::string& destructive, std::function<void()> onConfirm, std::function<void()> onClose) {
    QMessageBox* b = box(parent, QMessageBox::Warning, title, message);
    QPushButton* act = b->addButton(q(destructive), QMessageBox::DestructiveRole);
    QPushButton* cancel = b->addButton(q(L10n::shared().string("common.cancel")), QMessageBox::RejectRole);
    // Enter and Escape both land on cancel, so neither key starts the destructive action by
    // default.
    b->setDefaultButton(cancel);
    b->setEscapeButton(cancel);
    // The flag is shared because the lambda's captures are const; a second finished signal returns
    // before either callback.
    auto closed = std::make_shared<bool>(false);
    QObject::connect(b, &QMessageBox::finished, b, [b, act, closed, onConfirm, onClose](int) {
        if (*closed) return;
        *closed = true;
        // Compares the button itself, as the result code is opaque for custom buttons. Escape
        // counts as cancel, so then only onClose runs.
        if (b->clickedButton() == act && onConfirm) onConfirm();
        if (onClose) onClose();
    });
    b->open();
    return b;
}

}  // namespace

QMessageBox* confirmReset(QWidget* parent, const std::string& shortSha, std::function<void()> onConfirm,
                          std::function<void()> onClose) {
    const L10n& l = L10n::shared();
    return confirm(parent, l.format("git.revertConfirmTitle", {shortSha}), l.string("git.revertConfirmMsg"),
                   l.string("git.revert"), std::move(onConfirm), std::move(onClose));
}

QMessageBox* confirmRestore(QWidget* parent, std::function<void()> onConfirm, std::function<void()> onClose) {
    const L10n& l = L10n::shared();
    return confirm(parent, l.string("git.checkpointRestore"), l.string("git.checkpointConfirmMsg"),
                   l.string("git.checkpointRestore"), std::move(onConfirm), std::move(onClose));
}

QMessageBox* failureAlert(QWidget* parent, const std::string& text, std::function<void()> onClose) {
    QMessageBox* b = box(parent, QMessageBox::Warning, L10n::shared().string("git.opFailed"), text);
    b->addButton(q(L10n::shared().string("common.ok")), QMessageBox::RejectRole);
    auto closed = std::make_shared<bool>(false);
    QObject::connect(b, &QMessageBox::finished, b, [closed, onClose](int) {
        if (*closed) return;
        *closed = true;
        if (onClose) onClose();
    });
    b->open();
    return b;
}

}  // namespace tarnwick::gitcanvas
