#pragma once
// Whole handshake frames over one fresh viewer connection. Every completion
// runs on the session's queue thread (the transport is made with the same
// queue as its session).

#include <functional>
#include <optional>
#include <string>

namespace tarnwick {

class HandshakeRawTransport {
public:
    virtual ~HandshakeRawTransport() = default;

    // An error's description, or none once the frame has gone.
    using SendCompletion = std::function<void(std::optional<std::string> error)>;
    // The next frame's bytes; neither bytes nor an error: the peer closed.
    using ReceiveCompletion = std::function<void(std::optional<std::string> bytes, std::optional<std::string> error)>;

    virtual void sendHandshakeFrame(std::string bytes, SendCompletion done) = 0;
    virtual void receiveHandshakeFrame(ReceiveCompletion done) = 0;
    virtual void cancelHandshake() = 0;
};

}  // namespace tarnwick
