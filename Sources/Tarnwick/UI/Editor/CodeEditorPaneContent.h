#pragma once
// The code editor pane kind: its body over a CodeEditorPaneView, the opener
// beside a pane, and the restore of "codeRoot", "codeOpen", "codeActivePath"
// and "codeDrafts". Main thread.

#include <memory>

#include "Tarnwick/UI/Panes/PaneBody.h"

namespace tarnwick {

class CodeEditorPaneView;

// The body of a code pane from its saved leaf; nothing when its folder is gone.
std::unique_ptr<PaneBody> makeCodeEditorPaneBody(const panes::SavedLayout::Pane& leaf);

// The editor a code pane's body shows; none for a body of another kind.
CodeEditorPaneView* codeEditorViewOf(PaneBody* body);

}  // namespace tarnwick
