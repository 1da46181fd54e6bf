/*
 * Carries a keeper client's events to a terminal view and its pane, and the view's grid requests
 * back to the client. make() builds the object and wires the client's callbacks; from then on
 * output passes through onOutput together with its acknowledgement, while screen restores and
 * resizes go straight to the view. The listener is asked before a grid request is numbered to the
 * keeper and before onEnded runs. Both client_ and view_ can become null during the connection's
 * life, so the handlers test them before use.
 */
#include "Tarnwick/UI/Panes/Terminal/KeptSessionConnection.h"

#include <algorithm>
#include <utility>

#include "Ansiloom/Checkpoint/TerminalCheckpoint.h"
#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/Core/Keeper/KeeperClient.h"
#include "Tarnwick/UI/Panes/Terminal/TerminalBehavior.h"

namespace tarnwick {

std::shared_ptr<KeptSessionConnection> KeptSessionConnection::make(std::shared_ptr<KeeperClient> client,
                                                                   ansiloom::view::LocalProcessTerminalView& view,
                                                                   KeptSessionListener& listener) {
    auto connection = std::make_shared<KeptSessionConnection>(Private{}, std::move(client), view, listener);
    // Wiring waits until the shared_ptr exists: weak_from_this() inside the constructor would give
    // an empty pointer, and the callbacks would reach nothing.
    connection->listen();
    return connection;
}

// sizesGrid_ is read from client_, not from the parameter, which has been moved from by then. This
// relies on client_ being declared before sizesGrid_. The flag is a copy, so it still answers
// after dropClient().
KeptSessionConnection::KeptSessionConnection(Private, std::shared_ptr<KeeperClient> client,
                                             ansiloom::view::LocalProcessTerminalView& view,
                                             KeptSessionListener& listener)
    : client_(std::move(client)), sizesGrid_(client_->stateProtocol()), view_(&view), listener_(listener) {}

KeptSessionConnection::~KeptSessionConnection() {
    // A view that has already been given another connection keeps it.
    if (view_ && &view_->connection() == this) view_->setConnection(nullptr);
}

// The client's callbacks hold the connection weakly: a client that outlives
// it (closed, or detached for a later attach) reaches nothing, yet still has
// its output acknowledged so its reads never stall.
void KeptSessionConnection::listen() {
    KeeperClient& client = *client_;
    std::weak_ptr<KeptSessionConnection> weak = weak_from_this();
    client.onOutputLeased = [weak](std::vector<std::uint8_t> bytes, std::function<void()> done) {
        if (auto self = weak.lock()) return self->deliver(std::move(bytes), std::move(done));
        done();
    };
    client.onExited = [weak](std::optional<std::int32_t> exitStatus) {
        if (auto self = weak.lock()) self->exited(exitStatus);
    };
    client.onReplayEnd = [weak] {
        if (auto self = weak.lock()) self->replayEnded();
    };
    if (client.stateProtocol()) {
        client.onTerminalState = [weak](const std::vector<std::uint8_t>& bytes) {
            // The lock may yield null; it is passed on so that restoreScreen() can refuse the
            // screen instead of reporting success for a connection that is gone.
            return restoreScreen(weak.lock(), bytes);
        };
        // The raw pointer serves only as an identity for resized() to compare. Capturing a
        // shared_ptr here would make the client own itself through its own callback.
        client.onResize = [weak, from = &client](const keeperproto::Size& size) {
            if (auto self = weak.lock()) self->resized(from, size);
        };
    }
}

bool KeptSessionConnection::restoreScreen(const std::shared_ptr<KeptSessionConnection>& self,
                                          const std::vector<std::uint8_t>& bytes) {
    auto state = ansiloom::TerminalCheckpoint::decode(bytes);
    // Static because self may be null. Nothing touches the view until the bytes have decoded in
    // full, so a refused state leaves the present screen as it was.
    if (!self || !self->view_ || !state) {
        TWDebugLog::log("keeper: invalid terminal state — reconnect without replaying raw history");
        return false;
    }
    self->view_->restoreManagedCheckpoint(*state);
    TWDebugLog::log("keeper[" + (self->client_ ? self->client_->id : std::string("?")) +
                    "]: authoritative terminal state " + std::to_string(state->cols) + "x" +
                    std::to_string(state->rows) + " " + std::to_string(bytes.size()) + "B");
    return true;
}

void KeptSessionConnection::deliver(std::vector<std::uint8_t> bytes, std::function<void()> done) {
    // With no receiver the lease is given back at once; otherwise whoever takes the bytes also
    // takes over the duty to call done.
    if (!onOutput) return done();
    // Read before the move, which leaves the vector's size unspecified.
    const std::size_t size = bytes.size();
    onOutput(std::move(bytes), std::move(done));
    // The position shown counts live bytes only: the replay's end set it to
    // the keeper's own count.
    if (client_ && client_->replayDone()) outputPosition_ += size;
}

void KeptSessionConnection::resized(const KeeperClient* from, const keeperproto::Size& size) {
    // Drops a resize from a client that is no longer the current one, and any that arrives after
    // dropClient().
    if (!client_ || client_.get() != from) return;
    listener_.keptSessionResized(size);
    if (!view_) return;
    // A missing generation becomes 0, but a missing scrollback stays empty, so "not sent" remains
    // distinct from a scrollback of zero.
    view_->applyManagedResize(size.cols, size.rows, size.generation.value_or(0),
                              size.scrollback ? std::optional<int>(static_cast<int>(*size.scrollback)) : std::nullopt,
                              size.narrowFlags, size.cursorStyle);
}

void KeptSessionConnection::replayEnded() {
    // Overwrites rather than adds: if the keeper reports 5000 bytes produced, the position is
    // 5000, and a live chunk of 120 bytes then makes it 5120. Without a count it starts from 0.
    outputPosition_ = client_ && client_->produced ? *client_->produced : 0;
    if (!view_) return;
    std::weak_ptr<KeptSessionConnection> weak = weak_from_this();
    view_->host().submitReplayEndFence([weak] {
        // client_ is read when the fence is reached, not when it is submitted, so the listener
        // gets null if the client was dropped in between.
        if (auto self = weak.lock()) self->listener_.keptSessionReplayPassed(self->client_);
    });
}

void KeptSessionConnection::exited(std::optional<std::int32_t> exitStatus) {
    if (listener_.keptSessionExited(exitStatus) && onEnded) onEnded(exitStatus);
}

void KeptSessionConnection::requestGrid(int cols, int rows, std::uint64_t generation) {
    // These tests come before the listener is told, so it never notes the number of a request that
    // a held grid swallowed.
    if (!view_ || listener_.keptSessionHoldsGrid() || view_->isGridSizeHeld()) return;
    // Called before the frame is sent, so the listener has the number recorded by the time the
    // keeper can answer it.
    const bool settings = listener_.keptSessionGridRequested(generation);
    if (!client_) return;
    const winsize ws = view_->getWindowSize(cols, rows);
    // The clamp guards the narrowing to 16 bits: 70000 columns become 65535, where a bare cast
    // would wrap to 4464, and a negative count becomes 0.
    keeperproto::Size size{.generation = generation,
                           .cols = static_cast<std::uint16_t>(std::clamp(cols, 0, 65535)),
                           .rows = static_cast<std::uint16_t>(std::clamp(rows, 0, 65535)),
                           .xpixel = ws.ws_xpixel,
                           .ypixel = ws.ws_ypixel};
    if (view_->repaintOverflowArmGeneration == generation) size.repaint = true;
    if (settings) panes::BehaviorSettings::stored().addTo(size);
    client_->sendResize(size);
}

}  // namespace tarnwick
