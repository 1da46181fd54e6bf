#pragma once
// The handshake's frames over a LAN viewer's WebSocket. Made, used and
// cancelled on the listener's worker thread, where the socket lives. Frames
// the viewer sends early wait in a queue; after a successful handshake the
// viewer channel takes the socket together with whatever is still queued.

#include <deque>
#include <functional>
#include <optional>
#include <string>

#include <QMetaObject>
#include <QPointer>
#include <QWebSocket>

#include "Tarnwick/Remote/HandshakeRawTransport.h"
#include "Tarnwick/Remote/ViewerFrameInbox.h"

namespace tarnwick {

class LanHandshakeTransport final : public HandshakeRawTransport {
public:
    // On the worker thread.
    explicit LanHandshakeTransport(QWebSocket* socket);
    ~LanHandshakeTransport() override;

    void sendHandshakeFrame(std::string bytes, SendCompletion done) override;
    void receiveHandshakeFrame(ReceiveCompletion done) override;
    void cancelHandshake() override;

    // The connection ended while no frame was awaited: the owner fails the
    // session with the reason.
    std::function<void(const std::string& reason)> onConnectionLost;

    // Gives the socket up (worker thread): no further frames are queued here.
    std::deque<ViewerFrameInbox::Frame> release();
    QWebSocket* socket() const { return socket_; }

private:
    void deliver(std::optional<std::string> bytes, std::optional<std::string> error);

    QPointer<QWebSocket> socket_;
    std::deque<ViewerFrameInbox::Frame> frames_;
    std::optional<ReceiveCompletion> waiting_;
    std::optional<std::string> error_;
    bool closed_ = false;
    std::vector<QMetaObject::Connection> connections_;
};

}  // namespace tarnwick
