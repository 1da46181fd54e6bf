#pragma once
// A terminal pane's tie to its kept session: the view's connection to the
// session (which owns its keeper client), the holds that keep a restored
// grid still until the layout and the replay passed, and the checkpoint
// marks. Main thread.

#include <cstdint>
#include <memory>
#include <optional>

namespace tarnwick {

class KeptSessionConnection;

struct KeptSessionBinding {
    // What the view writes to and hears from, from the first adopt on.
    std::shared_ptr<KeptSessionConnection> connection;
    // The grid is held for a restore until the layout and the replay passed.
    bool restoreGridHold = false, gridHoldAwaitLayout = false, gridHoldAwaitReplay = false;
    // Behaviour settings that waited for the hold to end.
    bool pendingKeeperSettings = false;
    bool gridFaithful = false;
    std::optional<std::uint64_t> pendingSnapshotSeq, lastCheckpointSequence;
    // Set before a detach: the session survives the shutdown.
    bool detachOnShutdown = false;
};

}  // namespace tarnwick
