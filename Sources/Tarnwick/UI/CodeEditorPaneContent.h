#pragma once
// The code editor pane kind: its content object over a CodeEditorPaneView,
// the opener beside a pane, and the restore of "codeRoot", "codeOpen",
// "codeActivePath" and "codeDrafts". Main thread.

#include <memory>
#include <string>

#include "Tarnwick/UI/SidePaneContents.h"

namespace tarnwick {

class CodeEditorPaneView;

namespace sidepanes {

// At most this many code editor panes over all windows.
inline constexpr int maxCodeEditorPanes = 4;

// Puts a code editor over `root` (an existing folder) into the pane.
CodeEditorPaneView* installCodeEditor(Pane& pane, const std::string& root);
bool restoreCodeEditor(Pane& pane, const panes::SavedLayout::Pane& leaf);

}  // namespace sidepanes

}  // namespace tarnwick
