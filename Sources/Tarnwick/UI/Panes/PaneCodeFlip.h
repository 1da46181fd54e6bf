#pragma once
// The code flip's part of a terminal pane's saved leaf: the flip editor's
// folder, files and drafts when it is shown or holds drafts, and its
// rebuild on the next turn of a restore. Main thread.

#include "Tarnwick/Core/Panes/SavedLayout.h"
#include "Tarnwick/UI/Panes/Pane.h"
#include "Tarnwick/UI/Splits/Session.h"
#include "Tarnwick/UI/Splits/TabHost.h"

namespace tarnwick {

// The pane is closing: its flip editor closes with it.
void shutdownFlipEditor(Pane& pane);

// The hot-exit drafts of the pane's documents, its body's and its flip
// editor's (shown or not), so a layout saved next names them.
void flushPaneDrafts(Pane& pane);

void saveCodeFlip(const Pane& pane, panes::SavedLayout::Pane& leaf);
void scheduleCodeFlipRestore(Pane& pane, const panes::SavedLayout::Pane& leaf);

}  // namespace tarnwick
