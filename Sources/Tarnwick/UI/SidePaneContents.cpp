#include "Tarnwick/UI/SidePaneContents.h"

#include <utility>

#include "Tarnwick/UI/CodeEditorPaneContent.h"

namespace tarnwick::sidepanes {

namespace {

// One entry per kind that has a pane of its own.
const std::pair<Pane::Content, Restore> restorers[] = {
    {Pane::Content::codeEditor, &restoreCodeEditor},
};

}  // namespace

bool restore(Pane& pane, const panes::SavedLayout::Pane& leaf) {
    for (const auto& [content, run] : restorers)
        if (content == pane.content) return run(pane, leaf);
    return false;
}

}  // namespace tarnwick::sidepanes
