// The relay client against loopback relays: a real WebSocket server for the
// event order and pongs, raw HTTP stand-ins for refused or silent upgrades,
// and a clock moved by hand for the pings, the watchdog and the open limit.
#include <QCryptographicHash>
#include <QWebSocket>
#include <QWebSocketServer>

#include <gtest/gtest.h>

#include "NetTestSupport.h"
#include "TarnwickRemoteKit/Net/SignalingClient.h"

using namespace tarnwick::remotekit;
using net::SignalingClient;
using remotetest::ManualClock;
using remotetest::RawHttpServer;
using remotetest::waitFor;

namespace {

// Events and log lines of one client, as one trace.
struct Recorder {
    // One entry per event, with the message JSON or the close reason after the kind, so order and
    // content can be checked in a single vector comparison.
    std::vector<std::string> events;
    std::vector<std::string> logs;

    // Attach before start(): the first log line is expected to be the one about connecting.
    // Messages are encoded again here, so the trace shows what was decoded and not the raw frame.
    void attach(SignalingClient& client) {
        client.onLog = [this](const std::string& line) { logs.push_back(line); };
        client.onEvent = [this](const SignalingClient::Event& e) {
            switch (e.kind) {
                case SignalingClient::Event::Kind::connected: events.push_back("connected"); break;
                case SignalingClient::Event::Kind::message: events.push_back("message " + *e.message->encode()); break;
                case SignalingClient::Event::Kind::closed: events.push_back("closed " + e.reason); break;
            }
        };
    }
    // Looks at the last entry only, so an event that arrived after the close would turn this false
    // again.
    bool closed() const { return !events.empty() && events.back().starts_with("closed "); }
    // Matches by prefix because the rest of a line can hold varying detail; each comparison adds 0
    // or 1.
    int count(const std::string& prefix) const {
        int n = 0;
        for (const auto& l : logs) n += l.starts_with(prefix);
        return n;
    }
};

QUrl relayUrl(quint16 port) { return QUrl(QStringLiteral("ws://127.0.0.1:%1/v1/term/abc/ws?role=host").arg(port)); }

// Answers the upgrade and then says nothing, not even pongs.
std::string silentUpgrade(const RawHttpServer::Request& request) {
    QByteArray key = QByteArray::fromStdString(request.header("Sec-WebSocket-Key"));
    // The WebSocket handshake (RFC 6455) wants the Base64 form of the SHA-1 hash over the client's
    // key followed by this fixed GUID. With any other value the client would reject the upgrade,
    // and the test would never see "connected".
    QByteArray accept =
        QCryptographicHash::hash(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11", QCryptographicHash::Sha1).toBase64();
    return "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
           "Sec-WebSocket-Accept: " +
           accept.toStdString() + "\r\n\r\n";
}

// Keeps the latest client only, since a new connection replaces peer. Qt's WebSocket answers pings
// by itself, which the test of the quiet connection relies on.
class LoopbackRelay {
public:
    LoopbackRelay() : server_(QStringLiteral("relay"), QWebSocketServer::NonSecureMode) {
        // Port 0 lets the system choose a free port, which port() then reports, so test runs do
        // not collide on a fixed number.
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QWebSocketServer::newConnection, [this] {
            // The socket is a child of the server and is deleted with it, so nothing here frees
            // it. The header is copied in the same slot, so a test that has waited for peer can
            // read authorization at once.
            peer = server_.nextPendingConnection();
            authorization = peer->request().rawHeader("Authorization").toStdString();
            QObject::connect(peer, &QWebSocket::textMessageReceived,
                             [this](const QString& t) { received.push_back(t.toStdString()); });
        });
    }
    quint16 port() const { return server_.serverPort(); }

    // Null until the first client has completed its upgrade.
    QWebSocket* peer = nullptr;
    std::string authorization;
    std::vector<std::string> received;

private:
    // Declared last and therefore destroyed first, while the members its slots write to still
    // exist.
    QWebSocketServer server_;
};

}  // namespace

