// The quick-fix bridge against a WebSocket stand-in on loopback: the hello,
// the replies to each request type and the silence for bad ones, the
// growing wait between reconnections and its reset, and no hello for a
// listener that is not ours.
#include "Tarnwick/Core/Companion/MendletBridge.h"

#include <deque>

#include <QTest>
#include <QWebSocket>
#include <QWebSocketServer>

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

using nlohmann::json;

// Gives fixed answers, so the tests can compare whole replies. It is handed to the bridge by
// pointer and has to live as long as the bridge may ask it.
struct FakeSource : MendletBridge::Source {
    bool focused() override { return true; }
    std::optional<json> precedingText() override {
        return json{{"text", "git sttaus"}, {"revision", 7}, {"confidence", "high"}};
    }
    std::optional<json> targetPayload(long long count, long long trailing) override {
        asked.emplace_back(count, trailing);
        return json{{"text", "tta"},
                    {"rects", json::array({{{"x", 10}, {"y", 20}, {"w", 24}, {"h", 16}}})},
                    {"coordSpace", "screen"},
                    {"exact", true},
                    {"composing", false}};
    }
    // The pairs the bridge passed in, in call order. The payload is the same for any counts, so
    // this is how a test sees what the bridge made of a request's numbers.
    std::vector<std::pair<long long, long long>> asked;
};

