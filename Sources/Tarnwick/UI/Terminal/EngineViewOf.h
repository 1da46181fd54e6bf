#pragma once
// The engine's view under an application terminal view, for callers that
// need only it (its widget, grid or connection) and not the assisted view.

namespace ansiloom::view {
class LocalProcessTerminalView;
}

namespace tarnwick {

class SuggestingTerminalView;

// Null for null.
ansiloom::view::LocalProcessTerminalView* engineView(SuggestingTerminalView* view);
const ansiloom::view::LocalProcessTerminalView* engineView(const SuggestingTerminalView* view);

}  // namespace tarnwick
