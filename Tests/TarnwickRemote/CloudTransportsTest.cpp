// The handshake and viewer transports over a hand-driven data channel; the
// handshake queue is the test's own thread, so completions arrive as the
// event loop turns.
#include <QObject>

#include <gtest/gtest.h>

#include "CloudTestSupport.h"
#include "RemoteTestSupport.h"
#include "Tarnwick/Remote/CloudViewerTransport.h"
#include "Tarnwick/Remote/DataChannelHandshakeTransport.h"

namespace tarnwick {
namespace {

using State = RemoteDataChannel::State;
using test::FakeChannel;
using test::pumpUntil;
using test::RemoteFixture;

// What one receive produced: "frame X", "error E" or nothing yet.
struct Received {
    std::string outcome;
    HandshakeRawTransport::ReceiveCompletion completion() {
        return [this](std::optional<std::string> bytes, std::optional<std::string> error) {
            // Bytes win over an error, and an error without text reads "error ?", so a completion
            // that ran never leaves the outcome empty.
            outcome = bytes ? "frame " + *bytes : "error " + error.value_or("?");
        };
    }
};

struct HandshakeChannel {
    QObject queue;
    std::shared_ptr<FakeChannel> channel = std::make_shared<FakeChannel>();
    // Declared last because its initialiser uses the channel and the queue; members are built in
    // the order of declaration.
    std::shared_ptr<DataChannelHandshakeTransport> transport = DataChannelHandshakeTransport::create(channel, &queue);

