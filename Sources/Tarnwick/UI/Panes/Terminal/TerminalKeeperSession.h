#pragma once
// A terminal pane's tie to its kept session: the session's id (named by a
// start or a restore before it attaches), the view's connection to it
// (which owns the keeper client), adopting a client (a new session, a
// restored one or a reattach), the holds that keep a restored grid still
// until the layout and the replay passed, the end of the replay, the
// reattach loop after a broken stream, the pane's own checkpoints of a
// byte-mode session, and closing or keeping the session when the pane
// goes. It is the connection's listener and what the restored Codex's
// repaint asks about the session. Main thread.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QPointer>

#include "Tarnwick/UI/Panes/Terminal/KeptSessionConnection.h"
#include "Tarnwick/UI/Panes/Terminal/RestoredCodexRepaint.h"

class QTimer;

namespace tarnwick {

class KeeperClient;
class Pane;
class SuggestingTerminalView;
class TerminalLending;
class TerminalRecording;

namespace panes {
struct BehaviorSettings;
}

class TerminalKeeperSession final : public KeptSessionListener, public CodexRepaintSession {
public:
    // The view and the other parts are the pane's terminal's, which outlive
    // this.
    TerminalKeeperSession(Pane& pane, SuggestingTerminalView* view, TerminalRecording& recording,
                          const TerminalLending& lending);
    ~TerminalKeeperSession() override;
    TerminalKeeperSession(const TerminalKeeperSession&) = delete;
    TerminalKeeperSession& operator=(const TerminalKeeperSession&) = delete;

    // The session's id: saved with the layout, so a restore reattaches.
    const std::optional<std::string>& id() const { return id_; }
    // A start names its session before it attaches.
    void name(std::string id) { id_ = std::move(id); }
    // The session `id` is gone: the pane no longer names it.
    void forget(const std::string& id);
    // The session's client while its stream lasts.
    std::shared_ptr<KeeperClient> client() const override;
    // The repaint of a restored Codex in this session.
    RestoredCodexRepaint& codexRepaint() { return codexRepaint_; }
    // The keeper holds the terminal: sizes and behaviour settings go to it.
    bool stateMode() const;
    // The client of a new, restored (`reattach` false) or broken-off session
    // (`reattach` true) becomes the view's connection: the master it handed
    // over takes the input, its stream the output.
    void adopt(std::shared_ptr<KeeperClient> client, bool reattach);

    // --- The restore's grid hold: the grid keeps its size until the layout
    // and the replay passed.
    void holdGridForRestore();
    // A start without a session to restore holds nothing.
    void dropRestoreHold();
    bool holdsGrid() const override { return restoreGridHold_; }
    // The hold still waits for the restored layout to be applied.
    bool holdWaitsForLayout() const { return awaitLayout_; }
    // The restored layout is applied: the hold waits no longer for it.
    void layoutPassed();
    void tryReleaseRestoreGrid(const std::string& reason);
    // Lending takes the view away: whatever held its grid lets go.
    void forceReleaseRestoreGrid(const std::string& reason);

    // In state mode the settings ride on a resize, which waits while a
    // restore holds the grid; true when they went (or wait) to the keeper,
    // false when the pane applies them itself.
    bool sendBehaviorSettings(const panes::BehaviorSettings& settings);
    // Settings that waited for the hold are due again once it ends.
    std::function<void()> onSettingsDue;
    bool settingsWaiting() const { return pendingSettings_; }
    // Checks of what goes to the keeper: `client` is the connection's, with
    // no master adopted and the view left on its own connection.
    void useClientForTesting(std::shared_ptr<KeeperClient> client);

    // The view's own grid changed size: a checkpoint of another geometry
    // cannot be combined with later output.
    void localGridResized();
    // Writes the pane's own checkpoint of a byte-mode session when idle.
    void writeSnapshotIfEligible();
    // The output position shown (the keeper's count at the end of the replay
    // plus live bytes since) and whether the grid matches it exactly.
    std::uint64_t outputPosition() const;
    bool gridFaithful() const { return gridFaithful_; }

    // A detach: the session survives the pane's shutdown.
    void keepOnShutdown() { detachOnShutdown_ = true; }
    bool keptOnShutdown() const { return detachOnShutdown_; }
    // The pane closes: the session is detached when `keep`, else killed; the
    // master is given up either way.
    void close(bool keep);

    // KeptSessionListener
    bool keptSessionExited(std::optional<std::int32_t> exitStatus) override;
    void keptSessionResized(const keeperproto::Size& size) override;
    void keptSessionReplayPassed(const std::shared_ptr<KeeperClient>& client) override;
    bool keptSessionHoldsGrid() const override { return restoreGridHold_; }
    bool keptSessionGridRequested(std::uint64_t generation) override;

private:
    using Clock = std::chrono::steady_clock;
    void reattachAfterDisconnect(std::string id, Clock::time_point startedAt, int attempt);
    void startLegacyCheckpoints();
    void stopLegacyCheckpoints();

    Pane& pane_;
    QPointer<SuggestingTerminalView> view_;
    TerminalRecording& recording_;
    const TerminalLending& lending_;
    RestoredCodexRepaint codexRepaint_;
    std::optional<std::string> id_;
    // What the view writes to and hears from, from the first adopt on.
    std::shared_ptr<KeptSessionConnection> connection_;
    bool restoreGridHold_ = false, awaitLayout_ = false, awaitReplay_ = false;
    // Behaviour settings that waited for the hold to end.
    bool pendingSettings_ = false;
    bool gridFaithful_ = false;
    std::optional<std::uint64_t> pendingSnapshotSeq_, lastCheckpointSequence_;
    bool detachOnShutdown_ = false;
    QPointer<QTimer> legacyCheckpointTimer_;
};

}  // namespace tarnwick
