#pragma once
// The markdown pane kind: a MarkdownPaneView as a pane's body, opened for a
// file or a draft, saved as the leaf's "markdown", "markdownPath" and
// "markdownDraft", and limited to eight over all windows.

#include <memory>
#include <optional>
#include <string>

#include "Tarnwick/UI/Panes/PaneBody.h"

namespace tarnwick {

class Pane;
class MarkdownPaneView;

std::unique_ptr<PaneBody> makeMarkdownPaneBody(const panes::SavedLayout::Pane& leaf);
// The pane's markdown view, when it is a markdown pane.
MarkdownPaneView* markdownViewOf(const Pane& pane);

}  // namespace tarnwick
