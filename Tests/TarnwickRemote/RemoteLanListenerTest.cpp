#include "Tarnwick/Remote/RemoteLanListener.h"

#include <QUrl>
#include <QWebSocket>

#include <gtest/gtest.h>

#include "RemoteTestSupport.h"
#include "Support/ImproveEventLog.h"
#include "Support/ScopedEnv.h"
#include "Tarnwick/Remote/RemoteHandshakeSession.h"
#include "Tarnwick/Remote/RemoteHostIdentity.h"
#include "Tarnwick/Remote/RemoteSecret.h"
#include "Tarnwick/Remote/RemoteViewerChannel.h"
#include "TarnwickRemoteKit/HandshakeFrame.h"
#include "TarnwickRemoteKit/Pairing.h"

namespace tarnwick {
namespace {

using remotekit::DeviceAuth;
using remotekit::HandshakeFrame;
using test::pumpUntil;
using test::RemoteFixture;
using test::TestDevice;

// A viewer on the loopback interface.
struct Viewer {
    QWebSocket socket;
    std::vector<std::string> texts;
    std::vector<QByteArray> binaries;
    bool closed = false;

    explicit Viewer(std::uint16_t port) {
        QObject::connect(&socket, &QWebSocket::textMessageReceived,
                         [this](const QString& t) { texts.push_back(t.toStdString()); });
        QObject::connect(&socket, &QWebSocket::binaryMessageReceived,
                         [this](const QByteArray& b) { binaries.push_back(b); });
        QObject::connect(&socket, &QWebSocket::disconnected, [this] { closed = true; });
        socket.open(QUrl(QString("ws://127.0.0.1:%1/").arg(port)));
    }
    std::string challenge() {
        EXPECT_TRUE(pumpUntil([&] { return !texts.empty() || closed; }));
        if (texts.empty()) return {};
        auto frame = HandshakeFrame::decode(texts[0]);
        auto* c = frame ? std::get_if<HandshakeFrame::Challenge>(&frame->value) : nullptr;
        return c ? c->hostNonce : std::string();
    }
    void send(HandshakeFrame::Value v) {
        socket.sendTextMessage(QString::fromStdString(HandshakeFrame{std::move(v)}.encode().value()));
    }
};

HandshakeFrame::AuthRequest signedAuth(const TestDevice& device, const std::string& hostNonce) {
    const std::string sid = remotekit::Pairing::deriveSessionId(RemoteSecret::current());
    const std::string message = DeviceAuth::authMessage(DeviceAuth::Role::auth, hostNonce, "vn", sid);
    return {.deviceId = device.descriptor.deviceId, .viewerNonce = "vn", .signature = device.key.sign(message).value()};
}

struct Listening {
    RemoteLanListener listener;
    std::vector<std::shared_ptr<RemoteViewerChannel>> channels;
    // Sets the channel's callbacks, as the bridge does when it adopts one.
    std::function<void(RemoteViewerChannel&)> adopt;
    Listening() {
        listener.advertise = false;
        listener.onViewerAuthorized = [this](std::shared_ptr<RemoteViewerChannel> c) {
            channels.push_back(c);
            if (adopt) adopt(*c);
        };
        listener.start();
    }
};

TEST(RemoteLanListenerTest, APairedViewerGetsAChannelForItsMessages) {
    RemoteFixture f;
    test::ImproveEventLog improvements;
    auto device = TestDevice::make("P");
    f.store().registerDevice(device.descriptor);
    Listening l;
    ASSERT_TRUE(l.listener.listening());
    EXPECT_EQ(l.listener.sid(), remotekit::Pairing::deriveSessionId(RemoteSecret::current()));
    l.listener.start();  // a second start changes nothing
    EXPECT_TRUE(f.logged("remote: LAN listener starting sessionId=" + l.listener.sid()));

    std::vector<int> scrolls;
    int viewerMessages = 0;
    int closedCalls = 0;
    l.adopt = [&](RemoteViewerChannel& channel) {
        channel.onInput = [&](const remotekit::InputMessage& m) {
            if (auto* s = std::get_if<remotekit::InputMessage::Scroll>(&m.value)) scrolls.push_back(s->lines);
        };
        channel.onViewerMessage = [&](const remotekit::ViewerMessage&) { ++viewerMessages; };
        channel.onClosed = [&] { ++closedCalls; };
    };
    Viewer viewer(l.listener.port());
    const std::string hostNonce = viewer.challenge();
    ASSERT_EQ(hostNonce.size(), 32u);
    EXPECT_EQ(hostNonce.find_first_not_of("0123456789abcdef"), std::string::npos);
    viewer.send(signedAuth(device, hostNonce));
    // Sent at once after the request: the channel must still route them, in order.
    for (int i = 1; i <= 10; ++i) viewer.socket.sendTextMessage(QString(R"({"kind":"scroll","lines":%1})").arg(i));
    viewer.socket.sendTextMessage(R"({"kind":"refresh-panes"})");
    viewer.socket.sendTextMessage(R"({"kind":"nonsense"})");
    viewer.socket.sendBinaryMessage("xyz");

    ASSERT_TRUE(pumpUntil([&] { return !l.channels.empty(); }));
    auto channel = l.channels[0];
    ASSERT_TRUE(pumpUntil([&] { return viewerMessages == 1 && f.logged("dropped malformed text frame"); }));
    EXPECT_EQ(scrolls, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_TRUE(f.logged("remote: ignoring unexpected binary frame from viewer (3 bytes)"));
    EXPECT_EQ(l.listener.pendingHandshakeCount(), 0u);
    EXPECT_TRUE(improvements.has("remote.handshake", {{"transport", "lan"}, {"ok", true}}));

    // The host has the channel before the viewer has read the reply.
    ASSERT_TRUE(pumpUntil([&] { return viewer.texts.size() >= 2; }));
    const auto reply = HandshakeFrame::decode(viewer.texts.at(1));
    ASSERT_TRUE(reply);
    auto* accepted = std::get_if<HandshakeFrame::Accepted>(&reply->value);
    ASSERT_TRUE(accepted);
    const std::string sid = l.listener.sid();
    EXPECT_TRUE(DeviceAuth::verify(accepted->hostSignature,
                                   DeviceAuth::authMessage(DeviceAuth::Role::hostAuth, hostNonce, "vn", sid),
                                   RemoteHostIdentity::publicKeyX963()));

    channel->send(remotekit::HostMessage{remotekit::HostMessage::GhostClear{}});
    const std::uint8_t output[] = {'o', 'k', 0};
    channel->sendPTY(output);
    ASSERT_TRUE(pumpUntil([&] { return viewer.texts.size() == 3 && viewer.binaries.size() == 1; }));
    EXPECT_EQ(viewer.texts[2], R"({"kind":"ghost-clear"})");
    EXPECT_EQ(viewer.binaries[0], QByteArray("ok\0", 3));

    // Stopping leaves an adopted viewer alone; a message over the bound
    // closes it, and onClosed runs once.
    l.listener.stop();
    channel->send(remotekit::HostMessage{remotekit::HostMessage::GhostClear{}});
    ASSERT_TRUE(pumpUntil([&] { return viewer.texts.size() == 4; }));
    EXPECT_FALSE(viewer.closed);
    viewer.socket.sendTextMessage(QString(RemoteViewerChannel::maxMessageBytes + 1, 'x'));
    ASSERT_TRUE(pumpUntil([&] { return viewer.closed && closedCalls == 1; }));
    channel->close();
    pumpUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(closedCalls, 1);
}

TEST(RemoteLanListenerTest, BadHandshakesCloseTheConnection) {
    RemoteFixture f;
    test::ImproveEventLog improvements;
    Listening l;
    {
        // Over the handshake bound: closed, nothing answered.
        Viewer viewer(l.listener.port());
        ASSERT_FALSE(viewer.challenge().empty());
        viewer.socket.sendTextMessage(QString(RemoteHandshakeSession::maxFrameBytes + 1, 'x'));
        ASSERT_TRUE(pumpUntil([&] { return viewer.closed; }));
        EXPECT_EQ(viewer.texts.size(), 1u);
    }
    {
        Viewer viewer(l.listener.port());
        ASSERT_FALSE(viewer.challenge().empty());
        viewer.socket.sendTextMessage("no frame at all");
        ASSERT_TRUE(pumpUntil([&] { return viewer.closed; }));
        EXPECT_EQ(viewer.texts.size(), 1u);
        EXPECT_TRUE(pumpUntil([&] { return f.logged("remote: handshake failed/denied: malformed handshake frame"); }));
    }
    {
        // An unknown device learns why before the close.
        Viewer viewer(l.listener.port());
        const std::string nonce = viewer.challenge();
        const auto stranger = TestDevice::make("stranger");
        viewer.send(signedAuth(stranger, nonce));
        ASSERT_TRUE(pumpUntil([&] { return viewer.closed; }));
        ASSERT_EQ(viewer.texts.size(), 2u);
        EXPECT_EQ(viewer.texts[1], R"({"kind":"denied","reason":"notRegistered"})");
        // The reason goes cut to its first 48 characters.
        const std::string reason = ("unknown deviceId=" + stranger.descriptor.deviceId).substr(0, 48);
        EXPECT_TRUE(pumpUntil([&] {
            return improvements.has("remote.handshake", {{"transport", "lan"}, {"ok", false}, {"reason", reason}});
        }));
    }
    EXPECT_TRUE(pumpUntil([&] { return l.listener.pendingHandshakeCount() == 0; }));
    {
        // Stopping fails a handshake in progress with "cancelled".
        Viewer viewer(l.listener.port());
        ASSERT_FALSE(viewer.challenge().empty());
        EXPECT_EQ(l.listener.pendingHandshakeCount(), 1u);
        l.listener.stop();
        ASSERT_TRUE(pumpUntil([&] { return viewer.closed; }));
        EXPECT_TRUE(pumpUntil([&] { return f.logged("remote: handshake failed/denied: cancelled"); }));
        EXPECT_TRUE(f.logged("remote: LAN listener stopped"));
    }
}

TEST(RemoteLanListenerTest, WithoutAvahiItStillListens) {
    RemoteFixture f;
    // No daemon answers here (no system bus in the test's environment): the
    // advertisement fails, is logged, and viewers still connect.
    const tarnwick::test::ScopedEnv bus("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/avahi-test-bus");
    RemoteLanListener listener;
    listener.start();
    ASSERT_TRUE(listener.listening());
    EXPECT_FALSE(listener.advertised());
    EXPECT_TRUE(f.logged("remote: avahi unavailable: "));
    Viewer viewer(listener.port());
    EXPECT_EQ(viewer.challenge().size(), 32u);
}

TEST(ViewerFrameInboxTest, OneDrainPerBurstInArrivalOrder) {
    ViewerFrameInbox inbox;
    EXPECT_TRUE(inbox.push({.data = "0"}));
    for (int i = 1; i < 10; ++i) EXPECT_FALSE(inbox.push({.data = std::to_string(i)}));
    auto frames = inbox.drain();
    ASSERT_EQ(frames.size(), 10u);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(frames[i].data, std::to_string(i));
    EXPECT_TRUE(inbox.push({.data = "next"}));
}

}  // namespace
}  // namespace tarnwick
