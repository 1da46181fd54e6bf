#include "Tarnwick/Core/Codex/Client/CodexAppServerRPC.h"

#include <gtest/gtest.h>

#include "FakeWebSocketServer.h"
#include "Support/TempFolder.h"

namespace tarnwick {
namespace {

using json = nlohmann::json;
using test::FakePeer;
using test::FakeWebSocketServer;
using test::TempFolder;

// A server that answers initialize, then sends `replies` after the second
// request (with "$ID" standing for that request's id).
FakeWebSocketServer::Handler scripted(std::vector<std::string> replies, std::vector<json>* requests = nullptr) {
    return [replies, requests](FakePeer& peer) {
        if (!peer.handshake())
            return;
        for (int i = 0; i < 2; ++i) {
            auto text = peer.readText();
            if (!text)
                return;
            json request = json::parse(*text);
            if (requests)
                requests->push_back(request);
            if (i == 0) {
                peer.sendText(R"({"method":"configWarning","params":{}})");
                peer.sendText(R"({"id":0,"result":{"codexHome":"/h"}})");
                continue;
            }
            for (auto reply : replies) {
                if (auto at = reply.find("$ID"); at != std::string::npos)
                    reply.replace(at, 3, request["id"].dump());
                peer.sendText(reply);
            }
        }
        peer.waitForClose();
    };
}

std::string describe(const tarnwick::base::Result<std::optional<CodexAppServerRPC::ThreadInfo>>& result) {
    if (!result)
        return "failure " + result.error().detail;
    if (!*result)
        return "unknown";
    const auto& t = **result;
    return t.id + " path=" + t.path.value_or("-") + " cwd=" + t.cwd.value_or("-") +
           " status=" + (t.status ? std::to_string(static_cast<int>(t.status->kind)) : "-") +
           " mode=" + t.historyMode.value_or("-");
}

TEST(CodexAppServerRPC, ThreadRead) {
    struct Case {
        const char* name;
        std::vector<std::string> replies;
        std::string expected;
    };
    const Case cases[] = {
        {"known thread, after a notification and another id",
         {R"({"method":"thread/started","params":{"threadId":"x"}})", R"({"id":5,"result":{}})",
          R"({"id":$ID,"result":{"thread":{"id":"t","path":"/r.jsonl","cwd":"/w","status":{"type":"idle"},)"
          R"("historyMode":"paginated"}}})"},
         "t path=/r.jsonl cwd=/w status=2 mode=paginated"},
        {"not found in any case", {R"({"id":$ID,"error":{"code":-1,"message":"Thread NOT FOUND"}})"}, "unknown"},
        {"not loaded", {R"({"id":$ID,"error":{"code":-32600,"message":"thread not loaded: t"}})"}, "unknown"},
        {"other error", {R"({"id":$ID,"error":{"code":-32600,"message":"invalid thread id"}})"},
         "failure thread/read: invalid thread id"},
        {"error without message", {R"({"id":$ID,"error":{"code":1}})"}, "failure thread/read: error"},
        {"result without thread", {R"({"id":$ID,"result":{}})"}, "unknown"},
        {"thread without id", {R"({"id":$ID,"result":{"thread":{"path":"/r"}}})"}, "unknown"},
        {"request answered by a server request", {R"({"id":$ID,"method":"x","params":{}})"}, "failure 切断: thread/read"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder dir;
        std::vector<json> requests;
        FakeWebSocketServer server(dir.path() + "/a.sock", scripted(c.replies, &requests));
        CodexCallOptions options{.receiveTimeout = 0.3};
        EXPECT_EQ(describe(CodexAppServerRPC::threadRead(server.path(), "t", options)), c.expected);
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(requests[0]["method"], "initialize");
        EXPECT_EQ(requests[0]["id"], 0);
        EXPECT_EQ(requests[0]["params"]["clientInfo"]["name"], "tarnwick-switch");
        EXPECT_EQ(requests[1], (json{{"jsonrpc", "2.0"}, {"id", 1}, {"method", "thread/read"},
                                     {"params", {{"threadId", "t"}, {"includeTurns", false}}}}));
    }
}

TEST(CodexAppServerRPC, Account) {
    struct Case {
        const char* name;
        std::string reply;
        std::optional<CodexAppServerRPC::Account> expected;
    };
    const Case cases[] = {
        {"nested", R"({"id":1,"result":{"account":{"type":"chatgpt","email":"a@b","planType":"pro"}}})",
         CodexAppServerRPC::Account{"chatgpt", "a@b", "pro"}},
        {"at the top", R"({"id":1,"result":{"type":"apiKey"}})", CodexAppServerRPC::Account{"apiKey"}},
        {"no account", R"({"id":1,"result":{"account":null,"requiresOpenaiAuth":true}})", std::nullopt},
        {"type not a string", R"({"id":1,"result":{"account":{"type":3}}})", std::nullopt},
        {"result not an object", R"({"id":1,"result":[]})", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder dir;
        FakeWebSocketServer server(dir.path() + "/a.sock", scripted({c.reply}));
        auto result = CodexAppServerRPC::account(server.path());
        ASSERT_TRUE(result) << result.error().detail;
        EXPECT_EQ(*result, c.expected);
    }
}

TEST(CodexAppServerRPC, Failures) {
    TempFolder dir;
    const std::string silentPath = dir.path() + "/silent.sock";
    FakeWebSocketServer silent(silentPath, [](FakePeer& peer) {
        peer.handshake();
        peer.waitForClose();
    });
    CodexCallOptions shortWait{.receiveTimeout = 0.2};
    // Accepts and never answers: the receive limit ends the call, long before
    // the request's deadline.
    auto result = CodexAppServerRPC::account(silentPath, shortWait);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().detail, "切断: initialize");

    result = CodexAppServerRPC::account(dir.path() + "/nobody.sock");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().detail, "接続できない: " + dir.path() + "/nobody.sock");

    // A chatty server whose answer never comes within the deadline.
    const std::string chattyPath = dir.path() + "/chatty.sock";
    FakeWebSocketServer chatty(chattyPath, [](FakePeer& peer) {
        peer.handshake();
        peer.readText();
        for (int i = 0; i < 5; ++i)
            peer.sendText(R"({"method":"configWarning"})");
        peer.waitForClose();
    });
    auto start = std::chrono::steady_clock::now();
    int ticks = 0;
    CodexCallOptions clock{.receiveTimeout = 3, .now = [&] { return start + std::chrono::seconds(3 * ticks++); }};
    result = CodexAppServerRPC::account(chattyPath, clock);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().detail, "時間切れ: initialize");

    // Text that is not UTF-8 cannot be sent.
    const std::string okPath = dir.path() + "/ok.sock";
    FakeWebSocketServer ok(okPath, scripted({R"({"id":1,"result":{}})"}));
    auto thread = CodexAppServerRPC::threadRead(okPath, "\xff");
    ASSERT_FALSE(thread);
    EXPECT_EQ(thread.error().detail, "送信失敗: thread/read");
}

}  // namespace
}  // namespace tarnwick
