/*
 * Plays both ends of the bridge's talk with its companion over a unix socket: BridgeHarness feeds
 * in server messages and terminal answers, and FakeCompanion accepts the connections and replies.
 * A question from the server leads to a connection, and the reply decides whether it is answered,
 * dismissed or asked again after two seconds. Those two seconds run on a test clock that the tests
 * advance themselves, so the exchange thread has to be waiting on it before time moves. The
 * HarborExchangeIO tests call the line and connect functions directly on real sockets.
 */
#include "TarnwickCodexProto/HarborExchange.h"

#include <sys/socket.h>

#include <gtest/gtest.h>

#include "BridgeTestSupport.h"

using namespace codextest;
using tarnwick::codexproto::HarborExchange;
using nlohmann::json;
using Keys = std::vector<std::string>;

namespace {

// Members are built in this order and destroyed in reverse: the folder has to exist before the
// socket path in it, and the companion listens before the harness starts. At the end the harness
// goes first and the folder last.
class Exchange : public ::testing::Test {
protected:
    TempFolder folder;
    std::string path = folder.path() + "/bridge.sock";
    std::unique_ptr<FakeCompanion> companion = std::make_unique<FakeCompanion>(path);
    BridgeHarness h{path};

    // Moves the test clock on once the exchange thread waits on it.
    void advanceWhenWaiting(std::chrono::milliseconds by) {
        // If time moved before the thread began its wait, the step might not count towards that
        // wait. A failed ASSERT here leaves only this helper, and the test goes on.
        ASSERT_TRUE(eventually([&] { return h.clock->waiting() >= 1; }));
        h.clock->advance(by);
    }
};

}  // namespace

TEST_F(Exchange, WithoutACompanionItRetriesEveryTwoSeconds) {
    companion->stop();
    h.fromServer(requestUserInput(7));
    // Moves no time; it only makes sure that the first attempt has failed and the retry wait has
    // begun before the companion listens again.
    advanceWhenWaiting(0ms);
    companion->listen();
    h.clock->advance(1900ms);
    EXPECT_FALSE(companion->accept(100ms)) << "too early";
    h.clock->advance(100ms);
    auto connection = companion->accept();
    ASSERT_TRUE(connection);
    // If nothing was read, value_or gives a null value, and looking up a key in it yields null, so
    // the check fails without a crash.
    EXPECT_EQ(connection->readJson().value_or(json())["sessionId"], "thr-1");
    // Answered in the terminal: the question goes and so does its connection.
    h.sendFromUI({{"id", 7}, {"result", json::object()}});
    EXPECT_TRUE(connection->closedByPeer());
    EXPECT_EQ(h.bridge->openQuestionKeys(), Keys{});
}

TEST_F(Exchange, DismissalClosesAndForgetsTheQuestion) {
    struct Case {
        std::string_view name;
        std::string line;
    };
    // These are all JSON objects whose behavior is not exactly "allow". That counts as a dismissal
    // even with answers present, unlike the unusable replies in the next test, which lead to a
    // retry.
    const Case cases[] = {
        {"deny", R"({"behavior":"deny"})"},
        {"empty object", "{}"},
        {"behavior not a string", R"({"behavior":true,"answers":["A"]})"},
        {"allow in other letter case", R"({"behavior":"Allow","answers":["A"]})"},
    };
    int id = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh id makes each case a new question, not a repeat of the one just dismissed.
        h.fromServer(requestUserInput(id++));
        auto connection = companion->accept();
        ASSERT_TRUE(connection);
        ASSERT_TRUE(connection->readLine());
        connection->sendLine(c.line);
        EXPECT_TRUE(connection->closedByPeer());
        EXPECT_EQ(h.bridge->openQuestionKeys(), Keys{});
        EXPECT_TRUE(h.received().empty()) << "the request stays for the terminal";
    }
}

TEST_F(Exchange, UnusableAnswersCloseAndAskAgainAfterTwoSeconds) {
    struct Case {
        std::string_view name;
        std::string bytes;
    };
    // The question wants one answer, so two are as unusable as none. The last case never sends a
    // line feed and keeps the connection open, so the bridge has to give up on size alone.
    const Case cases[] = {
        {"two answers to one record", R"({"behavior":"allow","answers":["A","B"]})" "\n"},
        {"blank answer", R"({"behavior":"allow","answers":[" \n"]})" "\n"},
        {"answers not strings", R"({"behavior":"allow","answers":[1]})" "\n"},
        {"no answers", R"({"behavior":"allow"})" "\n"},
        {"not JSON", "allow\n"},
        {"not an object", "[1]\n"},
        {"64,000 bytes without a line feed", std::string(64000, ' ')},
    };
    // Asked once, outside the loop: every later connection is a retry of this same question.
    h.fromServer(requestUserInput(7));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto connection = companion->accept();
        ASSERT_TRUE(connection);
        const auto question = connection->readJson();
        ASSERT_TRUE(question);
        connection->send(c.bytes);
        EXPECT_TRUE(connection->closedByPeer());
        EXPECT_EQ(h.bridge->openQuestionKeys(), Keys{"rpc:n:7"});
        advanceWhenWaiting(1999ms);
        EXPECT_FALSE(companion->accept(50ms));
        // Completes the 2,000 ms, so the next turn of the loop, or the check after it, finds a new
        // connection.
        h.clock->advance(1ms);
    }
    auto again = companion->accept();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->readJson().value_or(json())["data"]["tool_input"]["questions"][0]["id"], "q1");
    EXPECT_TRUE(h.received().empty());
}

