#pragma once
// The pane kinds, each behind a `PaneBody` (PaneBody.h): the one place
// that knows every kind. Main thread only.

#include <memory>

#include "Tarnwick/Core/Panes/SavedLayout.h"
#include "Tarnwick/UI/Panes/PaneBody.h"
#include "Tarnwick/UI/Panes/PaneContent.h"

namespace tarnwick {

class Pane;
class TerminalPaneBody;

class PaneContentRegistry {
public:
    PaneContentRegistry() = delete;
    // The body of a pane of `content` built from a saved leaf (a new pane
    // passes a leaf holding what it opens); nothing for a kind this build
    // has no body for.
    static std::unique_ptr<PaneBody> make(PaneContent content, const panes::SavedLayout::Pane& leaf);
    // The terminal's body, made with every pane: a terminal pane's own, the
    // holder of a hidden view in the others.
    static std::unique_ptr<TerminalPaneBody> makeTerminal(Pane& pane);
};

}  // namespace tarnwick
