// The relay host against a loopback relay, with stand-in peers and a clock
// moved by hand for the back-off. The handshake runs for real on the host's
// queue over the stand-in channel.
#include "Tarnwick/Remote/RemoteCloudHost.h"

#include <QWebSocket>
#include <QWebSocketServer>

#include <gtest/gtest.h>

#include "../TarnwickRemoteKit/NetTestSupport.h"
#include "CloudTestSupport.h"
#include "RemoteTestSupport.h"
#include "Support/ImproveEventLog.h"
#include "Tarnwick/Remote/RemoteSecret.h"
#include "Tarnwick/Remote/ViewerTransport.h"
#include "TarnwickRemoteKit/HandshakeFrame.h"

namespace tarnwick {
namespace {

using remotekit::DeviceAuth;
using remotekit::HandshakeFrame;
using remotekit::SignalMessage;
using State = RemoteDataChannel::State;
using test::FakePeer;
using test::pumpUntil;
using test::RemoteFixture;
using test::TestDevice;

// The relay's side: every host connection with its request, what the host
// sent, and a way to speak and hang up.
class LoopbackRelay {
public:
    LoopbackRelay() : server_(QStringLiteral("relay"), QWebSocketServer::NonSecureMode) {
        // Port 0 lets the system pick a free port, which base() reads back, so it must be
        // listening before base() is called.
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QWebSocketServer::newConnection, [this] {
            QWebSocket* socket = server_.nextPendingConnection();
            const QNetworkRequest request = socket->request();
            // Path, query and authorization header go into one string, so a single comparison
            // covers the route, the role and the secret.
            connections.push_back(request.url().path().toStdString() + "?" + request.url().query().toStdString() + " " +
                                  request.rawHeader("Authorization").toStdString());
            QObject::connect(socket, &QWebSocket::textMessageReceived,
                             [this](const QString& t) { received.push_back(t.toStdString()); });
            // The newest connection takes over, so say and hangUp speak to that one. Both need a
            // host to have connected first, as this is null until then.
            current = socket;
        });
    }
    std::string base() const { return "ws://127.0.0.1:" + std::to_string(server_.serverPort()); }
    void say(const std::string& json) { current->sendTextMessage(QString::fromStdString(json)); }
    void hangUp() { current->close(); }
    int count(const std::string& type) const {
        int n = 0;
        // This looks for the text "type":"offer" without spaces, so it counts only messages
        // written as compact JSON.
        for (const auto& r : received) n += r.find("\"type\":\"" + type + "\"") != std::string::npos;
        return n;
    }

    std::vector<std::string> connections;
    std::vector<std::string> received;
    QWebSocket* current = nullptr;

private:
    QWebSocketServer server_;
};

// The host is declared last and so destroyed first, while the relay, the clock and the lists that
// its callbacks write to still exist.
struct CloudRun {
    LoopbackRelay relay;
    remotetest::ManualClock clock;
    std::vector<std::shared_ptr<FakePeer>> peers;
    std::vector<bool> earlierPeersClosed;  // at each new peer
    bool failConnections = false;
    std::vector<std::string> fetchedFor;
    std::vector<std::shared_ptr<ViewerTransport>> adopted;
    int viewerMessages = 0;
    int viewersClosed = 0;
    std::unique_ptr<RemoteCloudHost> host;

