#pragma once
// A LAN viewer after its handshake: JSON text messages both ways, the lent
// pane's output as binary messages to the viewer. The socket stays on the
// listener's worker thread; everything the bridge sees happens on the main
// thread. Received text waits in an inbox, so a burst costs one hop.
//
// A viewer message is bounded (maxMessageBytes); a bigger one closes the
// connection. Binary frames from the viewer are logged and dropped.

#include <deque>
#include <memory>
#include <string>

#include <QObject>
#include <QPointer>
#include <QWebSocket>

#include "Tarnwick/Remote/ViewerFrameInbox.h"
#include "Tarnwick/Remote/ViewerTransport.h"

namespace tarnwick {

class RemoteViewerChannel final : public ViewerTransport, public std::enable_shared_from_this<RemoteViewerChannel> {
public:
    static constexpr qint64 maxMessageBytes = 1024 * 1024;

    // Made on the socket's thread right as the handshake ends, and attached
    // there at once (after the owner has posted its adoption to the main
    // thread), so no frame slips between handshake and channel. `early`
    // holds frames that arrived after the handshake's request.
    static std::shared_ptr<RemoteViewerChannel> create(QWebSocket* socket);
    void attach(std::deque<ViewerFrameInbox::Frame> early);
    ~RemoteViewerChannel() override;

    void send(const remotekit::HostMessage& message) override;
    void sendPTY(std::span<const std::uint8_t> bytes) override;
    void close() override;
    bool isClosed() const { return isClosed_; }

private:
    explicit RemoteViewerChannel(QWebSocket* socket);
    void received(std::string text);      // worker thread
    void drainInbox();                    // main thread
    void route(const std::string& text);  // main thread
    void closeByItself();                 // main thread

    QPointer<QWebSocket> socket_;
    bool isClosed_ = false;
    ViewerFrameInbox inbox_;
};

// The first 200 bytes of a dropped viewer frame, invalid UTF-8 replaced.
std::string viewerFramePreview(const std::string& text);

}  // namespace tarnwick
