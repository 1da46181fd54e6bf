#pragma once
// A cloud viewer after its handshake, over the same data channel: JSON text
// messages both ways, the lent pane's output as binary messages to the
// viewer. Main thread; the channel's notifications arrive on framework
// threads and only touch the inbox or post to the main thread, so a burst
// of received frames costs one hop.

#include <memory>
#include <string>

#include "Tarnwick/Remote/RemoteDataChannel.h"
#include "Tarnwick/Remote/ViewerFrameInbox.h"
#include "Tarnwick/Remote/ViewerTransport.h"

namespace tarnwick {

class CloudViewerTransport final : public ViewerTransport,
                                   public RemoteDataChannelDelegate,
                                   public std::enable_shared_from_this<CloudViewerTransport> {
public:
    // Becomes the channel's delegate, which ends the handshake transport's
    // deliveries.
    static std::shared_ptr<CloudViewerTransport> create(std::shared_ptr<RemoteDataChannel> channel);

    void send(const remotekit::HostMessage& message) override;
    void sendPTY(std::span<const std::uint8_t> bytes) override;
    // Does not run onClosed.
    void close() override;
    bool isClosed() const { return isClosed_; }

    // Main thread: a viewer message first, else an input message, else a
    // logged drop.
    void routeText(const std::string& text);

    void dataChannelDidChangeState() override;
    void dataChannelDidReceiveMessage(std::string bytes, bool isBinary) override;

private:
    explicit CloudViewerTransport(std::shared_ptr<RemoteDataChannel> channel) : dataChannel_(std::move(channel)) {}
    void drainInbox();

    std::shared_ptr<RemoteDataChannel> dataChannel_;
    bool isClosed_ = false;
    ViewerFrameInbox inbox_;
};

}  // namespace tarnwick
