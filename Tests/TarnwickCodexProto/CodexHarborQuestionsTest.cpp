#include "TarnwickCodexProto/CodexHarborQuestions.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "BridgeTestSupport.h"
#include "Support/ScopedEnv.h"
#include "TarnwickCodexProto/BridgeState.h"

using namespace codextest;
using tarnwick::codexproto::CodexHarborQuestions;
using nlohmann::json;
using Keys = std::vector<std::string>;

namespace {

class Bridge : public ::testing::Test {
protected:
    // A question connection and its question line.
    struct Asked {
        CompanionConnection connection;
        json line;
    };

    Asked nextQuestion() {
        auto connection = companion.accept();
        EXPECT_TRUE(connection);
        if (!connection) return {CompanionConnection(tarnwick::base::UniqueFd()), json()};
        auto line = connection->readJson();
        EXPECT_TRUE(line);
        return {std::move(*connection), line.value_or(json())};
    }

    bool keysAre(const Keys& expected) {
        return eventually([&] { return h.bridge->openQuestionKeys() == expected; });
    }

    TempFolder folder;
    FakeCompanion companion{folder.path() + "/bridge.sock"};
    BridgeHarness h{companion.path()};
};

json reply(const json& id, const json& body) {
    json message = body;
    message["id"] = id;
    return message;
}

}  // namespace

TEST_F(Bridge, RequestQuestionAnsweredFromTheCompanion) {
    h.fromServer(requestUserInput(7));
    auto asked = nextQuestion();
    EXPECT_EQ(asked.line["v"], 1);
    EXPECT_EQ(asked.line["event"], "CodexUserInput");
    EXPECT_EQ(asked.line["agent"], "codex");
    EXPECT_EQ(asked.line["sessionId"], "thr-1");
    EXPECT_TRUE(asked.line["ts"].is_number());
    EXPECT_EQ(asked.line["data"]["tool_name"], "request_user_input");
    EXPECT_EQ(asked.line["data"]["tool_input"]["questions"],
              json::parse(R"([{"id":"q1","header":"Mode","question":"Pick one",
                  "options":[{"label":"A","description":"first"},{"label":"B"}]}])"));

    ASSERT_TRUE(asked.connection.sendLine(R"({"behavior":"allow","answers":["B"]})"));
    ASSERT_TRUE(h.waitForReceived(1));
    EXPECT_EQ(h.received()[0], R"({"id":7,"result":{"answers":{"q1":{"answers":["B"]}}}})");

    // The answer is a response: the app-server confirms it by resolving the request.
    h.fromServer({{"method", "serverRequest/resolved"}, {"params", {{"threadId", "thr-1"}, {"requestId", 7}}}});
    EXPECT_EQ(asked.connection.readJson(), json::parse(R"({"accepted":true,"error":""})"));
    EXPECT_TRUE(asked.connection.closedByPeer());
    EXPECT_TRUE(keysAre({}));
}

