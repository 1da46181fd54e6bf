#pragma once
// One WebRTC peer connection offered to a cloud viewer, with its single data
// channel "term". The real one (create) runs GStreamer's webrtcbin in a
// pipeline of its own; tests derive a stand-in. The callbacks run at once on
// the framework's threads; completions too.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Tarnwick/Remote/RemoteDataChannel.h"
#include "TarnwickBase/Result.h"
#include "TarnwickRemoteKit/IceServer.h"

namespace tarnwick {

class RemoteCloudPeer {
public:
    // Error codes (Error::code) of the peer's own failures.
    enum class HostError { peerConnectionFailed = 1, dataChannelFailed, noPeerConnection };
    static base::Error error(HostError error);

    // The framework's connection states, in its order.
    enum class ConnectionState { newState, connecting, connected, disconnected, failed, closed };
    // "new" … "closed", or "unknown(<n>)".
    static std::string stateName(int state);

    struct IceCandidate {
        std::string candidate{};
        std::optional<std::string> sdpMid{};
        std::optional<std::int32_t> sdpMLineIndex{};
    };

    // The webrtcbin peer; restricted to 127.0.0.1 when `localIceOnly`.
    static std::shared_ptr<RemoteCloudPeer> create(bool localIceOnly);
    virtual ~RemoteCloudPeer() = default;

    // Set before createConnection.
    std::function<void(const IceCandidate&)> onLocalIce;
    std::function<void(int state)> onConnectionState;

    // The connection with these ICE servers, and the host's channel "term"
    // (ordered, reliable, not pre-negotiated).
    virtual base::Result<void> createConnection(const std::vector<remotekit::IceServer>& servers) = 0;
    virtual bool hasConnection() const = 0;
    virtual std::shared_ptr<RemoteDataChannel> dataChannel() const = 0;

    // The offer, already set as the local description.
    virtual void createOffer(std::function<void(base::Result<std::string> sdp)> done) = 0;
    virtual void setRemoteAnswer(const std::string& sdp, std::function<void(base::Result<void>)> done) = 0;
    virtual void addIceCandidate(const IceCandidate& candidate, std::function<void(base::Result<void>)> done) = 0;
    // The channel first, then the connection; the callbacks stay set.
    virtual void close() = 0;
};

}  // namespace tarnwick