TEST(SignalingClientTest, DeliversConnectedThenOneMessagePerValidFrameThenOneClosed) {
    LoopbackRelay relay;
    SignalingClient client(relayUrl(relay.port()), "s3cret");
    Recorder rec;
    rec.attach(client);
    client.start();
    // The two ends learn of the open connection separately and in no fixed order, so the test
    // waits for both before it uses peer.
    ASSERT_TRUE(waitFor([&] { return relay.peer && !rec.events.empty(); }));
    EXPECT_EQ(relay.authorization, "Bearer s3cret");
    EXPECT_EQ(rec.events, std::vector<std::string>{"connected"});

    relay.peer->sendTextMessage(R"({"type":"peer-joined","role":"viewer"})");
    relay.peer->sendTextMessage(R"({"type":"bye"})");  // unlisted type: logged, dropped
    // JSON in a binary frame has to be decoded just like JSON in a text frame.
    relay.peer->sendBinaryMessage(R"({"type":"answer","sdp":"v=0"})");
    // Three entries are "connected" and the two valid messages. Frames keep their order, so the
    // dropped one in the middle has been handled by the time the third entry appears.
    ASSERT_TRUE(waitFor([&] { return rec.events.size() == 3; }));
    // The size is that of the dropped frame: {"type":"bye"} is 14 bytes long.
    EXPECT_EQ(rec.count("signaling: unparsable message (14 bytes)"), 1);

    ASSERT_TRUE(client.send(SignalMessage{SignalMessage::Ice{.candidate = "c"}}));
    ASSERT_TRUE(waitFor([&] { return !relay.received.empty(); }));
    EXPECT_EQ(relay.received[0], R"({"type":"ice","candidate":"c","sdpMid":null,"sdpMLineIndex":null})");

    client.close();
    // The second call must change nothing: the trace below allows one closed event and the log one
    // finished line.
    client.close();
    ASSERT_TRUE(waitFor([&] { return rec.closed(); }));
    // Runs the event loop once more, for at most 100 ms, so that a surplus closed event would show
    // up in the comparison.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    EXPECT_EQ(rec.events,
              (std::vector<std::string>{"connected", R"(message {"type":"peer-joined","role":"viewer"})",
                                        R"(message {"type":"answer","sdp":"v=0"})", "closed closed by caller"}));
    EXPECT_EQ(rec.count("signaling: finished \u2014 "), 1);
    EXPECT_EQ(rec.logs.front(), "signaling: connecting to " + relayUrl(relay.port()).toString().toStdString());
    auto afterClose = client.send(SignalMessage{SignalMessage::Waiting{}});
    ASSERT_FALSE(afterClose);
    EXPECT_EQ(afterClose.error().code, SignalingClient::cancelledError);
}