TEST_F(Bridge, TheTerminalsOwnReplyCancelsOnlyTheSameId) {
    struct Case {
        std::string_view name;
        json replyId;
        Keys open;
    };
    const Case cases[] = {
        {"number 7 answers rpc:n:7", 7, {}},
        {"string 7 is another request", "7", {"rpc:n:7"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BridgeHarness harness(folder.path() + "/none.sock", "thr-1");
        harness.fromServer(requestUserInput(7));
        ASSERT_EQ(harness.bridge->openQuestionKeys(), Keys{"rpc:n:7"});
        harness.sendFromUI({{"id", c.replyId}, {"result", {{"answers", json::object()}}}});
        EXPECT_EQ(harness.bridge->openQuestionKeys(), c.open);
    }
}

TEST_F(Bridge, UnusableRequestsAndOtherThreadsAreIgnored) {
    json tooMany = requestUserInput(1);
    tooMany["params"]["questions"] = json::array();
    for (int i = 0; i < 33; ++i) tooMany["params"]["questions"].push_back({{"id", std::to_string(i)}, {"question", "?"}});
    json secret = requestUserInput(2);
    secret["params"]["questions"][0]["isSecret"] = true;
    json noTurn = requestUserInput(3);
    noTurn["params"].erase("turnId");
    json fractionalId = requestUserInput(4.5);
    struct Case {
        std::string_view name;
        json message;
    };
    const Case cases[] = {
        {"33 questions", tooMany},
        {"a secret question", secret},
        {"no turn id", noTurn},
        {"an id that gives no key", fractionalId},
        {"another thread", requestUserInput(5, "thr-2")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        h.fromServer(c.message);
        EXPECT_EQ(h.bridge->openQuestionKeys(), Keys{});
    }
    BridgeHarness unbound(companion.path(), std::nullopt);
    unbound.fromServer(requestUserInput(6));
    EXPECT_EQ(unbound.bridge->openQuestionKeys(), Keys{}) << "no bound thread";
}

TEST_F(Bridge, AsyncMessageGivesOneQuestionPerTitle) {
    h.fromServer(asyncMessage("item-9", {"First?", "Second?"}));
    EXPECT_EQ(h.bridge->openQuestionKeys(), (Keys{"async:item-9:0", "async:item-9:1"}));
    std::vector<json> records;
    for (int i = 0; i < 2; ++i) {
        auto asked = nextQuestion();
        EXPECT_EQ(asked.line["data"]["tool_name"], "request_user_input_async");
        records.push_back(asked.line["data"]["tool_input"]["questions"]);
    }
    std::sort(records.begin(), records.end(), [](const json& a, const json& b) { return a.dump() < b.dump(); });
    EXPECT_EQ(records[0], json::parse(R"([{"id":"0","question":"First?","options":[{"label":"yes"},{"label":"no"}]}])"));
    EXPECT_EQ(records[1], json::parse(R"([{"id":"1","question":"Second?","options":[{"label":"yes"},{"label":"no"}]}])"));
}

TEST_F(Bridge, ARequestIsAddedOncePerBinding) {
    h.fromServer(requestUserInput(7));
    h.sendFromUI({{"id", 7}, {"result", json::object()}});  // answered in the terminal
    h.fromServer(requestUserInput(7));
    EXPECT_EQ(h.bridge->openQuestionKeys(), Keys{}) << "seen before on this thread";
    h.bridge->bind("thr-2");
    h.bridge->bind("thr-1");
    h.fromServer(requestUserInput(7));
    EXPECT_EQ(h.bridge->openQuestionKeys(), Keys{"rpc:n:7"});
    h.bridge->bind("thr-2");
    EXPECT_EQ(h.bridge->openQuestionKeys(), Keys{}) << "rebinding cancels";
}

TEST_F(Bridge, MessageAnswerSteersTheActiveTurnThenStartsOneWhenNotSteerable) {
    h.fromServer(asyncMessage("item-1", {"Proceed?"}));
    auto asked = nextQuestion();
    ASSERT_TRUE(asked.connection.sendLine(R"({"behavior":"allow","answers":["yes"]})"));
    ASSERT_TRUE(h.waitForReceived(1));
    json steer = h.receivedJson(0);
    EXPECT_EQ(steer["method"], "turn/steer");
    EXPECT_TRUE(steer["id"].get<std::string>().starts_with("harborlight-answer-"));
    EXPECT_EQ(steer["params"], json::parse(R"({"threadId":"thr-1","expectedTurnId":"turn-1",
        "input":[{"type":"text","text":"> Proceed?\n\nyes","text_elements":[]}]})"));

    h.fromServer(reply(steer["id"], {{"error", {{"code", -32600}, {"message", "turn is notSteerable"}}}}));
    h.sendFromUI({{"method", "thread/read"}});  // a frame boundary alone does not resend it
    // The next turn event does; with no turn running it starts one.
    h.fromServer(turnEvent("turn/completed", "turn-1", "completed"));
    ASSERT_TRUE(h.waitForReceived(3));
    EXPECT_EQ(h.receivedJson(1)["method"], "thread/read");
    json start = h.receivedJson(2);
    EXPECT_EQ(start["method"], "turn/start");
    EXPECT_FALSE(start["params"].contains("expectedTurnId"));
    EXPECT_NE(start["id"], steer["id"]);
    h.fromServer(reply(start["id"], {{"result", {{"turn", {{"id", "turn-2"}}}}}}));
    EXPECT_EQ(asked.connection.readJson(), json::parse(R"({"accepted":true,"error":""})"));
    EXPECT_TRUE(asked.connection.closedByPeer());
}

TEST_F(Bridge, RejectedAnswerIsReportedAndMayBeAnsweredAgain) {
    h.fromServer(asyncMessage("item-1", {"Name?"}));
    auto asked = nextQuestion();
    ASSERT_TRUE(asked.connection.sendLine(R"({"behavior":"allow","answers":["x"]})"));
    ASSERT_TRUE(h.waitForReceived(1));
    h.fromServer(reply(h.receivedJson(0)["id"], {{"error", {{"code", 1}}}}));
    EXPECT_EQ(asked.connection.readJson(), json::parse(R"({"accepted":false,"error":"Codex rejected the answer."})"));

    ASSERT_TRUE(asked.connection.sendLine(R"({"behavior":"allow","answers":["y"]})"));
    ASSERT_TRUE(h.waitForReceived(2));
    h.fromServer(reply(h.receivedJson(1)["id"], {{"error", {{"message", "bad input"}}}}));
    EXPECT_EQ(asked.connection.readJson(), json::parse(R"({"accepted":false,"error":"bad input"})"));
    EXPECT_EQ(h.bridge->openQuestionKeys(), Keys{"async:item-1:0"});
}

TEST_F(Bridge, AnswersWaitForTheEndOfTheTerminalsMessage) {
    h.fromServer(requestUserInput(7));
    auto asked = nextQuestion();
    const std::string first = maskedText(R"({"method":"turn/interrupt"})");
    const std::string fragment = frame(R"({"method":)", {.fin = false, .key = {{1, 2, 3, 4}}});
    const std::string rest = frame(R"("x"})", {.opcode = 0, .key = {{4, 3, 2, 1}}});
    ASSERT_TRUE(h.bridge->forwardClient(first.substr(0, 6)));  // half a frame
    ASSERT_TRUE(asked.connection.sendLine(R"({"behavior":"allow","answers":["A"]})"));
    ASSERT_TRUE(h.bridge->forwardClient(first.substr(6) + fragment));  // now inside a fragmented message
    ASSERT_TRUE(eventually([&] { return h.received().size() == 1; }));
    EXPECT_EQ(h.received()[0], R"({"method":"turn/interrupt"})");
    ASSERT_TRUE(h.bridge->forwardClient(rest));
    ASSERT_TRUE(h.waitForReceived(3));
    EXPECT_EQ(h.received()[1], R"({"method":"x"})");
    EXPECT_EQ(h.receivedJson(2)["result"]["answers"]["q1"]["answers"], json::array({"A"}));
}

TEST_F(Bridge, TurnEventsCancelQuestions) {
    struct Case {
        std::string_view name;
        json event;
        Keys open;
    };
    const Case cases[] = {
        {"failed turn cancels everything", turnEvent("turn/completed", "turn-1", "failed"), {}},
        {"interrupted turn cancels everything", turnEvent("turn/started", "turn-1", "interrupted"), {}},
        {"completed turn cancels its unanswered message questions", turnEvent("turn/completed", "turn-1", "completed"),
         {"rpc:n:7"}},
        {"another turn completing cancels nothing", turnEvent("turn/completed", "turn-0", "completed"),
         {"async:m:0", "rpc:n:7"}},
        {"thread closed", {{"method", "thread/closed"}, {"params", {{"threadId", "thr-1"}}}}, {}},
        {"another thread closed", {{"method", "thread/closed"}, {"params", {{"threadId", "thr-9"}}}},
         {"async:m:0", "rpc:n:7"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BridgeHarness harness(folder.path() + "/none.sock");
        harness.fromServer(requestUserInput(7));
        harness.fromServer(asyncMessage("m", {"Q?"}));
        harness.fromServer(c.event);
        EXPECT_EQ(harness.bridge->openQuestionKeys(), c.open);
    }
}

TEST_F(Bridge, ResolvedElsewhereCancelsAnUnsentRequest) {
    h.fromServer(requestUserInput("r1"));
    h.fromServer({{"method", "serverRequest/resolved"}, {"params", {{"threadId", "thr-1"}, {"requestId", "r1"}}}});
    EXPECT_EQ(h.bridge->openQuestionKeys(), Keys{});
}

TEST_F(Bridge, TypedRepliesCancelMessageQuestions) {
    const std::string block =
        R"(<send_user_message_question_reply>[{"question":"Dup?","answer":"a"},{"question":"One?","answer":"b"}]</send_user_message_question_reply>)";
    struct Case {
        std::string_view name;
        std::function<void(BridgeHarness&)> act;
        Keys open;
    };
    auto uiTurn = [](std::string text) {
        return json{{"id", 40},
                    {"method", "turn/start"},
                    {"params", {{"threadId", "thr-1"}, {"input", {{{"type", "text"}, {"text", text}}}}}}};
    };
    const Keys all{"async:a:0", "async:b:0", "async:b:1"};
    const Case cases[] = {
        {"reply block from the terminal names one unique and one shared text",
         [&](BridgeHarness& x) { x.sendFromUI(uiTurn(block)); }, {"async:b:0", "async:b:1"}},
        {"user message item with the block",
         [&](BridgeHarness& x) {
             x.fromServer({{"method", "item/completed"},
                           {"params",
                            {{"threadId", "thr-1"},
                             {"turnId", "turn-1"},
                             {"item", {{"type", "userMessage"}, {"content", {{{"type", "text"}, {"text", block}}}}}}}}});
         },
         {"async:b:0", "async:b:1"}},
        {"quoted answer", [&](BridgeHarness& x) { x.sendFromUI(uiTurn("> One?\n\nsure")); }, {"async:b:0", "async:b:1"}},
        {"quoted but blank answer", [&](BridgeHarness& x) { x.sendFromUI(uiTurn("> One?\n\n  \n")); }, all},
        {"quote of a shared text", [&](BridgeHarness& x) { x.sendFromUI(uiTurn("> Dup?\n\nok")); }, all},
        {"turn of another thread",
         [&](BridgeHarness& x) {
             json other = uiTurn("> One?\n\nsure");
             other["params"]["threadId"] = "thr-2";
             x.sendFromUI(other);
         },
         all},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BridgeHarness harness(folder.path() + "/none.sock");
        harness.fromServer(asyncMessage("a", {"One?"}));
        harness.fromServer(asyncMessage("b", {"Dup?", "Dup?"}));
        ASSERT_EQ(harness.bridge->openQuestionKeys(), all);
        c.act(harness);
        EXPECT_EQ(harness.bridge->openQuestionKeys(), c.open);
    }
}

TEST_F(Bridge, DisabledByEnvironment) {
    {
        tarnwick::test::ScopedEnv disabled("HARBORLIGHT_DISABLE", "1");
        h.fromServer(requestUserInput(7));
        h.fromServer(asyncMessage("m", {"Q?"}));
    }
    EXPECT_EQ(h.bridge->openQuestionKeys(), Keys{});
    EXPECT_FALSE(companion.accept(50ms));
}

TEST_F(Bridge, LossAndCloseCancelEverything) {
    h.fromServer(requestUserInput(7));
    h.bridge->observationLost();
    EXPECT_EQ(h.bridge->openQuestionKeys(), Keys{});
    EXPECT_TRUE(h.bridge->live());
    h.fromServer(requestUserInput(8));
    EXPECT_EQ(h.bridge->openQuestionKeys(), Keys{"rpc:n:8"});
    h.bridge->close();
    EXPECT_EQ(h.bridge->openQuestionKeys(), Keys{});
    EXPECT_FALSE(h.sendFromUI({{"method", "x"}}));
    h.fromServer(requestUserInput(9));
    EXPECT_EQ(h.bridge->openQuestionKeys(), Keys{});
}

TEST_F(Bridge, AFailedWriteEndsTheBridge) {
    h.fromServer(requestUserInput(7));
    h.failWrites = true;
    EXPECT_FALSE(h.sendFromUI({{"method", "x"}}));
    EXPECT_FALSE(h.bridge->live());
    EXPECT_EQ(h.bridge->openQuestionKeys(), Keys{});
}

TEST_F(Bridge, CompressionOnTheTerminalSideStopsObservation) {
    BridgeHarness compressed(companion.path());
    compressed.fromServer(requestUserInput(7));
    ASSERT_EQ(compressed.bridge->openQuestionKeys(), Keys{"rpc:n:7"});
    // A fresh bridge whose handshake negotiates an extension.
    CodexHarborQuestions bridge(companion.path(), [](std::string_view) { return true; },
                                std::make_shared<tarnwick::codexproto::ManualBridgeClock>());
    bridge.bind("thr-1");
    ASSERT_TRUE(bridge.forwardClient("GET / HTTP/1.1\r\nSec-WebSocket-Extensions: permessage-deflate\r\n\r\n"));
    bridge.observeServer(requestUserInput(7).dump());
    EXPECT_EQ(bridge.openQuestionKeys(), Keys{});
    EXPECT_TRUE(bridge.live());
}

// The exchange threads must not outlive the bridge they use.
TEST_F(Bridge, DestructionWaitsForBlockedExchangeThreads) {
    h.fromServer(requestUserInput(7));
    auto asked = nextQuestion();  // its thread now blocks reading the companion
    TempFolder nowhere;
    BridgeHarness retrying(nowhere.path() + "/none.sock");
    retrying.fromServer(requestUserInput(8));  // its thread waits to retry; the test clock never moves
    ASSERT_TRUE(eventually([&] { return retrying.clock->waiting() == 1; }));
    retrying.bridge.reset();
    EXPECT_EQ(retrying.clock->waiting(), 0);
    h.bridge.reset();
    EXPECT_TRUE(asked.connection.closedByPeer());
}

TEST(BridgeSeenKeys, OldestAreForgottenPastTheBound) {
    tarnwick::codexproto::SeenKeys seen;
    using tarnwick::codexproto::SeenKeys;
    for (std::size_t i = 0; i < SeenKeys::maxKeys; ++i) ASSERT_TRUE(seen.insert("k" + std::to_string(i)));
    EXPECT_FALSE(seen.insert("k0"));
    EXPECT_TRUE(seen.insert("one more"));
    EXPECT_EQ(seen.size(), SeenKeys::maxKeys);
    EXPECT_TRUE(seen.insert("k0")) << "the oldest was forgotten";
    EXPECT_FALSE(seen.insert("k2"));
}

TEST(BridgeSocketPath, FromTheEnvironmentOrTheDataFolder) {
    tarnwick::test::ScopedEnv env("HARBORLIGHT_SOCKET", "/run/custom.sock");
    EXPECT_EQ(CodexHarborQuestions(std::nullopt, [](std::string_view) { return true; }).harborSocket(),
              "/run/custom.sock");
    env.set("HARBORLIGHT_SOCKET", std::nullopt);
    env.set("XDG_DATA_HOME", "/data/home");
    EXPECT_EQ(CodexHarborQuestions(std::nullopt, [](std::string_view) { return true; }).harborSocket(),
              "/data/home/harborlight/bridge.sock");
    EXPECT_EQ(CodexHarborQuestions("/given.sock", [](std::string_view) { return true; }).harborSocket(), "/given.sock");
}
