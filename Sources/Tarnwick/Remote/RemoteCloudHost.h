#pragma once
// Remote viewing from outside the local network. The host keeps one
// WebSocket connection to the signaling relay as "host" under the session id
// of the pairing secret; when a viewer joins it fetches ICE servers, offers a
// peer with the data channel "term", runs the handshake over it and hands
// the authorised channel to onViewerAuthorized (the bridge's adopt). A relay
// connection that ends takes the peer down; the next one starts at once
// after a negotiated viewer, else after a doubling back-off (1 s to 30 s).
//
// Main thread. Relay events are handled one at a time: while a peer is being
// started, or an answer or candidate applied, later events wait. Callbacks
// from the framework's threads and the handshake queue reach the main thread
// by a queued call that drops them when the peer's generation has moved on.

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QThread>

#include <nlohmann/json.hpp>

#include "TarnwickRemoteKit/Backoff.h"
#include "TarnwickRemoteKit/Clock.h"
#include "TarnwickRemoteKit/IceServer.h"
#include "TarnwickRemoteKit/Net/SignalingClient.h"
#include "TarnwickRemoteKit/Pairing.h"

namespace tarnwick {

class CloudViewerTransport;
class DataChannelHandshakeTransport;
class RemoteCloudPeer;
class RemoteHandshakeSession;
class ViewerTransport;

class RemoteCloudHost : public QObject {
public:
    static constexpr const char* queueName = "dev.tarnwick.Tarnwick.remote-cloud-handshake";
    static constexpr double backoffInitial = 1;
    static constexpr double backoffCap = 30;
    static constexpr double urlRetryDelay = 5;
    static constexpr double iceFetchTimeout = 5;

    using IceDone = std::function<void(std::vector<remotekit::IceServer>)>;

    struct Services {
        // The relay's base URL; empty: none configured, the host stays idle.
        std::string relayBaseURL;
        // Sleeps and the relay client's timers; none: the Qt event loop's.
        remotekit::Clock* clock = nullptr;
        // A new peer per viewer; none: the webrtcbin one.
        std::function<std::shared_ptr<RemoteCloudPeer>()> makePeer;
        // ICE servers for a pairing; none: the relay's, without the cache.
        std::function<void(const remotekit::PairingPayload&, IceDone)> fetchIceServers;
    };

    static RemoteCloudHost& shared();
    explicit RemoteCloudHost(Services services);
    ~RemoteCloudHost() override;

    // Where an authorised viewer goes (main thread).
    std::function<void(std::shared_ptr<ViewerTransport>)> onViewerAuthorized;

    void start();
    void stop();

    bool isRunning() const { return isRunning_; }
    int generation() const { return generation_; }
    // "stopped", "idle", "connecting", "waiting", "negotiating", "attached"
    // or "reconnecting".
    std::string stateName() const;
    // {"running", "state", "generation", "peer", "nextDelay"}.
    nlohmann::json status() const;
    // The serial queue of every handshake of this host.
    QObject* handshakeQueue() const { return handshakeQueue_; }
    // Shortens the handshake's time-out (tests).
    std::optional<std::chrono::milliseconds> handshakeTimeout;

    // The payload the relay connection is made from.
    remotekit::PairingPayload currentPairingPayload(const std::string& secret) const {
        return pairingPayload(services_.relayBaseURL, secret);
    }
    // The pairing payload of this host for a relay: also the pairing code's.
    static remotekit::PairingPayload pairingPayload(const std::string& relayBaseURL, const std::string& secret);

private:
    using Client = remotekit::net::SignalingClient;
    using Event = Client::Event;

    bool alive(int loop) const { return isRunning_ && loop == loop_; }
    void runLoop(int loop);
    void sleep(int loop, double seconds);
    void queueEvent(int loop, const Event& event);
    void pump(int loop);
    void endDrive(int loop);
    void handle(int loop, const remotekit::SignalMessage& message);
    void resume(int loop);
    void startPeer(int loop, std::function<void(base::Result<void>)> done);
    void continuePeer(int loop, std::vector<remotekit::IceServer> servers,
                      std::function<void(base::Result<void>)> done);
    void teardownPeer();
    // Queues `work` to the main thread; dropped when the host is gone.
    void later(std::function<void()> work);

    Services services_;
    std::unique_ptr<remotekit::Clock> ownClock_;
    remotekit::Clock* clock_;
    QThread handshakeThread_;
    QObject* handshakeQueue_;  // lives on handshakeThread_
    remotekit::Backoff backoff_{backoffInitial, backoffCap};

    bool isRunning_ = false;
    int loop_ = 0;  // the running loop's number; stop and start move it on
    int generation_ = 0;
    std::shared_ptr<Client> currentClient_;
    remotekit::PairingPayload payload_;
    std::deque<Event> events_;
    bool busy_ = false;
    bool negotiated_ = false;
    bool connected_ = false;
    std::unique_ptr<remotekit::Clock::Timer> sleepTimer_;
    std::optional<double> nextDelay_;

    std::shared_ptr<RemoteCloudPeer> currentPeer_;
    std::optional<int> peerState_;
    std::shared_ptr<CloudViewerTransport> currentTransport_;
    std::shared_ptr<RemoteHandshakeSession> pendingHandshake_;
};

}  // namespace tarnwick
