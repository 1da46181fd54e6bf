#include "Tarnwick/UI/Panes/PaneOpeningActions.h"

#include <QFileDialog>
#include <QUrl>

#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/Core/Settings/AppSettings.h"
#include "Tarnwick/Core/Strings/L10n.h"
#include "Tarnwick/UI/Panes/Pane.h"
#include "Tarnwick/UI/Panes/SidePaneOpeners.h"
#include "Tarnwick/UI/Splits/Session.h"
#include "Tarnwick/UI/Window/TerminalWindowController.h"

namespace tarnwick {

namespace {

std::optional<std::string> askForFolder(QWidget* parent, const std::string& start) {
    QFileDialog dialog(parent);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setLabelText(QFileDialog::Accept, L10n::shared().text("codepane.openPrompt"));
    if (!start.empty()) dialog.setDirectory(QString::fromStdString(start));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().front().toStdString();
}

Pane* focusedPaneOf(const TerminalWindowController& window) {
    auto* tab = window.activeSession();
    return tab ? tab->focusedPane() : nullptr;
}

}  // namespace

FolderChooser& codeEditorFolderChooser() {
    static FolderChooser chooser = askForFolder;
    return chooser;
}

void TerminalWindowController::openMarkdownPaneAction() {
    if (!AppSettings::builtinMarkdown()) return;
    if (Pane* from = focusedPaneOf(*this)) openMarkdownPane(*from, std::nullopt);
}

void TerminalWindowController::openMarkdownFromMenu(const QUrl& url) {
    if (!url.isValid() || url.isEmpty()) return;
    if (Pane* from = focusedPaneOf(*this)) openMarkdownPane(*from, url.path().toStdString());
}

void TerminalWindowController::openCodeEditorPaneAction() {
    QPointer<Pane> from = focusedPaneOf(*this);
    if (!from) return;
    const auto roots = fileReferenceRoots(*from);
    const auto chosen = codeEditorFolderChooser()(window(), roots.empty() ? std::string() : roots.front());
    if (!chosen || !from) {
        TWDebugLog::log("codepane: action cancelled");
        return;
    }
    openCodeEditorPane(*from, *chosen);
}

}  // namespace tarnwick
