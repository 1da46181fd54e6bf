// The observer client against a scripted app-server: generations, the
// back-off, observations handed over in order with their generation.
#include <gtest/gtest.h>

#include <mutex>

#include "BridgeTestSupport.h"
#include "FakeWebSocketServer.h"
#include "Support/TempFolder.h"
#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/Core/Codex/CodexObserverClient.h"

namespace tarnwick::test {
namespace {

class RecordingSink : public CodexObserverSink {
public:
    void applyGlobalObservation(const CodexAppServer::Observation& o, const CodexHome& home,
                                std::int64_t gen) override {
        lines.push_back(describe(o) + " home=" + home.key() + " gen=" + std::to_string(gen));
    }
    void observerLost(const CodexHome& home) override { lines.push_back("lost " + home.key()); }
    std::vector<std::string> lines;
};

class CodexObserverClientTest : public testing::Test {
protected:
    void SetUp() override {
        TWDebugLog::setCaptureForTesting([this](std::string_view l) {
            std::lock_guard lock(mutex);
            logs.emplace_back(l);
        });
    }
    void TearDown() override { TWDebugLog::setCaptureForTesting(nullptr); }

    CodexObserverClient::Services services() {
        CodexObserverClient::Services s;
        s.socketPath = [this](const CodexHome&) { return socket; };
        s.sink = [this]() -> CodexObserverSink* { return &sink; };
        s.willPause = [this](std::chrono::milliseconds d) {
            std::lock_guard lock(mutex);
            pauses.push_back(d);
        };
        s.pauseScale = 0.01;
        return s;
    }
    std::vector<std::chrono::milliseconds> pausesSoFar() {
        std::lock_guard lock(mutex);
        return pauses;
    }

    TempFolder dir;
    std::optional<std::string> socket;
    RecordingSink sink;
    std::mutex mutex;
    std::vector<std::string> logs;
    std::vector<std::chrono::milliseconds> pauses;
};

TEST_F(CodexObserverClientTest, GenerationsAndObservations) {
    socket = dir.path() + "/a.sock";
    std::atomic<int> served{0};
    FakeWebSocketServer server(*socket, [&](FakePeer& peer) {
        ASSERT_TRUE(peer.handshake());
        auto init = peer.readText();
        ASSERT_TRUE(init);
        EXPECT_EQ(*init, CodexObserverClient::initializeMessage);
        peer.sendText(R"({"jsonrpc":"2.0","id":0,"result":{}})");
        peer.sendText(R"({"jsonrpc":"2.0","method":"turn/started","params":{"threadId":"t1"}})");
        peer.sendText(R"({"jsonrpc":"2.0","method":"thread/status/changed","params":{"threadId":"t1","status":{"type":"idle"}}})");
        peer.sendText(R"({"jsonrpc":"2.0","method":"thread/closed","params":{"threadId":"t1"}})");
        ++served;
        // The first connection ends here; the second stays until stopped.
        if (served == 2)
            peer.waitForClose();
    });
    CodexObserverClient client(CodexHome{}, services());
    client.ensureRunning();
    client.ensureRunning();
    ASSERT_TRUE(spinUntil([&] { return client.generation() == 3 && sink.lines.size() == 5; }));
    EXPECT_TRUE(client.connected());
    EXPECT_EQ(server.connections(), 2) << "one loop";
    const std::vector<std::string> first{describe({.kind = CodexAppServer::Observation::Kind::threadStatus,
                                                   .threadId = "t1",
                                                   .status = CodexAppServer::ThreadStatus{
                                                       .kind = CodexAppServer::ThreadStatus::Kind::idle}}) +
                                              " home=default gen=1",
                                          describe({.kind = CodexAppServer::Observation::Kind::threadClosed,
                                                    .threadId = "t1"}) +
                                              " home=default gen=1",
                                          "lost default"};
    EXPECT_EQ(std::vector<std::string>(sink.lines.begin(), sink.lines.begin() + 3), first);
    EXPECT_EQ(sink.lines[3], first[0].substr(0, first[0].size() - 1) + "3");
    client.stop();
    std::lock_guard lock(mutex);
    EXPECT_NE(std::find(logs.begin(), logs.end(), "codex observer[default]: connected gen=1"), logs.end());
    EXPECT_NE(std::find(logs.begin(), logs.end(), "codex observer[default]: disconnected gen=1"), logs.end());
    EXPECT_NE(std::find(logs.begin(), logs.end(), "codex observer[default]: connected gen=3"), logs.end());
}

TEST_F(CodexObserverClientTest, FailedAttemptsDoubleThePause) {
    socket = dir.path() + "/a.sock";
    FakeWebSocketServer server(*socket, [&](FakePeer& peer) {
        ASSERT_TRUE(peer.handshake());
        (void)peer.readText();
        peer.sendText(R"({"jsonrpc":"2.0","id":0,"error":{"code":-1,"message":"no"}})");
    });
    CodexObserverClient client(CodexHome{"/h/two"}, services());
    client.ensureRunning();
    ASSERT_TRUE(spinUntil([&] { return pausesSoFar().size() >= 7; }));
    client.stop();
    auto seen = pausesSoFar();
    using std::chrono::milliseconds;
    EXPECT_EQ(std::vector<milliseconds>(seen.begin(), seen.begin() + 7),
              (std::vector<milliseconds>{milliseconds(1000), milliseconds(2000), milliseconds(4000),
                                         milliseconds(8000), milliseconds(16000), milliseconds(30000),
                                         milliseconds(30000)}));
    EXPECT_EQ(client.generation(), 0);
    EXPECT_FALSE(client.connected());
    EXPECT_TRUE(sink.lines.empty());
}

TEST_F(CodexObserverClientTest, LateDisconnectIsIgnored) {
    CodexObserverClient client(CodexHome{}, services());
    EXPECT_EQ(client.noteConnected(), 1);
    client.noteDisconnected(1);
    EXPECT_EQ(client.generation(), 2);
    EXPECT_EQ(client.noteConnected(), 3);
    client.noteDisconnected(1);
    EXPECT_TRUE(client.connected());
    EXPECT_EQ(client.generation(), 3);
    EXPECT_EQ(sink.lines, (std::vector<std::string>{"lost default"}));
}

TEST_F(CodexObserverClientTest, Registry) {
    CodexHome work{"/home/u/.codex-work"};
    EXPECT_EQ(&CodexObserverClient::forHome(work), &CodexObserverClient::forHome(CodexHome{"/home/u/.codex-work"}));
    EXPECT_EQ(&CodexObserverClient::forHome(CodexHome{}), &CodexObserverClient::shared());
    EXPECT_NE(&CodexObserverClient::forHome(work), &CodexObserverClient::shared());
    EXPECT_FALSE(CodexObserverClient::shared().started());
}

}  // namespace
}  // namespace tarnwick::test
