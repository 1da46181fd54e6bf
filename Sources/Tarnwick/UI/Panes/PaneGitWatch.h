#pragma once
// A terminal pane's place in the shared git watcher: once the pane knows
// its repository root it is registered under it, so a commit, checkout or
// branch switch made outside the pane refreshes its header. Main thread.

#include <optional>
#include <string>

#include "Tarnwick/UI/Splits/TabHost.h"

namespace tarnwick::panes {

// `root` absent: the pane is in no repository and leaves the watcher.
void noteRepositoryRoot(Pane& pane, const std::optional<std::string>& root);

}  // namespace tarnwick::panes
