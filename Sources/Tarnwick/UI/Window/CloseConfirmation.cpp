// Asking before panes go away (quitting closes every pane without a keeper)
// and the check of a host handed to ssh. Main thread.
#include <termios.h>
#include <unistd.h>

#include <QMessageBox>
#include <QPushButton>

#include "Tarnwick/Core/AgentCLI/AgentCLIModalGuard.h"
#include "Tarnwick/Core/Panes/SavedLayout.h"
#include "Tarnwick/Core/Settings/AppSettings.h"
#include "Tarnwick/Core/Strings/L10n.h"
#include "Tarnwick/Core/Suggest/CommandSafety.h"
#include "Tarnwick/Core/Suggest/TWDebugLog.h"
#include "Tarnwick/UI/Panes/Pane.h"
#include "Tarnwick/UI/Panes/PaneContentRegistry.h"
#include "Tarnwick/UI/Splits/Session.h"
#include "Tarnwick/UI/Window/TerminalWindowController.h"

namespace tarnwick {

using Pane = TerminalWindowController::Pane;

namespace {

// A program other than the shell holds the terminal's foreground. Facts that
// cannot be read count as idle: they never block a close.
bool runsForegroundProgram(const Pane& pane) {
    if (pane.content != Pane::Content::terminal || !pane.view()) return false;
    const auto& process = pane.view()->process();
    const int fd = process.childfd();
    const pid_t shell = process.shellPid();
    if (fd < 0 || shell <= 0) return false;
    const pid_t group = ::tcgetpgrp(fd);
    return group > 0 && group != shell;
}

}  // namespace

bool TerminalWindowController::confirmClose(const std::vector<std::shared_ptr<Pane>>& panes, const std::string& what,
                                            QWidget* parent) {
    // A pane holding a document asks its own question first.
    for (const auto& p : panes)
        if (p && p->body && p->body->hasUnsavedChanges() && !p->body->confirmClose()) return false;
    if (!AppSettings::confirmClose()) return true;
    std::string names;
    for (const auto& p : panes)
        if (p && runsForegroundProgram(*p)) names += (names.empty() ? "" : ", ") + p->displayTitle();
    if (names.empty()) return true;
    const L10n& l10n = L10n::shared();
    QMessageBox box(parent);
    box.setIcon(QMessageBox::Warning);
    box.setWindowTitle(QStringLiteral("tarnwick"));
    box.setText(QString::fromStdString(l10n.format("alert.close.title", {what})));
    box.setInformativeText(QString::fromStdString(l10n.format("alert.close.body", {names})));
    QPushButton* closeButton = box.addButton(l10n.text("common.close"), QMessageBox::AcceptRole);
    QPushButton* cancel = box.addButton(l10n.text("common.cancel"), QMessageBox::RejectRole);
    box.setDefaultButton(closeButton);
    box.setEscapeButton(cancel);
    TWDebugLog::log("app: confirmClose " + what + " busy=[" + names + "]");
    const AgentCLIModalGuard::Presenting presenting;
    box.exec();
    const bool go = box.clickedButton() == closeButton;
    TWDebugLog::log(std::string("app: confirmClose answered ") + (go ? "close" : "cancel"));
    return go;
}

bool TerminalWindowController::isSafeSSHDestination(const std::string& destination) {
    return CommandSafety::isSafeSSHDestination(destination);
}

}  // namespace tarnwick
