/*
 * Turns the content kind of a saved pane into the body that shows it, passing the saved leaf to
 * that kind's maker; a kind with no maker gives null.
 */
#include "Tarnwick/UI/PaneContentRegistry.h"

#include "Tarnwick/UI/BrowserPaneContent.h"
#include "Tarnwick/UI/CodeEditorPaneContent.h"
#include "Tarnwick/UI/Markdown/MarkdownPaneContent.h"

namespace tarnwick {

std::unique_ptr<PaneBody> PaneContentRegistry::make(TerminalWindowController::Pane::Content content,
                                                    const panes::SavedLayout::Pane& leaf) {
    using Content = TerminalWindowController::Pane::Content;
    switch (content) {
        case Content::markdown: return makeMarkdownPaneBody(leaf);
        case Content::codeEditor: return makeCodeEditorPaneBody(leaf);
        case Content::browser: return makeBrowserPaneBody(leaf);
        // Listed by name instead of under `default`, so compiler warnings can point out a new
        // kind.
        case Content::terminal:
        case Content::agentTree:
        case Content::gitTree: break;
    }
    return nullptr;
}

}  // namespace tarnwick