    std::string receive() {
        Received r;
        transport->receiveHandshakeFrame(r.completion());
        // The wait is bounded and its result unused: a receive that is still waiting after 200 ms
        // gives the empty string, which callers compare against.
        pumpUntil([&] { return !r.outcome.empty(); }, std::chrono::milliseconds(200));
        return r.outcome;
    }
    std::string send(const std::string& bytes) {
        // The outer optional tells whether the completion ran, the inner one carries its error. A
        // completion that ran without an error gives "ok"; one that never ran fails the
        // expectation below.
        std::optional<std::optional<std::string>> result;
        transport->sendHandshakeFrame(bytes, [&](std::optional<std::string> e) { result = e; });
        EXPECT_TRUE(pumpUntil([&] { return result.has_value(); }));
        return result && *result ? **result : "ok";
    }
};

TEST(DataChannelHandshakeTransportTest, EarlyFramesWaitAndOnlyTheLatestIsKept) {
    HandshakeChannel h;
    h.channel->receive("first");
    h.channel->receive("second", true);  // binary is a frame like any other
    // No receive was waiting when the two frames came, so "second" took the place of "first"
    // instead of queueing behind it.
    EXPECT_EQ(h.receive(), "frame second");
    EXPECT_EQ(h.receive(), "");  // nothing left: the receive waits

    Received waiting;
    h.transport->receiveHandshakeFrame(waiting.completion());
    // A condition that is never true just turns the event loop for 20 ms. That lets the receive
    // settle in as the waiting one, so "third" meets it directly and does not take the path of an
    // early frame.
    pumpUntil([] { return false; }, std::chrono::milliseconds(20));
    h.channel->receive("third");
    ASSERT_TRUE(pumpUntil([&] { return !waiting.outcome.empty(); }));
    EXPECT_EQ(waiting.outcome, "frame third");
}

TEST(DataChannelHandshakeTransportTest, EndsOfTheChannelAndOfTheHandshake) {
    struct Case {
        const char* name;
        std::function<void(HandshakeChannel&)> end;
        std::string waitingGets;
    };
    // The waiting receive learns the reason, so a cancellation reads differently from a closed
    // channel. Closing counts as the end already, without waiting for closed.
    const Case cases[] = {
        {"channel closing", [](HandshakeChannel& h) { h.channel->report(State::closing); },
         "error data channel closed"},
        {"channel closed", [](HandshakeChannel& h) { h.channel->report(State::closed); }, "error data channel closed"},
        {"cancelled", [](HandshakeChannel& h) { h.transport->cancelHandshake(); }, "error handshake cancelled"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new channel for each case, since an ended transport stays ended.
        HandshakeChannel h;
        Received waiting;
        h.transport->receiveHandshakeFrame(waiting.completion());
        pumpUntil([] { return false; }, std::chrono::milliseconds(20));
        c.end(h);
        ASSERT_TRUE(pumpUntil([&] { return !waiting.outcome.empty(); }));
        EXPECT_EQ(waiting.outcome, c.waitingGets);
        // Afterwards a receive fails at once, a send is refused.
        EXPECT_EQ(h.receive(), "error data channel closed");
        EXPECT_EQ(h.send("x"), "data channel not open");
    }

    // A frame that came before the cancellation is still delivered.
    HandshakeChannel h;
    h.channel->receive("late");
    // Cancelling keeps the frame that is already held. It is handed out once, and only the receive
    // after it gets the error.
    h.transport->cancelHandshake();
    EXPECT_EQ(h.receive(), "frame late");
    EXPECT_EQ(h.receive(), "error data channel closed");
}

TEST(DataChannelHandshakeTransportTest, OpensOnceAndSendsTextFrames) {
    HandshakeChannel h;
    int opened = 0;
    h.transport->onOpen = [&] { ++opened; };
    // A send before the opening fails and is not kept for later: the list of sent messages below
    // holds "challenge" alone.
    EXPECT_EQ(h.send("early"), "data channel not open");
    h.channel->report(State::open);
    h.channel->report(State::open);
    // Runs the full 50 ms rather than stopping at the first opening, so a second onOpen from the
    // repeated report would be counted.
    pumpUntil([&] { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(h.send("challenge"), "ok");
    // Here the channel is open but sendData returns false, which gives a different error from a
    // channel that is not open.
    h.channel->refuse = true;
    EXPECT_EQ(h.send("again"), "sendData failed");
    EXPECT_EQ(h.channel->sent(), (std::vector<std::pair<std::string, bool>>{{"challenge", false}}));

    // Closed before it ever opened: onOpen never runs.
    HandshakeChannel never;
    // This shares the counter with the first channel, so the final value of 1 comes wholly from
    // the first half of the test.
    never.transport->onOpen = [&] { ++opened; };
    never.channel->report(State::closed);
    pumpUntil([&] { return false; }, std::chrono::milliseconds(20));
    // An open report that comes after closed must not bring the transport back.
    never.channel->report(State::open);
    pumpUntil([&] { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(opened, 1);
}

TEST(CloudViewerTransportTest, RoutesViewerTextAndDropsTheRest) {
    RemoteFixture f;
    auto channel = std::make_shared<FakeChannel>();
    channel->report(State::open);
    auto viewer = CloudViewerTransport::create(channel);
    std::vector<std::string> routed;
    // The parsed message is encoded again, so the list shows both which callback ran and that the
    // content survived the parsing.
    viewer->onViewerMessage = [&](const remotekit::ViewerMessage& m) { routed.push_back("viewer " + *m.encode()); };
    viewer->onInput = [&](const remotekit::InputMessage& m) { routed.push_back("input " + *m.encode()); };

    // 300 characters against a logged limit of 200: the log line should hold the 150 a's and the
    // first 50 b's. The change of letter makes the place of the cut visible.
    const std::string longJunk = std::string(150, 'a') + std::string(150, 'b');
    channel->receive(R"({"kind":"refresh-panes"})");
    channel->receive(R"({"kind":"text","text":"ls"})");
    // Paste carries text just as the frame before it does, yet it belongs to the viewer messages
    // and not to the input.
    channel->receive(R"({"kind":"paste","text":"p"})");
    channel->receive("abcde", true);
    channel->receive(longJunk);
    // The malformed frame was the last one sent, so its log line is the sign that the earlier
    // frames have been dealt with as well.
    ASSERT_TRUE(pumpUntil([&] { return f.logged("remote-cloud: dropped malformed"); }));
    EXPECT_EQ(routed,
              (std::vector<std::string>{R"(viewer {"kind":"refresh-panes"})", R"(input {"kind":"text","text":"ls"})",
                                        R"(viewer {"kind":"paste","text":"p"})"}));
    EXPECT_TRUE(f.logged("remote-cloud: ignoring unexpected binary frame from viewer (5 bytes)"));
    EXPECT_TRUE(f.logged("remote-cloud: dropped malformed text frame (not ViewerMessage/InputMessage): " +
                         longJunk.substr(0, 200)));
    EXPECT_FALSE(f.logged(longJunk.substr(0, 201)));

    viewer->send(remotekit::HostMessage{remotekit::HostMessage::GhostClear{}});
    // The zero byte checks that terminal output is sent by length. The expected string below gives
    // its length of 3 for the same reason, as a plain literal would end at the zero.
    const std::uint8_t output[] = {'o', 'k', 0};
    viewer->sendPTY(output);
    EXPECT_EQ(channel->sent(), (std::vector<std::pair<std::string, bool>>{{R"({"kind":"ghost-clear"})", false},
                                                                          {std::string("ok\0", 3), true}}));
}

TEST(CloudViewerTransportTest, OnClosedRunsOnceAndNeverAfterItsOwnClose) {
    RemoteFixture f;
    struct Case {
        const char* name;
        bool closeFirst;
        int expected;
    };
    // Both cases then report closing and closed. The first must fold the two into one call of
    // onClosed, the second must stay silent because the owner closed the transport itself.
    for (const Case& c : {Case{"channel closes", false, 1}, Case{"closed here first", true, 0}}) {
        SCOPED_TRACE(c.name);
        auto channel = std::make_shared<FakeChannel>();
        channel->report(State::open);
        auto viewer = CloudViewerTransport::create(channel);
        int closed = 0;
        viewer->onClosed = [&] { ++closed; };
        if (c.closeFirst) viewer->close();
        channel->report(State::closing);
        channel->report(State::closed);
        pumpUntil([] { return false; }, std::chrono::milliseconds(50));
        EXPECT_EQ(closed, c.expected);
        viewer->send(remotekit::HostMessage{remotekit::HostMessage::GhostClear{}});
        EXPECT_TRUE(channel->sent().empty());
    }
}

}  // namespace
}  // namespace tarnwick
