#pragma once
// The relay daemon: start-up (paths, singleton lock, meta file, listeners)
// and the two accept loops. Each terminal UI connection is served on its own
// (TuiConnection) while the state follows the pane's thread binding.

#include <string>

#include "TarnwickCodexRelay/RelayOptions.h"

namespace tarnwick::codexrelay {

enum ExitStatus : int {
    exitDuplicate = 0,
    exitUsage = 64,
    exitPathTooLong = 65,
    exitNoStartTime = 70,
    exitSetupFailed = 71,
};

// Runs the relay; returns only on a start-up outcome (the exit status).
int runRelay(const RelayOptions& options);

}  // namespace tarnwick::codexrelay
