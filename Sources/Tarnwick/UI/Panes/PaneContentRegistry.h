#pragma once
// The pane kinds, each behind a `PaneBody` (PaneBody.h): the one place
// that knows every kind. Main thread only.

#include <memory>

#include "Tarnwick/Core/Panes/SavedLayout.h"
#include "Tarnwick/UI/Panes/PaneBody.h"
#include "Tarnwick/UI/Panes/PaneContent.h"

namespace tarnwick {

class Pane;

class PaneContentRegistry {
public:
    PaneContentRegistry() = delete;
    // The body of a pane of `content` built from a saved leaf (a new pane
    // passes a leaf holding what it opens); nothing for a kind this build
    // has no body for, or one made with its pane.
    static std::unique_ptr<PaneBody> make(PaneContent content, const panes::SavedLayout::Pane& leaf);
    // A new pane's body where its kind has one from the start: a terminal's,
    // which builds its view into `pane`'s card; none for the other kinds.
    static std::unique_ptr<PaneBody> makeWithPane(PaneContent content, Pane& pane);
};

}  // namespace tarnwick