    explicit CloudRun(bool withRelay = true) {
        RemoteCloudHost::Services services;
        services.relayBaseURL = withRelay ? relay.base() : std::string();
        services.clock = &clock;
        services.makePeer = [this] {
            // Taken before the new peer is added, so it tells whether the host closed the old
            // peers first. With no earlier peer it is true.
            bool allClosed = true;
            for (auto& p : peers) allClosed = allClosed && p->closed;
            earlierPeersClosed.push_back(allClosed);
            peers.push_back(std::make_shared<FakePeer>());
            // The flag is copied when the peer is made, so changing failConnections affects later
            // peers only.
            peers.back()->failConnection = failConnections;
            return peers.back();
        };
        services.fetchIceServers = [this](const remotekit::PairingPayload& payload, RemoteCloudHost::IceDone done) {
            fetchedFor.push_back(payload.s);
            done({remotekit::IceServer{.urls = {"stun:127.0.0.1:3478"}}});
        };
        host = std::make_unique<RemoteCloudHost>(std::move(services));
        host->onViewerAuthorized = [this](std::shared_ptr<ViewerTransport> viewer) {
            // Keeping the viewer here holds the transport alive for the rest of the run. Its
            // callbacks are set before this returns, so a message that came along with the
            // handshake can still be counted.
            adopted.push_back(viewer);
            viewer->onViewerMessage = [this](const remotekit::ViewerMessage&) { ++viewerMessages; };
            viewer->onClosed = [this] { ++viewersClosed; };
        };
    }
    ~CloudRun() {
        host->stop();
        // Turns the event loop once more after the stop, so that work already queued runs while
        // the members it may touch still exist.
        pumpUntil([] { return false; }, std::chrono::milliseconds(20));
    }
    std::string state() const { return host->status()["state"]; }
    bool joinViewer() {
        // Counted before the viewer is announced, so offers from earlier viewers do not satisfy
        // the wait. Needs a connected host.
        const int offers = relay.count("offer");
        relay.say(R"({"type":"peer-joined","role":"viewer"})");
        return pumpUntil([&] { return relay.count("offer") == offers + 1; });
    }
    // The viewer's half over the newest peer's channel, up to "accepted",
    // with `extra` sent right behind the request.
    bool authorise(const TestDevice& device, const std::string& extra) {
        auto channel = peers.back()->channel;
        channel->report(State::open);
        // The host speaks first: once the channel is open it sends the challenge, whose nonce the
        // viewer has to sign.
        if (!pumpUntil([&] { return !channel->sent().empty(); })) return false;
        // Past the challenge's send on the queue, so the request is awaited
        // and `extra` waits in the handshake transport.
        QMetaObject::invokeMethod(
            host->handshakeQueue(), [] {}, Qt::BlockingQueuedConnection);
        // The challenge is the first message on a new peer's channel, so this works once per peer.
        auto challenge = HandshakeFrame::decode(channel->sent()[0].first);
        const std::string hostNonce = std::get<HandshakeFrame::Challenge>(challenge->value).hostNonce;
        const std::string sid = remotekit::Pairing::deriveSessionId(RemoteSecret::current());
        // The signature covers the role, both nonces and the session id derived from the current
        // secret. The nonce "vn" has to be the same here and in the request, and the device must
        // already be registered in the store.
        const std::string message = DeviceAuth::authMessage(DeviceAuth::Role::auth, hostNonce, "vn", sid);
        HandshakeFrame::AuthRequest request{
            .deviceId = device.descriptor.deviceId, .viewerNonce = "vn", .signature = device.key.sign(message).value()};
        channel->receive(HandshakeFrame{request}.encode().value());
        channel->receive(extra);
        const auto before = adopted.size();
        return pumpUntil([&] { return adopted.size() == before + 1; });
    }
};

TEST(RemoteCloudHostTest, AViewerThroughTheRelayIsNegotiatedAuthorisedAndDropped) {
    RemoteFixture f;
    test::ImproveEventLog improvements;
    auto device = TestDevice::make("P");
    // Must come before the handshake, which accepts the signature only from a device it can look
    // up.
    f.store().registerDevice(device.descriptor);
    CloudRun run;
    run.host->start();
    run.host->start();  // one loop only
    ASSERT_TRUE(pumpUntil([&] { return run.state() == "waiting"; }));
    const std::string secret = RemoteSecret::current();
    const std::string sid = remotekit::Pairing::deriveSessionId(secret);
    // One entry in the list also shows that the second start opened no second connection. The
    // address carries the derived session id; the secret itself appears only in the header.
    EXPECT_EQ(run.relay.connections, std::vector<std::string>{"/v1/term/" + sid + "/ws?role=host Bearer " + secret});

    // Another role joining changes nothing.
    run.relay.say(R"({"type":"peer-joined","role":"host2"})");
    ASSERT_TRUE(run.joinViewer());
    // The relay's messages arrive in order, so the "host2" announcement was handled before this
    // viewer's. A single peer therefore means it created none.
    EXPECT_EQ(run.peers.size(), 1u);
    EXPECT_TRUE(f.logged("remote-cloud: viewer joined \u2014 negotiating"));
    EXPECT_EQ(run.fetchedFor, std::vector<std::string>{secret});
    EXPECT_EQ(run.peers[0]->servers.at(0).urls, std::vector<std::string>{"stun:127.0.0.1:3478"});
    auto offer = SignalMessage::decode(run.relay.received.back());
    EXPECT_NE(std::get<SignalMessage::Offer>(offer->value).sdp.find("m=application"), std::string::npos);
    EXPECT_EQ(run.state(), "negotiating");

    run.peers[0]->onLocalIce(
        {.candidate = "candidate:1 1 UDP 1 127.0.0.1 5000 typ host", .sdpMid = "0", .sdpMLineIndex = 0});
    ASSERT_TRUE(pumpUntil([&] { return run.relay.count("ice") == 1; }));
    EXPECT_EQ(
        run.relay.received.back(),
        R"({"type":"ice","candidate":"candidate:1 1 UDP 1 127.0.0.1 5000 typ host","sdpMid":"0","sdpMLineIndex":0})");
    run.relay.say(R"({"type":"answer","sdp":"v=0 answer"})");
    run.relay.say(R"({"type":"ice","candidate":"candidate:2","sdpMid":null,"sdpMLineIndex":null})");
    // The candidate was sent after the answer, so its arrival means the answer has been handled
    // too and can be checked without another wait.
    ASSERT_TRUE(pumpUntil([&] { return run.peers[0]->candidates.size() == 1; }));
    EXPECT_EQ(run.peers[0]->answers, std::vector<std::string>{"v=0 answer"});
    // The two nulls are treated differently: a missing line index becomes 0, while a missing
    // sdpMid stays absent.
    EXPECT_EQ(run.peers[0]->candidates[0].sdpMLineIndex, 0);
    EXPECT_FALSE(run.peers[0]->candidates[0].sdpMid);

    // A viewer message right behind the request reaches the bridge once.
    ASSERT_TRUE(run.authorise(device, R"({"kind":"refresh-panes"})"));
    ASSERT_TRUE(pumpUntil([&] { return run.viewerMessages == 1; }));
    // The count is already 1 here; the extra 50 ms give a second delivery of the same message time
    // to show up.
    pumpUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(run.viewerMessages, 1);
    EXPECT_EQ(run.state(), "attached");
    EXPECT_TRUE(f.logged("remote-cloud: viewer authorized"));
    EXPECT_TRUE(improvements.has("remote.handshake", {{"transport", "cloud"}, {"ok", true}}));

    // A second viewer: the first peer goes (the bridge hears its channel
    // close) before the new one is made.
    ASSERT_TRUE(run.joinViewer());
    // The first entry is true simply because there was no earlier peer. The second is the real
    // check: peer 0 was closed before peer 1 was made.
    EXPECT_EQ(run.earlierPeersClosed, (std::vector<bool>{true, true}));
    ASSERT_TRUE(pumpUntil([&] { return run.viewersClosed == 1; }));

    // The first peer's late callbacks are neither sent nor logged.
    const int iceBefore = run.relay.count("ice");
    // The old peer is still held by the list, so its callbacks can be called after the host has
    // let go of it.
    run.peers[0]->onLocalIce({.candidate = "candidate:stale"});
    run.peers[0]->onConnectionState(static_cast<int>(RemoteCloudPeer::ConnectionState::failed));
    // Nothing is expected to happen, so there is no condition to wait for; the pause gives a wrong
    // message time to arrive.
    pumpUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(run.relay.count("ice"), iceBefore);
    EXPECT_FALSE(f.logged("peer connection state \u2192 failed"));

    // Leaving during the handshake: the teardown cancels it, once.
    run.peers[1]->channel->report(State::open);
    // The challenge on the channel proves that the handshake is under way. Leaving earlier would
    // not exercise its cancellation.
    ASSERT_TRUE(pumpUntil([&] { return !run.peers[1]->channel->sent().empty(); }));
    run.relay.say(R"({"type":"peer-left","role":"viewer"})");
    ASSERT_TRUE(pumpUntil([&] { return f.logged("remote-cloud: handshake failed/denied: cancelled"); }));
    EXPECT_TRUE(f.logged("remote-cloud: viewer left"));
    // A handshake cut short by the viewer leaving is still recorded as an event, with ok false and
    // the reason.
    EXPECT_TRUE(improvements.has("remote.handshake", {{"transport", "cloud"}, {"ok", false}, {"reason", "cancelled"}}));
    EXPECT_TRUE(run.peers[1]->closed);
    EXPECT_EQ(run.state(), "waiting");

    // Switched off: the relay connection closes.
    bool relayClosed = false;
    // Watches the relay's end of the socket, so the test sees the connection really close and not
    // just the host's state change.
    QObject::connect(run.relay.current, &QWebSocket::disconnected, [&] { relayClosed = true; });
    run.host->stop();
    EXPECT_TRUE(pumpUntil([&] { return relayClosed; }));
    EXPECT_EQ(run.state(), "stopped");
}

TEST(RemoteCloudHostTest, ReconnectsAfterADoublingBackOffAndAtOnceAfterAViewer) {
    RemoteFixture f;
    CloudRun run;
    run.host->start();
    auto connections = [&](std::size_t n) { return pumpUntil([&] { return run.relay.connections.size() == n; }); };
    ASSERT_TRUE(connections(1));
    // Each round reaches "waiting" again before the hang-up, yet the delay goes on doubling: a
    // successful connection alone does not reset the series.
    for (double delay : {1.0, 2.0, 4.0}) {
        SCOPED_TRACE(delay);
        const std::size_t before = run.relay.connections.size();
        ASSERT_TRUE(pumpUntil([&] { return run.state() == "waiting"; }));
        run.relay.hangUp();
        ASSERT_TRUE(pumpUntil([&] { return run.state() == "reconnecting"; }));
        EXPECT_EQ(run.host->status()["nextDelay"], delay);
        // Stops half a second short of the delay, for example at 3.5 of 4.0, where no connection
        // may appear yet. The remaining 0.5 then has to bring it.
        run.clock.advance(delay - 0.5);
        pumpUntil([] { return false; }, std::chrono::milliseconds(50));
        EXPECT_EQ(run.relay.connections.size(), before);
        run.clock.advance(0.5);
        ASSERT_TRUE(connections(before + 1));
    }
    EXPECT_TRUE(f.logged("remote-cloud: reconnecting in 1.0s"));
    EXPECT_TRUE(f.logged("remote-cloud: reconnecting in 2.0s"));
    EXPECT_TRUE(f.logged("remote-cloud: reconnecting in 4.0s"));
    EXPECT_TRUE(f.logged("remote-cloud: signaling closed: "));

    // A viewer was offered a peer: the next connection comes at once, and the
    // peer goes with the old one.
    ASSERT_TRUE(pumpUntil([&] { return run.state() == "waiting"; }));
    ASSERT_TRUE(run.joinViewer());
    run.relay.hangUp();
    // One first connection, three from the loop and this one make five. The clock is not moved, so
    // it can only come without a back-off.
    ASSERT_TRUE(connections(5));
    EXPECT_TRUE(run.peers.back()->closed);
    // ... and the next failure starts the series again.
    ASSERT_TRUE(pumpUntil([&] { return run.state() == "waiting"; }));
    run.relay.hangUp();
    ASSERT_TRUE(pumpUntil([&] { return run.state() == "reconnecting"; }));
    // The last delay was 4.0, so 1.0 shows that the viewer reset the series.
    EXPECT_EQ(run.host->status()["nextDelay"], 1.0);
}

TEST(RemoteCloudHostTest, PeerFailuresEndThePeerButKeepTheRelayConnection) {
    RemoteFixture f;
    CloudRun run;
    run.host->start();
    ASSERT_TRUE(pumpUntil([&] { return run.state() == "waiting"; }));

    // Read when the next peer is made, so it has to be set before the viewer is announced.
    run.failConnections = true;
    run.relay.say(R"({"type":"peer-joined","role":"viewer"})");
    ASSERT_TRUE(pumpUntil([&] { return f.logged("remote-cloud: startPeer failed: peerConnectionFailed"); }));
    // The failed attempt leaves the host ready for the next viewer, which the join below relies
    // on.
    EXPECT_EQ(run.state(), "waiting");
    EXPECT_EQ(run.relay.count("offer"), 0);

    run.failConnections = false;
    ASSERT_TRUE(run.joinViewer());
    // The callback takes the state as a plain number, hence the cast.
    run.peers.back()->onConnectionState(static_cast<int>(RemoteCloudPeer::ConnectionState::failed));
    ASSERT_TRUE(pumpUntil([&] { return run.state() == "waiting"; }));
    EXPECT_TRUE(f.logged("remote-cloud: peer connection state \u2192 failed"));
    EXPECT_TRUE(run.peers.back()->closed);
    // An answer with no peer is ignored; the relay connection stays.
    run.relay.say(R"({"type":"answer","sdp":"v=0"})");
    pumpUntil([] { return false; }, std::chrono::milliseconds(50));
    // Still the first connection, after a peer that could not be created, one that failed and a
    // stray answer.
    EXPECT_EQ(run.relay.connections.size(), 1u);
    // A number without a known state is named along with its value, so it can still be read in the
    // log.
    EXPECT_EQ(RemoteCloudPeer::stateName(9), "unknown(9)");
}

TEST(RemoteCloudHostTest, WithoutARelayItStaysIdle) {
    RemoteFixture f;
    // The loopback relay listens all the same, but the host gets no address for it, so the empty
    // connection list below is a real check.
    CloudRun run(false);
    run.host->start();
    pumpUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_TRUE(f.logged("remote-cloud: no relay configured"));
    EXPECT_EQ(run.state(), "idle");
    EXPECT_TRUE(run.relay.connections.empty());
    // Stopping also works from idle, where no connection was ever made.
    run.host->stop();
    EXPECT_EQ(run.state(), "stopped");
}

}  // namespace
}  // namespace tarnwick
