#pragma once
// The handshake's frames over the cloud data channel, one frame per
// message. Its fields live on the handshake queue: every operation and every
// channel notification hops there, and completions and onOpen run there.
// A frame that arrives while nobody waits is kept (only the latest one).

#include <memory>
#include <optional>
#include <string>

#include <QObject>

#include "Tarnwick/Remote/HandshakeRawTransport.h"
#include "Tarnwick/Remote/RemoteDataChannel.h"

namespace tarnwick {

class DataChannelHandshakeTransport final : public HandshakeRawTransport,
                                            public RemoteDataChannelDelegate,
                                            public std::enable_shared_from_this<DataChannelHandshakeTransport> {
public:
    static constexpr const char* notOpen = "data channel not open";
    static constexpr const char* sendFailed = "sendData failed";
    static constexpr const char* channelClosed = "data channel closed";
    static constexpr const char* cancelled = "handshake cancelled";

    // Becomes the channel's delegate. `queue` outlives the transport.
    static std::shared_ptr<DataChannelHandshakeTransport> create(std::shared_ptr<RemoteDataChannel> channel,
                                                                 QObject* queue);

    // Set before the channel can open; run once, on the queue.
    std::function<void()> onOpen;

    void sendHandshakeFrame(std::string bytes, SendCompletion done) override;
    void receiveHandshakeFrame(ReceiveCompletion done) override;
    void cancelHandshake() override;
    // Synchronously on the queue (from another thread, or directly when
    // called there): takes the buffered frame out.
    std::optional<std::string> drainBufferedFrame();

    void dataChannelDidChangeState() override;
    void dataChannelDidReceiveMessage(std::string bytes, bool isBinary) override;

private:
    DataChannelHandshakeTransport(std::shared_ptr<RemoteDataChannel> channel, QObject* queue);

    std::shared_ptr<RemoteDataChannel> dataChannel_;
    QObject* queue_;
    std::optional<ReceiveCompletion> pendingReceive_;
    std::optional<std::string> bufferedFrame_;
    bool closed_ = false;
    bool openFired_ = false;
};

}  // namespace tarnwick
