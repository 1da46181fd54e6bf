// The webrtcbin peer: the ICE server URL forms it hands to webrtcbin, and two
// peers in one process (the host's and a viewer's) negotiating the channel
// "term" over 127.0.0.1 with the SDP and candidates passed by hand.
#include "Tarnwick/Remote/RemoteCloudPeerWebRtc.h"

#include <mutex>

#include <gtest/gtest.h>

#include "RemoteTestSupport.h"

namespace tarnwick {
namespace {

using remotekit::IceServer;
using test::pumpUntil;

TEST(WebRtcBinPeerTest, IceServersBecomeWebRtcBinURLs) {
    struct Case {
        const char* name;
        std::vector<IceServer> servers;
        WebRtcBinPeer::IceURLs expected;
    };
    const Case cases[] = {
        {"first STUN only, query dropped",
         {{.urls = {"stun:stun.example:3478?transport=udp", "stun:other:1"}}},
         {.stun = "stun://stun.example:3478"}},
        {"TURN with escaped credentials",
         {{.urls = {"turn:relay.example:3478?transport=udp", "turns:relay.example:5349"},
           .username = "17:user@x",
           .credential = "p/w+d="}},
         {.turn = {"turn://17%3Auser%40x:p%2Fw%2Bd%3D@relay.example:3478?transport=udp",
                   "turns://17%3Auser%40x:p%2Fw%2Bd%3D@relay.example:5349"}}},
        {"TURN without credentials", {{.urls = {"turn:r:1"}}}, {.turn = {"turn://:@r:1"}}},
        {"unknown scheme ignored", {{.urls = {"http://x"}}}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WebRtcBinPeer::iceURLs(c.servers), c.expected);
    }
}

// Runs `start` with a completion called on GStreamer's threads and waits for it.
template <typename T>
base::Result<T> awaitResult(const std::function<void(std::function<void(base::Result<T>)>)>& start) {
    auto slot = std::make_shared<std::pair<std::mutex, std::optional<base::Result<T>>>>();
    start([slot](base::Result<T> r) {
        std::lock_guard guard(slot->first);
        slot->second = std::move(r);
    });
    const bool done = pumpUntil(
        [&] {
            std::lock_guard guard(slot->first);
            return slot->second.has_value();
        },
        std::chrono::seconds(60));
    std::lock_guard guard(slot->first);
    return done ? std::move(*slot->second) : base::Result<T>(base::Error{0, "no completion"});
}

// What one side's channel saw, from GStreamer's threads.
struct Seen : RemoteDataChannelDelegate {
    std::mutex lock;
    std::vector<std::string> messages;
    bool open = false;
    std::shared_ptr<RemoteDataChannel> channel;
    void dataChannelDidChangeState() override {
        std::lock_guard guard(lock);
        open = channel && channel->readyState() == RemoteDataChannel::State::open;
    }
    void dataChannelDidReceiveMessage(std::string bytes, bool isBinary) override {
        std::lock_guard guard(lock);
        messages.push_back((isBinary ? "binary " : "text ") + bytes);
    }
    bool isOpen() {
        std::lock_guard guard(lock);
        return open;
    }
    std::vector<std::string> all() {
        std::lock_guard guard(lock);
        return messages;
    }
};

TEST(WebRtcBinPeerTest, TwoPeersOpenTheChannelOverLoopback) {
    constexpr auto limit = std::chrono::seconds(60);
    auto host = std::make_shared<WebRtcBinPeer>(true);
    auto viewer = std::make_shared<WebRtcBinPeer>(true);
    std::mutex lock;
    std::vector<RemoteCloudPeer::IceCandidate> hostIce, viewerIce;
    host->onLocalIce = [&](const RemoteCloudPeer::IceCandidate& c) {
        std::lock_guard guard(lock);
        hostIce.push_back(c);
    };
    viewer->onLocalIce = [&](const RemoteCloudPeer::IceCandidate& c) {
        std::lock_guard guard(lock);
        viewerIce.push_back(c);
    };
    auto viewerSeen = std::make_shared<Seen>();
    viewer->onRemoteDataChannel = [&](std::shared_ptr<RemoteDataChannel> channel) {
        {
            std::lock_guard guard(viewerSeen->lock);
            viewerSeen->channel = channel;
        }
        channel->setDelegate(viewerSeen);
        viewerSeen->dataChannelDidChangeState();
    };
    ASSERT_TRUE(host->createConnection({}));
    ASSERT_TRUE(viewer->createAnsweringConnection({}));
    auto hostSeen = std::make_shared<Seen>();
    hostSeen->channel = host->dataChannel();
    ASSERT_TRUE(hostSeen->channel);
    hostSeen->channel->setDelegate(hostSeen);

    auto offer = awaitResult<std::string>([&](auto done) { host->createOffer(done); });
    ASSERT_TRUE(offer) << offer.error().detail;
    EXPECT_NE(offer->find("m=application"), std::string::npos);
    auto answer = awaitResult<std::string>([&](auto done) { viewer->createAnswer(*offer, done); });
    ASSERT_TRUE(answer) << answer.error().detail;
    auto applied = awaitResult<void>([&](auto done) { host->setRemoteAnswer(*answer, done); });
    ASSERT_TRUE(applied) << applied.error().detail;

    // Candidates cross as they come, until both channels are open.
    std::size_t hostSent = 0, viewerSent = 0;
    ASSERT_TRUE(pumpUntil(
        [&] {
            std::vector<RemoteCloudPeer::IceCandidate> toViewer, toHost;
            {
                std::lock_guard guard(lock);
                toViewer.assign(hostIce.begin() + static_cast<long>(hostSent), hostIce.end());
                toHost.assign(viewerIce.begin() + static_cast<long>(viewerSent), viewerIce.end());
                hostSent = hostIce.size();
                viewerSent = viewerIce.size();
            }
            for (const auto& c : toViewer) viewer->addIceCandidate(c, [](base::Result<void>) {});
            for (const auto& c : toHost) host->addIceCandidate(c, [](base::Result<void>) {});
            return hostSeen->isOpen() && viewerSeen->isOpen();
        },
        limit));
    // Candidates name the offer's one media line.
    const auto midAt = offer->find("a=mid:") + 6;
    RemoteCloudPeer::IceCandidate first;
    {
        std::lock_guard guard(lock);
        first = hostIce.at(0);
    }
    EXPECT_EQ(first.sdpMid, offer->substr(midAt, offer->find("\r\n", midAt) - midAt));
    EXPECT_EQ(first.sdpMLineIndex, 0);

    EXPECT_TRUE(hostSeen->channel->sendData(R"({"kind":"challenge","hostNonce":"n"})", false));
    EXPECT_TRUE(hostSeen->channel->sendData(std::string("\x1b[1m\0", 5), true));
    ASSERT_TRUE(pumpUntil([&] { return viewerSeen->all().size() == 2; }, limit));
    EXPECT_EQ(viewerSeen->all(), (std::vector<std::string>{R"(text {"kind":"challenge","hostNonce":"n"})",
                                                           std::string("binary \x1b[1m\0", 12)}));

    // Closing the host's peer: its channel reports closed, once at least.
    host->close();
    EXPECT_EQ(hostSeen->channel->readyState(), RemoteDataChannel::State::closed);
    EXPECT_FALSE(host->hasConnection());
    viewer->close();
}

}  // namespace
}  // namespace tarnwick
