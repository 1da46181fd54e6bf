#pragma once
// The repaint of a restored Codex: a pane reattached to a keeper session in
// state mode shows the keeper's copy of the screen, and a Codex terminal UI
// running in it is made to draw again by one row less through the keeper,
// then back to the frame's size. Armed by an adopt, probed at the end of the
// replay, tried at each release of the restore's grid and each header
// refresh (the pane may learn only later that its agent is Codex), pulsed
// once all is set, finished when the keeper answers the pulse's size or 2 s
// after it. Main thread.

#include <cstdint>
#include <memory>
#include <optional>

#include <QPointer>

#include "Tarnwick/Core/AgentDetect/PaneCodexProbe.h"

namespace tarnwick {

class KeeperClient;
class Pane;
class SuggestingTerminalView;

// What the repaint asks of the pane's kept session.
class CodexRepaintSession {
public:
    virtual ~CodexRepaintSession() = default;
    // The session's client while its stream lasts.
    virtual std::shared_ptr<KeeperClient> client() const = 0;
    // A restore holds the grid still.
    virtual bool holdsGrid() const = 0;
};

class RestoredCodexRepaint {
public:
    RestoredCodexRepaint(Pane& pane, SuggestingTerminalView* view, const CodexRepaintSession& session);

    // A client was adopted: a pulse is wanted when it restores a session in
    // state mode; whatever an earlier binding awaited is forgotten.
    void arm(const KeeperClient& client);
    // The replay passed: a pulse still wanted needs the one Codex under the
    // session's shell.
    void probe(const KeeperClient& client);
    // Schedules the pulse when everything it needs holds.
    void tryNow();
    // The view's grid request goes to the keeper: the pulse's own awaits its
    // answer.
    void gridRequested(std::uint64_t generation);
    // The keeper resized the grid: its answer to the pulse brings the frame's
    // size back shortly after.
    void resized(std::optional<std::uint64_t> generation);

private:
    void pulse(const std::shared_ptr<KeeperClient>& client);
    void finish(const std::shared_ptr<KeeperClient>& client);

    Pane& pane_;
    QPointer<SuggestingTerminalView> view_;
    const CodexRepaintSession& session_;
    bool pending_ = false;
    // The pulse's resize is being sent: its generation becomes `ack_`.
    bool issuing_ = false;
    std::optional<std::uint64_t> ack_;
    std::optional<PaneCodexProbe::Found> process_;
};

}  // namespace tarnwick
