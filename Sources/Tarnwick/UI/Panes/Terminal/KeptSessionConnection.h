#pragma once
// A terminal view's connection to a session a keeper keeps. It owns the
// keeper client and the pseudo-terminal master the keeper handed over:
// input goes to that master, output and the session's end arrive over the
// keeper's stream, and a resize is the master's window size, or, where the
// keeper holds the terminal, a frame numbered by the view's grid request.
// There the screen the keeper sends first is restored in the view and its
// resizes are applied to the view. The end of the replay sets the output
// position and, once the view has drawn it, reaches the pane. Main thread.

#include <cstdint>
#include <memory>
#include <optional>

#include <QPointer>

#include "Ansiloom/View/LocalProcessTerminalView.h"
#include "Ansiloom/View/PtyMasterConnection.h"

namespace tarnwick::keeperproto {
struct Size;
}

namespace tarnwick {

class KeeperClient;

// What the terminal pane hears of its kept session besides the view's
// output, and what it decides for the connection.
class KeptSessionListener {
public:
    virtual ~KeptSessionListener() = default;
    // The keeper's stream ended: with the session's exit status, or none when
    // the stream broke. True when the view is to hear that its program ended.
    virtual bool keptSessionExited(std::optional<std::int32_t> exitStatus) = 0;
    // Where the keeper holds the terminal: it resized the grid (heard before
    // the view applies it).
    virtual void keptSessionResized(const keeperproto::Size& size) = 0;
    // The view has drawn everything the replay brought.
    virtual void keptSessionReplayPassed(const std::shared_ptr<KeeperClient>& client) = 0;
    // Where the keeper holds the terminal: a restore holds the grid, so the
    // view's grid requests go nowhere.
    virtual bool keptSessionHoldsGrid() const = 0;
    // A grid request goes to the keeper numbered `generation`; true when the
    // behaviour settings that waited for a resize ride along.
    virtual bool keptSessionGridRequested(std::uint64_t generation) = 0;
};

class KeptSessionConnection final : public ansiloom::view::PtyMasterConnection,
                                    public std::enable_shared_from_this<KeptSessionConnection> {
    struct Private {};

public:
    // Takes the client and its output, screen and exit callbacks; the master
    // is adopted apart (`adoptMaster`). `listener` outlives the connection.
    static std::shared_ptr<KeptSessionConnection> make(std::shared_ptr<KeeperClient> client,
                                                       ansiloom::view::LocalProcessTerminalView& view,
                                                       KeptSessionListener& listener);
    KeptSessionConnection(Private, std::shared_ptr<KeeperClient> client, ansiloom::view::LocalProcessTerminalView& view,
                          KeptSessionListener& listener);
    // Gives the view its local connection back if it still uses this one.
    ~KeptSessionConnection() override;

    // The session's client; none once its stream ended.
    const std::shared_ptr<KeeperClient>& client() const { return client_; }
    // The stream ended: the client goes, the master stays for the view.
    void dropClient() { client_.reset(); }
    // The output position shown in the pane: the keeper's count at the end of
    // the replay plus the live bytes since.
    std::uint64_t outputPosition() const { return outputPosition_; }

    bool sizesGrid() const override { return sizesGrid_; }
    // Dropped while a restore holds the grid; the settings that waited for
    // the hold ride along.
    void requestGrid(int cols, int rows, std::uint64_t generation) override;

private:
    void listen();
    void deliver(std::vector<std::uint8_t> bytes, std::function<void()> done);
    void resized(const KeeperClient* from, const keeperproto::Size& size);
    void replayEnded();
    // False refuses the screen; the client then ends the stream.
    static bool restoreScreen(const std::shared_ptr<KeptSessionConnection>& self,
                              const std::vector<std::uint8_t>& bytes);
    void exited(std::optional<std::int32_t> exitStatus);

    std::shared_ptr<KeeperClient> client_;
    const bool sizesGrid_;
    std::uint64_t outputPosition_ = 0;
    QPointer<ansiloom::view::LocalProcessTerminalView> view_;
    KeptSessionListener& listener_;
};

}  // namespace tarnwick
