#pragma once
// The peer on GStreamer's webrtcbin: one pipeline holding one webrtcbin,
// its bus watched on a GLib main context run by a thread of the peer's own.
// Callbacks and completions run on GStreamer's threads. The offering side
// (the host) makes the channel "term"; the answering side (the viewer tool)
// takes the channel the far side made. No GStreamer type leaves the .cpp.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Tarnwick/Remote/RemoteCloudPeer.h"

namespace tarnwick {

class WebRtcBinPeer final : public RemoteCloudPeer {
public:
    static constexpr const char* channelLabel = "term";

    // `localIceOnly`: gather only 127.0.0.1 (a loopback-only test network).
    explicit WebRtcBinPeer(bool localIceOnly);
    ~WebRtcBinPeer() override;

    base::Result<void> createConnection(const std::vector<remotekit::IceServer>& servers) override;
    bool hasConnection() const override;
    std::shared_ptr<RemoteDataChannel> dataChannel() const override;
    void createOffer(std::function<void(base::Result<std::string>)> done) override;
    void setRemoteAnswer(const std::string& sdp, std::function<void(base::Result<void>)> done) override;
    void addIceCandidate(const IceCandidate& candidate, std::function<void(base::Result<void>)> done) override;
    void close() override;

    // The answering side: a connection without a channel of its own; the
    // far side's channel arrives through onRemoteDataChannel.
    base::Result<void> createAnsweringConnection(const std::vector<remotekit::IceServer>& servers);
    std::function<void(std::shared_ptr<RemoteDataChannel>)> onRemoteDataChannel;
    // Applies the offer and returns the answer, already the local description.
    void createAnswer(const std::string& offerSdp, std::function<void(base::Result<std::string>)> done);

    // The webrtcbin URL forms of the relay's ICE servers: the first STUN
    // server as "stun://host:port", every TURN server as
    // "turn(s)://user:credential@host:port[?query]" with both percent-encoded.
    struct IceURLs {
        std::string stun{};
        std::vector<std::string> turn{};
        bool operator==(const IceURLs&) const = default;
    };
    static IceURLs iceURLs(const std::vector<remotekit::IceServer>& servers);

    struct Impl;

private:
    base::Result<void> build(const std::vector<remotekit::IceServer>& servers, bool offering);
    std::unique_ptr<Impl> impl_;
};

}  // namespace tarnwick
