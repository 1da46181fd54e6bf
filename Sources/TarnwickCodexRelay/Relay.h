#pragma once
// The relay daemon: start-up (paths, singleton lock, meta file, listeners),
// the two accept loops and the pumps that copy a terminal UI connection to
// its app-server unchanged while the state follows the thread binding.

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

// After one direction of a connection ends (its peer hung up), the other
// gets this long to finish before both sockets are shut down, which also
// frees a pump stuck writing: an upstream left open or no longer reading
// must not keep the relay from its next terminal UI.
inline constexpr int drainSeconds = 2;

// A terminal UI sends its upgrade request as soon as it connects. One that
// has not finished it by then (silent, or half a request) is dropped: the
// relay serves one UI at a time, and it must not hold the pane's lane.
inline constexpr int handshakeSeconds = 5;

// Runs the relay; returns only on a start-up outcome (the exit status).
int runRelay(const RelayOptions& options);

}  // namespace tarnwick::codexrelay
