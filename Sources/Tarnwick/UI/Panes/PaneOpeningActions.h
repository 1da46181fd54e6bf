#pragma once
// The folder chooser of the Shell menu's code editor pane action (a slot of
// the window controller). Main thread.

#include <functional>
#include <optional>
#include <string>

class QWidget;

namespace tarnwick {

// Asks for a folder, starting in `start` (empty: the dialog's own choice);
// none when cancelled. Tests replace it; the default is a modal folder dialog.
using FolderChooser = std::function<std::optional<std::string>(QWidget* parent, const std::string& start)>;
FolderChooser& codeEditorFolderChooser();

}  // namespace tarnwick
