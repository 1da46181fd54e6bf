#pragma once
// One terminal UI connection, served on a thread of its own from accept to
// close: its upgrade request, the app-server it is passed to, the two pumps
// that copy it both ways unchanged, and the bounds that let a UI go once it
// stalls (ConnectionBounds). No connection waits for another: a silent one
// holds only its own thread.
//
// A connection becomes the pane's UI (its generation, "tuiOpened") when it
// first sends something after its upgrade request, so one that never speaks
// cannot take the binding from the UI that does.

#include <chrono>

#include "TarnwickCodexRelay/OpeningConnections.h"

namespace tarnwick::codexrelay {

class RelayLog;
class RelayState;
struct RelayOptions;

// After one direction of a connection ends (its peer hung up), the other
// gets this long to finish before both sockets are shut down, which also
// frees a pump stuck writing: an upstream left open or no longer reading
// must not hold the connection's thread.
inline constexpr std::chrono::seconds drainTime{2};

struct TuiServing {
    const RelayOptions& options;
    RelayState& state;
    RelayLog& log;
};

// Serves `tui` until it ends, then closes it; `opening` is its place among
// the connections that have not yet begun to talk, taken as it was accepted.
// Any thread; blocks.
void serveTui(int tui, OpeningConnections::Slot opening, const TuiServing& serving);

}  // namespace tarnwick::codexrelay
