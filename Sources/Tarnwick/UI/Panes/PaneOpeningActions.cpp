/*
 * Keeps the folder chooser in one replaceable function object, which starts out as a modal Qt
 * dialog that returns the chosen path or none.
 */
#include "Tarnwick/UI/Panes/PaneOpeningActions.h"

#include <QFileDialog>

#include "Tarnwick/Core/Strings/L10n.h"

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

}  // namespace

FolderChooser& codeEditorFolderChooser() {
    // Built on the first call and returned by reference, so an assignment by one caller holds for
    // all later ones.
    static FolderChooser chooser = askForFolder;
    return chooser;
}

}  // namespace tarnwick
