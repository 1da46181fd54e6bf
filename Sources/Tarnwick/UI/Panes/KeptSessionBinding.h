#pragma once
// A terminal pane's tie to its kept session: the keeper client, the view's
// connection to the session, the holds
// that keep a restored grid still until the layout and the replay passed,
// the output position shown, and the checkpoint marks. Main thread.

#include <cstdint>
#include <memory>
#include <optional>

namespace tarnwick {

class KeeperClient;
class KeptSessionConnection;

struct KeptSessionBinding {
    std::shared_ptr<KeeperClient> keeperClient;
    // What the view writes to and hears from, from the first adopt on.
    std::shared_ptr<KeptSessionConnection> connection;
    // The grid is held for a restore until the layout and the replay passed.
    bool restoreGridHold = false, gridHoldAwaitLayout = false, gridHoldAwaitReplay = false;
    // Behaviour settings that waited for the hold to end.
    bool pendingKeeperSettings = false;
    // Output position shown in the pane: the keeper's count at the end of the
    // replay plus live bytes since.
    std::uint64_t gridSeq = 0;
    bool gridFaithful = false;
    std::optional<std::uint64_t> pendingSnapshotSeq, lastCheckpointSequence;
    // Set before a detach: the session survives the shutdown.
    bool detachOnShutdown = false;
};

}  // namespace tarnwick
