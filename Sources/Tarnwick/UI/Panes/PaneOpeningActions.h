#pragma once
// The Shell menu's markdown and code editor pane actions (slots of the
// window controller, reached by name from the menu). Main thread.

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