TEST_F(Exchange, AnswersAreSentUntrimmed) {
    h.fromServer(requestUserInput(7));
    auto connection = companion->accept();
    ASSERT_TRUE(connection && connection->readLine());
    // Inside the raw string \n is a JSON escape, so the answer ends in a real line feed.
    // Whitespace alone is refused as blank, but around other text it has to arrive untouched.
    connection->sendLine(R"({"behavior":"allow","answers":["  B \n"],"extra":1})");
    ASSERT_TRUE(h.waitForReceived(1));
    EXPECT_EQ(h.receivedJson(0)["result"]["answers"]["q1"]["answers"], json::array({"  B \n"}));
}

// The outcome still settles the question when the companion has gone by
// then; reporting to it fails quietly (no SIGPIPE).
TEST_F(Exchange, OutcomeAfterTheCompanionLeft) {
    h.fromServer(requestUserInput(7));
    {
        auto connection = companion->accept();
        ASSERT_TRUE(connection && connection->readLine());
        connection->sendLine(R"({"behavior":"allow","answers":["A"]})");
        // Waits until the answer has gone through before the block ends and drops the connection;
        // closing sooner could lose the reply.
        ASSERT_TRUE(h.waitForReceived(1));
    }
    h.fromServer({{"method", "serverRequest/resolved"}, {"params", {{"threadId", "thr-1"}, {"requestId", 7}}}});
    EXPECT_TRUE(eventually([&] { return h.bridge->openQuestionKeys().empty(); }));
    EXPECT_FALSE(companion->accept(50ms)) << "not asked again";
}

TEST(HarborExchangeIO, ReadLine) {
    struct Case {
        std::string_view name;
        std::string bytes;
        std::optional<std::string> expected;
    };
    // The limit includes the line feed: 63,999 bytes and the feed make 64,000. An empty line is a
    // result, not a failure, while text cut off by the end of the stream is no line. 0xC3 opens a
    // two-byte UTF-8 sequence that "(" can't continue.
    const Case cases[] = {
        {"line", "{\"a\":1}\nrest", "{\"a\":1}"},
        {"empty line", "\n", ""},
        {"63,999 bytes", std::string(63999, 'x') + "\n", std::string(63999, 'x')},
        {"64,000 bytes", std::string(64000, 'x') + "\n", std::nullopt},
        {"end of stream without a line feed", "partial", std::nullopt},
        {"not UTF-8", "\xC3(\n", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int fds[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        tarnwick::base::UniqueFd reader(fds[0]), writer(fds[1]);
        // Sends from its own thread, because a large send can block until the other end reads.
        std::thread feeder([&] {
            (void)::send(writer.get(), c.bytes.data(), c.bytes.size(), MSG_NOSIGNAL);
            ::shutdown(writer.get(), SHUT_WR);
        });
        EXPECT_EQ(HarborExchange::readLine(reader.get()), c.expected);
        // readLine may stop early on an overlong line. Closing the reader first makes a blocked
        // send fail; otherwise the join could wait forever.
        reader.reset();
        feeder.join();
    }
}

TEST(HarborExchangeIO, SendLineToAClosedPeerFailsWithoutASignal) {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    tarnwick::base::UniqueFd mine(fds[0]);
    ::close(fds[1]);
    // By default SIGPIPE ends the process, so a signal here would take down the whole test run
    // instead of failing one check.
    EXPECT_FALSE(HarborExchange::sendLine({{"accepted", true}}, mine.get()));
}

TEST(HarborExchangeIO, ConnectRefusals) {
    TempFolder folder;
    const std::string path = folder.path() + "/c.sock";
    // The companion lives in this process, so its peer uid is the test's own. Asking for another
    // uid therefore has to fail on a path that has just connected.
    FakeCompanion companion(path);
    EXPECT_TRUE(HarborExchange::connect(path));
    EXPECT_FALSE(HarborExchange::connect(folder.path() + "/missing.sock"));
    EXPECT_FALSE(HarborExchange::connect("/tmp/" + std::string(99, 'l'))) << "104 bytes";
    // Its answers would become the user's turns: a peer of another user is
    // as good as no companion.
    EXPECT_FALSE(HarborExchange::connect(path, ::getuid() + 1));
}