TEST(SignalingClientTest, ConnectionThatNeverOpensGivesOnlyClosed) {
    RawHttpServer refusing([](const auto&) { return remotetest::httpResponse(401, ""); });
    RawHttpServer closedPortFinder([](const auto&) { return std::string(); });
    quint16 unusedPort = 0;
    {
        // Finds a port with no listener: the probe takes a free one, and the end of the block
        // closes it again before the client connects.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        unusedPort = probe.serverPort();
    }
    struct Case {
        const char* name;
        quint16 port;
        // The first part must start the reason; the second may stand anywhere in it.
        std::vector<std::string> reasonParts;
    };
    const Case cases[] = {
        {"upgrade refused with 401", refusing.port(), {"failed to open: ", "http=401"}},
        {"nothing listening", unusedPort, {"failed to open: ", "error="}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SignalingClient client(relayUrl(c.port), "s");
        Recorder rec;
        rec.attach(client);
        client.start();
        ASSERT_TRUE(waitFor([&] { return rec.closed(); }));
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        // Exactly one event: a connection that failed to open must not report "connected" first,
        // nor close twice.
        ASSERT_EQ(rec.events.size(), 1u) << rec.events.front();
        // Cuts off "closed ", which is 7 characters long, and leaves the bare reason.
        const std::string reason = rec.events[0].substr(7);
        EXPECT_TRUE(reason.starts_with(c.reasonParts[0])) << reason;
        EXPECT_NE(reason.find(c.reasonParts[1]), std::string::npos) << reason;
    }
    // The secret goes out with the upgrade request itself, so the relay can refuse before any
    // WebSocket exists.
    EXPECT_EQ(refusing.requests.at(0).header("Authorization"), "Bearer s");
}

TEST(SignalingClientTest, SilentRelayEndsBetweenNinetyAndNinetyFiveSeconds) {
    RawHttpServer relay(silentUpgrade);
    ManualClock clock;
    SignalingClient client(relayUrl(relay.port()), "s", &clock);
    Recorder rec;
    rec.attach(client);
    client.start();
    ASSERT_TRUE(waitFor([&] { return !rec.events.empty(); }));
    ASSERT_EQ(rec.events[0], "connected");
    for (int step = 0; step < 18; ++step) {  // 90 s: the last pong-less activity is exactly 90 s old
        // The event loop runs after each small step, so the client can act on the new time before
        // the clock moves on.
        clock.advance(5);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    // The limit has to be exceeded, not just reached: after 18 steps of 5 s the silence is 90 s
    // and the connection still stands; the next step makes it 95 s and ends it.
    EXPECT_FALSE(client.isFinished());
    clock.advance(5);
    ASSERT_TRUE(waitFor([&] { return rec.closed(); }));
    EXPECT_EQ(rec.events.back(), "closed read timeout (90s)");
    // Closing a finished client adds no event and no log line, and the reason stays the read
    // timeout.
    client.close();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(rec.events.size(), 2u);
    EXPECT_EQ(rec.count("signaling: finished"), 1);
}

TEST(SignalingClientTest, PongsKeepAQuietConnectionOpen) {
    LoopbackRelay relay;  // answers pings, sends nothing
    ManualClock clock;
    SignalingClient client(relayUrl(relay.port()), "s", &clock);
    Recorder rec;
    rec.attach(client);
    client.start();
    ASSERT_TRUE(waitFor([&] { return !rec.events.empty(); }));
    // 60 steps of 5 s are more than three times the 90 s limit, so only fresh activity can keep
    // the client open.
    for (int step = 1; step <= 60; ++step) {  // 300 s
        clock.advance(5);
        // Every sixth step is 30 s of manual time. The pong crosses a real socket while the manual
        // clock stands still, so the test waits for it here; otherwise the clock could run past
        // the 90 s limit before the first pong was read.
        if (step % 6 == 0) {
            const double pingedAt = clock.now();
            ASSERT_TRUE(waitFor([&] { return client.lastActivity() >= pingedAt; })) << "no pong at step " << step;
        }
    }
    EXPECT_FALSE(client.isFinished());
    EXPECT_EQ(rec.events, std::vector<std::string>{"connected"});
}

TEST(SignalingClientTest, OpeningIsLimitedAndCloseBeforeOpenWins) {
    RawHttpServer mute([](const auto&) { return std::string(); });
    {
        ManualClock clock;
        SignalingClient client(relayUrl(mute.port()), "s", &clock);
        Recorder rec;
        rec.attach(client);
        // Sending before start() fails with the same code as sending after close().
        auto early = client.send(SignalMessage{SignalMessage::Waiting{}});
        EXPECT_EQ(early.error().code, SignalingClient::cancelledError);
        client.start();
        // Once the request has arrived, the client is waiting for nothing but the answer to its
        // upgrade, and that is the wait the clock now runs out.
        ASSERT_TRUE(waitFor([&] { return !mute.requests.empty(); }));
        clock.advance(59);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        EXPECT_TRUE(rec.events.empty());
        // 59 s plus 1 s makes 60 s. Unlike the read timeout, this limit ends the attempt as soon
        // as it is reached.
        clock.advance(1);
        ASSERT_TRUE(waitFor([&] { return rec.closed(); }));
        EXPECT_TRUE(rec.events[0].starts_with("closed failed to open: error=")) << rec.events[0];
    }
    {
        SignalingClient client(relayUrl(mute.port()), "s");
        Recorder rec;
        rec.attach(client);
        client.start();
        // No event loop turn lies between start() and close(), so the connection cannot have
        // opened yet. The single event has to name the caller's close and not a failure to open.
        client.close();
        ASSERT_TRUE(waitFor([&] { return rec.closed(); }));
        QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
        EXPECT_EQ(rec.events, std::vector<std::string>{"closed closed by caller"});
    }
}

TEST(SignalingClientTest, OversizedFrameEndsTheConnection) {
    LoopbackRelay relay;
    SignalingClient client(relayUrl(relay.port()), "s");
    Recorder rec;
    rec.attach(client);
    client.start();
    ASSERT_TRUE(waitFor([&] { return relay.peer && !rec.events.empty(); }));
    // One character over the limit; "x" takes one byte in UTF-8, so the frame is exactly one byte
    // too long. Unlike an unparsable message, which is logged and dropped, it costs the
    // connection.
    relay.peer->sendTextMessage(QString(SignalingClient::maxIncomingMessageBytes + 1, QLatin1Char('x')));
    ASSERT_TRUE(waitFor([&] { return rec.closed(); }));
    EXPECT_EQ(rec.events.size(), 2u);
    EXPECT_TRUE(rec.events.back().starts_with("closed connection lost: ")) << rec.events.back();
}
