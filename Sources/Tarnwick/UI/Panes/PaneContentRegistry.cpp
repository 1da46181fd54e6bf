/*
 * Picks the body for a pane's kind: make hands a saved leaf to the side pane or web pane code,
 * while makeWithPane builds a terminal's body around its live Pane. Both return null for kinds
 * they do not build.
 */
#include "Tarnwick/UI/Panes/PaneContentRegistry.h"

#include "Tarnwick/UI/Panes/SidePaneContents.h"
#include "Tarnwick/UI/Panes/Terminal/TerminalPaneBody.h"
#include "Tarnwick/UI/WebPanes/WebPanes.h"

namespace tarnwick {

std::unique_ptr<PaneBody> PaneContentRegistry::make(PaneContent content, const panes::SavedLayout::Pane& leaf) {
    using Content = PaneContent;
    // With no default case, a compiler can warn when a new kind has no branch.
    switch (content) {
        case Content::markdown:
        case Content::codeEditor: return SidePaneContents::makeBody(content, leaf);
        case Content::browser: return WebPanes::get().makeBrowserPaneBody(leaf);
        // A terminal's body comes with its pane (makeWithPane); tree
        // panes are set up on their source (SidePaneOpeners.h).
        case Content::terminal:
        case Content::agentTree:
        case Content::gitTree: break;
    }
    return nullptr;
}

std::unique_ptr<PaneBody> PaneContentRegistry::makeWithPane(PaneContent content, Pane& pane) {
    if (content != PaneContent::terminal) return nullptr;
    return std::make_unique<TerminalPaneBody>(pane);
}

}  // namespace tarnwick
