/*
 * Carries a keeper client's events to a terminal view, and the view's input and size requests the
 * other way. `make` builds the connection and `listen` registers it with the client, whose output,
 * saved screens, sizes, replay end and exit then each reach a method here. The client is held
 * weakly and the view may be gone, so the methods check for what they use. The binding, the
 * repaint state and the listener are plain references shared with the pane and must outlive the
 * connection.
 */
#include "Tarnwick/UI/Panes/KeptSessionConnection.h"

#include <sys/ioctl.h>

#include <algorithm>
#include <utility>

#include <QTimer>

#include "Ansiloom/Checkpoint/TerminalCheckpoint.h"
#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/Core/Keeper/KeeperClient.h"
#include "Tarnwick/UI/Panes/KeptSessionBinding.h"
#include "Tarnwick/UI/Panes/PaneBehavior.h"
#include "Tarnwick/UI/Panes/RestoredCodexRepaint.h"

namespace tarnwick {

std::shared_ptr<KeptSessionConnection> KeptSessionConnection::make(const std::shared_ptr<KeeperClient>& client,
                                                                   ansiloom::view::LocalProcessTerminalView& view,
                                                                   KeptSessionBinding& binding,
                                                                   RestoredCodexRepaint& repaint,
                                                                   KeptSessionListener& listener) {
    auto connection = std::make_shared<KeptSessionConnection>(Private{}, client, view, binding, repaint, listener);
    // Kept out of the constructor because `weak_from_this` is empty until a shared pointer owns
    // the object.
    connection->listen(client);
    return connection;
}

KeptSessionConnection::KeptSessionConnection(Private, const std::shared_ptr<KeeperClient>& client,
                                             ansiloom::view::LocalProcessTerminalView& view,
                                             KeptSessionBinding& binding, RestoredCodexRepaint& repaint,
                                             KeptSessionListener& listener)
    : client_(client),
      sizesGrid_(client->stateProtocol()),
      view_(&view),
      binding_(binding),
      repaint_(repaint),
      listener_(listener) {}

KeptSessionConnection::~KeptSessionConnection() {
    // The view may already have been given another connection, which must stay in place.
    if (view_ && &view_->connection() == this) view_->setConnection(nullptr);
}

// The client's callbacks hold the connection weakly: a client that outlives
// it (closed, or detached for a later attach) reaches nothing, yet still has
// its output acknowledged so its reads never stall.
void KeptSessionConnection::listen(const std::shared_ptr<KeeperClient>& client) {
    std::weak_ptr<KeptSessionConnection> weak = weak_from_this();
    client->onOutputLeased = [weak](std::vector<std::uint8_t> bytes, std::function<void()> done) {
        if (auto self = weak.lock()) return self->deliver(std::move(bytes), std::move(done));
        done();
    };
    client->onExited = [weak](std::optional<std::int32_t> exitStatus) {
        if (auto self = weak.lock()) self->exited(exitStatus);
    };
    client->onReplayEnd = [weak] {
        if (auto self = weak.lock()) self->replayEnded();
    };
    // A client without the state protocol gets neither callback, so no saved screen or confirmed
    // size comes through it.
    if (client->stateProtocol()) {
        client->onTerminalState = [weak](const std::vector<std::uint8_t>& bytes) {
            return restoreScreen(weak.lock(), bytes);
        };
        client->onResize = [weak](const keeperproto::Size& size) {
            if (auto self = weak.lock()) self->resized(size);
        };
    }
}

// Static, with `self` possibly null, so that a connection that is gone gives the client the same
// false as bytes that do not decode.
bool KeptSessionConnection::restoreScreen(const std::shared_ptr<KeptSessionConnection>& self,
                                          const std::vector<std::uint8_t>& bytes) {
    auto state = ansiloom::TerminalCheckpoint::decode(bytes);
    if (!self || !self->view_ || !state) {
        TWDebugLog::log("keeper: invalid terminal state — reconnect without replaying raw history");
        return false;
    }
    self->view_->restoreManagedCheckpoint(*state);
    auto client = self->client_.lock();
    TWDebugLog::log("keeper[" + (client ? client->id : std::string("?")) + "]: authoritative terminal state " +
                    std::to_string(state->cols) + "x" + std::to_string(state->rows) + " " +
                    std::to_string(bytes.size()) + "B");
    return true;
}

void KeptSessionConnection::deliver(std::vector<std::uint8_t> bytes, std::function<void()> done) {
    // With no receiver the bytes are dropped, but `done` still runs so the client gets its
    // acknowledgement.
    if (!onOutput) return done();
    // Taken before the move, after which the vector's size can no longer be relied on.
    const std::size_t size = bytes.size();
    onOutput(std::move(bytes), std::move(done));
    // The position shown counts live bytes only: the replay's end set it to
    // the keeper's own count.
    if (auto client = client_.lock(); client && client->replayDone()) binding_.gridSeq += size;
}

void KeptSessionConnection::resized(const keeperproto::Size& size) {
    auto client = client_.lock();
    // Ignores a size from a client that is no longer the binding's current one.
    if (!client || binding_.keeperClient != client) return;
    // Comes before the view check, so the listener learns the size even when the view is gone.
    listener_.keptSessionResized(size.cols, size.rows);
    if (!view_) return;
    view_->applyManagedResize(size.cols, size.rows, size.generation.value_or(0),
                              size.scrollback ? std::optional<int>(static_cast<int>(*size.scrollback)) : std::nullopt,
                              size.narrowFlags, size.cursorStyle);
    // The first test keeps a size without a generation from matching when no repaint is awaited,
    // since two empty optionals compare equal. Clearing `ack` before the timer starts lets one
    // repaint be answered only once.
    if (repaint_.ack && size.generation == repaint_.ack) {
        repaint_.ack.reset();
        std::weak_ptr<KeptSessionConnection> weak = weak_from_this();
        // With the view as context, Qt drops the call if the view is destroyed within the 400 ms.
        QTimer::singleShot(400, view_, [weak] {
            if (auto self = weak.lock())
                if (auto c = self->client_.lock()) self->listener_.keptSessionRepaintAnswered(c);
        });
    }
}

void KeptSessionConnection::replayEnded() {
    auto client = client_.lock();
    // Output during the replay is not counted, so the position starts here. If the client reports
    // 5000, a live chunk of 200 bytes then moves it to 5200. It is 0 when the client is gone or
    // has no count.
    binding_.gridSeq = client && client->produced ? *client->produced : 0;
    if (!view_) return;
    std::weak_ptr<KeptSessionConnection> weak = weak_from_this();
    // The listener is told once the fence passes, not now. The client is looked up at that point,
    // so it may be null.
    view_->host().submitReplayEndFence([weak] {
        if (auto self = weak.lock()) self->listener_.keptSessionReplayPassed(self->client_.lock());
    });
}

void KeptSessionConnection::exited(std::optional<std::int32_t> exitStatus) {
    // The listener always hears of the exit first, and `onEnded` runs only if it returns true.
    if (listener_.keptSessionExited(exitStatus) && onEnded) onEnded(exitStatus);
}

void KeptSessionConnection::write(std::span<const std::uint8_t> data) {
    if (view_) view_->process().send(data);
}

void KeptSessionConnection::resize(const winsize& size) {
    if (view_) (void)::ioctl(view_->process().childfd(), TIOCSWINSZ, &size);
}

bool KeptSessionConnection::running() const { return view_ && view_->process().running(); }

void KeptSessionConnection::requestGrid(int cols, int rows, std::uint64_t generation) {
    // Stops before `pendingKeeperSettings` is touched, so a request refused during a hold leaves
    // the settings waiting for a later one.
    if (!view_ || binding_.restoreGridHold || view_->isGridSizeHeld()) return;
    // Remembers which generation answers the repaint; `resized` compares incoming sizes with it.
    if (repaint_.issuing) repaint_.ack = generation;
    const bool settings = std::exchange(binding_.pendingKeeperSettings, false);
    if (!binding_.keeperClient) return;
    const winsize ws = view_->getWindowSize(cols, rows);
    // Clamped before narrowing: 70000 columns become 65535, where a bare cast would wrap to 4464,
    // and a negative count becomes 0.
    keeperproto::Size size{.generation = generation,
                           .cols = static_cast<std::uint16_t>(std::clamp(cols, 0, 65535)),
                           .rows = static_cast<std::uint16_t>(std::clamp(rows, 0, 65535)),
                           .xpixel = ws.ws_xpixel,
                           .ypixel = ws.ws_ypixel};
    if (view_->repaintOverflowArmGeneration == generation) size.repaint = true;
    // The waiting settings travel with this size, and the flag was cleared above, so the next
    // request does not repeat them.
    if (settings) panes::BehaviorSettings::stored().addTo(size);
    binding_.keeperClient->sendResize(size);
}

}  // namespace tarnwick