// The companion's side: keeps the last client and what it sent.
struct StandIn {
    explicit StandIn(quint16 port = 0) { listen(port); }
    // Kept apart from the constructor because a fatal gtest assertion returns from its function,
    // which works just in functions returning void.
    void listen(quint16 port) {
        ASSERT_TRUE(server.listen(QHostAddress::LocalHost, port));
        QObject::connect(&server, &QWebSocketServer::newConnection, [this] {
            // The server owns this socket, so the pointer is valid no longer than the server is. A
            // new connection replaces it.
            client = server.nextPendingConnection();
            ++connections;
            QObject::connect(client, &QWebSocket::textMessageReceived,
                             [this](const QString& text) { messages.push_back(json::parse(text.toStdString())); });
        });
    }
    QUrl url() const { return QUrl(QStringLiteral("ws://127.0.0.1:%1/bridge").arg(server.serverPort())); }
    // Runs the event loop until a message is there, for at most ten seconds. On a timeout it
    // returns a null value after recording the failure, since taking the front of an empty deque
    // is undefined. Messages come out in the order they arrived.
    json next() {
        EXPECT_TRUE(QTest::qWaitFor([this] { return !messages.empty(); }, 10'000));
        if (messages.empty()) return nullptr;
        json m = messages.front();
        messages.pop_front();
        return m;
    }
    QWebSocketServer server{QStringLiteral("stand-in"), QWebSocketServer::NonSecureMode};
    QWebSocket* client = nullptr;
    int connections = 0;
    std::deque<json> messages;
};

// Retries wait for the test, which records each delay.
struct ManualScheduler {
    // Replaces the bridge's own waiting: the delay is recorded and the call is kept until
    // runPending, so backoffs of many seconds take no real time. A newer call replaces the one
    // that was kept.
    void install(MendletBridge& bridge) {
        bridge.setScheduler([this](int ms, std::function<void()> call) {
            delays.push_back(ms);
            pending = std::move(call);
        });
    }
    void runPending() {
        auto call = std::move(pending);
        // Cleared before the call runs, because the call may schedule the next retry and store it
        // here. Clearing afterwards would throw that retry away.
        pending = nullptr;
        ASSERT_TRUE(call);
        call();
    }
    std::vector<int> delays;
    std::function<void()> pending;
};

TEST(MendletBridgeTest, AnnouncesItselfAndAnswersEachRequest) {
    StandIn standIn;
    FakeSource source;
    MendletBridge bridge(standIn.url());
    bridge.setSource(&source);
    bridge.connectToCompanion();
    // Waiting for the hello also runs the event loop, so the client pointer used below is set by
    // now.
    EXPECT_EQ(standIn.next(), (json{{"type", "hello"}, {"bundles", json::array({MendletBridge::applicationID})}}));
    EXPECT_TRUE(bridge.connected());

    // Bad requests get no reply: the next message is the reply to id 9.
    for (const char* bad : {R"({"id":"1","type":"focusState"})", R"({"id":2,"type":"unknown"})", R"({"id":3})",
                            R"({"id":1.5,"type":"focusState"})", "[1]", "not json"})
        standIn.client->sendTextMessage(QString::fromUtf8(bad));
    // The request itself is well formed. It goes unanswered because it came as a binary message.
    standIn.client->sendBinaryMessage(QByteArray("{\"id\":4,\"type\":\"focusState\"}"));
    standIn.client->sendTextMessage(QStringLiteral(R"({"id":9,"type":"focusState"})"));
    EXPECT_EQ(standIn.next(), (json{{"id", 9}, {"ok", true}, {"focused", true}}));

    standIn.client->sendTextMessage(QStringLiteral(R"({"id":10,"type":"precedingText"})"));
    EXPECT_EQ(standIn.next(),
              (json{{"id", 10}, {"ok", true}, {"text", "git sttaus"}, {"revision", 7}, {"confidence", "high"}}));

    standIn.client->sendTextMessage(QStringLiteral(R"({"id":11,"type":"targetRects","chars":5,"trailing":2})"));
    const json rects = standIn.next();
    EXPECT_EQ(rects["ok"], true);
    EXPECT_EQ(rects["coordSpace"], "screen");
    EXPECT_EQ(rects["rects"][0], (json{{"x", 10}, {"y", 20}, {"w", 24}, {"h", 16}}));
    // A missing or non-integer count reads as 0.
    standIn.client->sendTextMessage(QStringLiteral(R"({"id":12,"type":"targetRects","chars":"5"})"));
    EXPECT_EQ(standIn.next()["id"], 12);
    // The first count is what is left after the trailing part: 5 chars less 2 trailing gives 3.
    // The second request has "5" as a string and no trailing, so both read as 0.
    EXPECT_EQ(source.asked, (std::vector<std::pair<long long, long long>>{{3, 2}, {0, 0}}));
}

// No connection is opened here. The requests go straight to handle, which must still give each a
// reply with its id when there is no source to ask.
TEST(MendletBridgeTest, WithoutASourceEveryAnswerIsUnavailable) {
    MendletBridge bridge(QUrl(QStringLiteral("ws://127.0.0.1:1/bridge")));
    EXPECT_EQ(bridge.handle({{"id", 1}, {"type", "focusState"}}), (json{{"id", 1}, {"ok", true}, {"focused", false}}));
    EXPECT_EQ(bridge.handle({{"id", 2}, {"type", "precedingText"}}),
              (json{{"id", 2}, {"ok", true}, {"unavailable", true}}));
    // Taking 1 from the smallest long long would overflow, so this request checks that extreme
    // counts still get the ordinary reply.
    EXPECT_EQ(bridge.handle({{"id", 3}, {"type", "targetRects"}, {"chars", LLONG_MIN}, {"trailing", 1}}),
              (json{{"id", 3}, {"ok", true}, {"unavailable", true}}));
}

TEST(MendletBridgeTest, ReconnectionsWaitLongerUntilAMessageArrives) {
    auto standIn = std::make_unique<StandIn>();
    const quint16 port = standIn->server.serverPort();
    MendletBridge bridge(standIn->url());
    ManualScheduler scheduler;
    scheduler.install(bridge);
    bridge.connectToCompanion();
    standIn->next();  // hello

    // The companion quits; each failed attempt doubles the wait.
    standIn.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return scheduler.delays.size() == 1; }, 10'000));
    for (std::size_t attempt = 2; attempt <= 5; ++attempt) {
        scheduler.runPending();
        ASSERT_TRUE(QTest::qWaitFor([&] { return scheduler.delays.size() == attempt; }, 10'000));
    }
    // The wait doubles from 2 s to 16 s. The next step would be 32 s and is capped at 30 s.
    EXPECT_EQ(scheduler.delays, (std::vector<int>{2000, 4000, 8000, 16000, 30000}));
    EXPECT_FALSE(bridge.connected());
    EXPECT_EQ(bridge.retrySeconds(), 30);

    // Back again: a message resets the next wait.
    standIn = std::make_unique<StandIn>(port);
    scheduler.runPending();
    standIn->next();  // hello
    // Connecting and sending the hello leave the wait at 30 s. A message from the companion is
    // what brings it back to 2 s, so a listener that accepts and says nothing doesn't cause fast
    // retries.
    EXPECT_EQ(bridge.retrySeconds(), 30);
    standIn->client->sendTextMessage(QStringLiteral(R"({"id":1,"type":"focusState"})"));
    // Waiting for the reply makes sure the bridge has handled the request before its wait is read.
    standIn->next();
    EXPECT_EQ(bridge.retrySeconds(), 2);
}

TEST(MendletBridgeTest, AListenerOfAnotherUserGetsNoHello) {
    StandIn standIn;
    MendletBridge bridge(standIn.url());
    ManualScheduler scheduler;
    scheduler.install(bridge);
    std::vector<quint16> checked;
    bridge.setOwnerCheck([&](quint16 port) {
        checked.push_back(port);
        return false;
    });
    bridge.connectToCompanion();
    ASSERT_TRUE(QTest::qWaitFor([&] { return scheduler.delays.size() == 1; }, 10'000));
    EXPECT_EQ(checked, std::vector<quint16>{standIn.server.serverPort()});
    EXPECT_EQ(standIn.connections, 1);
    EXPECT_TRUE(standIn.messages.empty());
    EXPECT_FALSE(bridge.connected());
}

}  // namespace
}  // namespace tarnwick
