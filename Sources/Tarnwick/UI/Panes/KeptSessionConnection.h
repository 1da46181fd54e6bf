#pragma once
// A terminal view's connection to a session a keeper keeps: input goes to
// the pseudo-terminal master the keeper handed over (adopted by the view's
// own process), output and the session's end arrive over the keeper's
// stream, and resizes go to the keeper (a frame numbered by the view's
// grid request where the keeper holds the terminal, else the master's
// window size). Where the keeper holds the terminal, the screen it sends
// first is restored in the view and its resizes are applied to the view.
// The end of the replay sets the output position and, once the view has
// drawn it, reaches the pane. Main thread.

#include <cstdint>
#include <memory>
#include <optional>

#include <QPointer>

#include "Ansiloom/View/LocalProcessTerminalView.h"

namespace tarnwick::keeperproto {
struct Size;
}

namespace tarnwick {

class KeeperClient;
struct KeptSessionBinding;
struct RestoredCodexRepaint;

// What the terminal pane hears of its kept session besides the view's output.
class KeptSessionListener {
public:
    virtual ~KeptSessionListener() = default;
    // The keeper's stream ended: with the session's exit status, or none when
    // the stream broke. True when the view is to hear that its program ended.
    virtual bool keptSessionExited(std::optional<std::int32_t> exitStatus) = 0;
    // Where the keeper holds the terminal: it resized the grid (heard before
    // the view applies it).
    virtual void keptSessionResized(int cols, int rows) = 0;
    // The keeper answered the resize a restored Codex's repaint asked for.
    virtual void keptSessionRepaintAnswered(const std::shared_ptr<KeeperClient>& client) = 0;
    // The view has drawn everything the replay brought.
    virtual void keptSessionReplayPassed(const std::shared_ptr<KeeperClient>& client) = 0;
};

class KeptSessionConnection final : public ansiloom::view::TerminalConnection,
                                    public std::enable_shared_from_this<KeptSessionConnection> {
    struct Private {};

public:
    // Takes over the client's output, screen and exit callbacks. `binding` and
    // `repaint` are the pane's and outlive the connection.
    static std::shared_ptr<KeptSessionConnection> make(const std::shared_ptr<KeeperClient>& client,
                                                       ansiloom::view::LocalProcessTerminalView& view,
                                                       KeptSessionBinding& binding, RestoredCodexRepaint& repaint,
                                                       KeptSessionListener& listener);
    KeptSessionConnection(Private, const std::shared_ptr<KeeperClient>& client,
                          ansiloom::view::LocalProcessTerminalView& view, KeptSessionBinding& binding,
                          RestoredCodexRepaint& repaint, KeptSessionListener& listener);
    // Gives the view its local connection back if it still uses this one.
    ~KeptSessionConnection() override;
    KeptSessionConnection(const KeptSessionConnection&) = delete;
    KeptSessionConnection& operator=(const KeptSessionConnection&) = delete;

    void write(std::span<const std::uint8_t> data) override;
    void resize(const winsize& size) override;
    bool running() const override;
    bool sizesGrid() const override { return sizesGrid_; }
    // Dropped while a restore holds the grid; the settings that waited for
    // the hold ride along.
    void requestGrid(int cols, int rows, std::uint64_t generation) override;

private:
    void listen(const std::shared_ptr<KeeperClient>& client);
    void deliver(std::vector<std::uint8_t> bytes, std::function<void()> done);
    void resized(const keeperproto::Size& size);
    void replayEnded();
    // False refuses the screen; the client then ends the stream.
    static bool restoreScreen(const std::shared_ptr<KeptSessionConnection>& self,
                              const std::vector<std::uint8_t>& bytes);
    void exited(std::optional<std::int32_t> exitStatus);

    std::weak_ptr<KeeperClient> client_;
    const bool sizesGrid_;
    QPointer<ansiloom::view::LocalProcessTerminalView> view_;
    KeptSessionBinding& binding_;
    RestoredCodexRepaint& repaint_;
    KeptSessionListener& listener_;
};

}  // namespace tarnwick
