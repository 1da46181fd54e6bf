// A kept session as a terminal view's connection: the keeper's output
// reaches the view and is acknowledged, the end of the stream goes to the
// pane first, the replay's end sets the output position and reaches the pane
// once drawn, input and the byte-mode size go to the master the connection
// adopted, and in state mode the keeper's screen is restored in the view, its
// resizes reach the view and the pane, and the view's grid requests go to
// the keeper, held back while a restore holds the grid.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <utility>

#include <gtest/gtest.h>

#include "Ansiloom/Checkpoint/TerminalCheckpoint.h"
#include "Ansiloom/Terminal/Terminal.h"
#include "Ansiloom/View/LocalProcessTerminalView.h"
#include "Tarnwick/UI/Panes/Terminal/KeptSessionConnection.h"
#include "TarnwickCore/KeeperTestSupport.h"

namespace tarnwick {
namespace {

using ansiloom::view::LocalProcessTerminalView;
using keepertest::frame;
using keepertest::record;
namespace kp = keeperproto;

// The session as the pane hears it (and what the pane decides for it), and
// the end of the stream as the view hears it.
struct EndRecorder final : KeptSessionListener, ansiloom::view::LocalProcessTerminalViewDelegate {
    bool keptSessionExited(std::optional<std::int32_t> exitStatus) override {
        paneHeard = exitStatus.value_or(-1);
        return viewHearsEnd;
    }
    void keptSessionResized(const kp::Size& size) override {
        resizes.emplace_back(size.cols, size.rows);
        resizeGenerations.push_back(size.generation);
    }
    void keptSessionReplayPassed(const std::shared_ptr<KeeperClient>& client) override {
        replayPassed = true;
        replayPassedBy = client;
    }
    bool keptSessionHoldsGrid() const override { return holdsGrid; }
    bool keptSessionGridRequested(std::uint64_t generation) override {
        requested.push_back(generation);
        return std::exchange(settingsWaiting, false);
    }
    std::vector<std::pair<int, int>> resizes;
    std::vector<std::optional<std::uint64_t>> resizeGenerations;
    std::shared_ptr<KeeperClient> replayPassedBy;
    bool replayPassed = false;
    bool holdsGrid = false, settingsWaiting = false;
    std::vector<std::uint64_t> requested;
    void processTerminated(LocalProcessTerminalView&, std::optional<std::int32_t> exitCode) override {
        viewHeard = exitCode.value_or(-1);
    }
    bool viewHearsEnd = true;
    std::optional<int> paneHeard, viewHeard;
};

std::string screenOf(LocalProcessTerminalView& view) {
    return view.withTerminalState([&] {
        std::string text;
        ansiloom::Terminal& t = view.getTerminal();
        for (int row = 0; row < t.rows(); ++row) {
            if (auto* line = t.getLine(row)) text += line->translateToString(true);
            text += '\n';
        }
        return text;
    });
}

struct KeptView {
    explicit KeptView(std::optional<std::int64_t> stateVersion = std::nullopt,
                      std::optional<std::uint64_t> produced = 0) {
        client = keeper.client(stateVersion, produced);
        if (!client) return;
        connection = KeptSessionConnection::make(client, view, ends);
        view.processDelegate = &ends;
        view.setConnection(connection.get());
    }
    ~KeptView() {
        view.processDelegate = nullptr;
        if (client) client->close(true);
    }
    std::string screen() { return screenOf(view); }
    // The next frame the client sent, if one comes soon.
    std::optional<kp::Frame> sentFrame(int waitMs) const {
        pollfd p{.fd = keeper.keeper.get(), .events = POLLIN, .revents = 0};
        if (::poll(&p, 1, waitMs) != 1) return std::nullopt;
        return kp::KeeperFrameIO::readFrame(keeper.keeper.get());
    }

    keepertest::FakeKeeper keeper;
    LocalProcessTerminalView view;
    EndRecorder ends;
    std::shared_ptr<KeeperClient> client;
    std::shared_ptr<KeptSessionConnection> connection;
};

TEST(KeptSessionConnection, OutputReachesTheViewAndOnlyLiveBytesCount) {
    KeptView k;
    ASSERT_TRUE(k.client);
    k.client->startStreaming();
    ASSERT_TRUE(
        k.keeper.send(keepertest::join({frame(kp::FrameType::output, "replayed "), frame(kp::FrameType::replayEnd),
                                        frame(kp::FrameType::output, "live!")})));
    ASSERT_TRUE(keepertest::pumpUntil([&] { return k.screen().find("replayed live!") != std::string::npos; }))
        << k.screen();
    EXPECT_EQ(k.connection->outputPosition(), 5u);
    ASSERT_TRUE(keepertest::pumpUntil([&] { return k.client->throttle().backlog() == 0; }));
}

// The replay's end puts the position shown at the keeper's own count and
// reaches the pane once the view has drawn what the replay brought.
TEST(KeptSessionConnection, TheReplaysEndSetsThePositionAndReachesThePane) {
    KeptView k(std::nullopt, 1234);
    ASSERT_TRUE(k.client);
    k.client->startStreaming();
    ASSERT_TRUE(
        k.keeper.send(keepertest::join({frame(kp::FrameType::output, "replayed"), frame(kp::FrameType::replayEnd)})));
    ASSERT_TRUE(keepertest::pumpUntil([&] { return k.ends.replayPassed; }));
    EXPECT_EQ(k.ends.replayPassedBy, k.client);
    EXPECT_NE(k.screen().find("replayed"), std::string::npos) << "drawn before the pane hears it";
    EXPECT_EQ(k.connection->outputPosition(), 1234u);
}

// The keeper's resize reaches the pane with its generation (which answers a
// restored Codex's repaint) and sizes the view's grid; a client whose stream
// the connection let go reaches neither.
TEST(KeptSessionConnection, TheKeepersResizesReachThePaneAndTheView) {
    struct Case {
        const char* name;
        bool bound;
    };
    const Case cases[] = {
        {"a resize", true},
        {"a client the connection let go", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KeptView k(1);
        ASSERT_TRUE(k.client);
        if (!c.bound) k.connection->dropClient();
        k.client->startStreaming();
        ASSERT_TRUE(k.keeper.send(
            keepertest::join({record(kp::FrameType::resized, kp::Size{.generation = 9, .cols = 70, .rows = 20}),
                              record(kp::FrameType::exited, kp::Exited{.code = 0})})));
        ASSERT_TRUE(keepertest::pumpUntil([&] { return k.ends.paneHeard.has_value(); }));
        auto cols = [&] { return k.view.withTerminalState([&] { return k.view.getTerminal().cols(); }); };
        if (!c.bound) {
            EXPECT_TRUE(k.ends.resizes.empty());
            EXPECT_NE(cols(), 70);
            continue;
        }
        EXPECT_EQ(k.ends.resizes, (std::vector<std::pair<int, int>>{{70, 20}}));
        EXPECT_EQ(k.ends.resizeGenerations, (std::vector<std::optional<std::uint64_t>>{9}));
        EXPECT_TRUE(keepertest::pumpUntil([&] { return cols() == 70; })) << cols();
    }
}

// The pane decides what a stream's end means (a broken one is attached
// again); the view hears the program ended only when the pane says so.
TEST(KeptSessionConnection, TheEndGoesToThePaneFirst) {
    struct Case {
        const char* name;
        bool broken;
        bool viewHearsEnd;
        int paneHeard;
        std::optional<int> viewHeard;
    };
    const Case cases[] = {
        {"an exit status ends the program", false, true, 3, 3},
        {"the pane keeps the program", false, false, 3, std::nullopt},
        {"a broken stream has no status", true, false, -1, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KeptView k;
        ASSERT_TRUE(k.client);
        k.ends.viewHearsEnd = c.viewHearsEnd;
        k.client->startStreaming();
        if (c.broken)
            k.keeper.keeper.reset();
        else
            ASSERT_TRUE(k.keeper.send(keepertest::join(
                {frame(kp::FrameType::replayEnd), record(kp::FrameType::exited, kp::Exited{.code = 3})})));
        ASSERT_TRUE(keepertest::pumpUntil([&] { return k.ends.paneHeard.has_value(); }));
        EXPECT_EQ(*k.ends.paneHeard, c.paneHeard);
        EXPECT_EQ(k.ends.viewHeard, c.viewHeard);
    }
}

// Gone before the client, the connection hands the view back its local
// connection, and output still arriving is acknowledged, so the reads go on.
TEST(KeptSessionConnection, GoneItLeavesTheViewAndAcknowledgesOutput) {
    KeptView k;
    ASSERT_TRUE(k.client);
    k.client->startStreaming();
    const auto* gone = k.connection.get();
    k.connection.reset();
    EXPECT_NE(&k.view.connection(), gone);
    ASSERT_TRUE(
        k.keeper.send(keepertest::join({frame(kp::FrameType::replayEnd), frame(kp::FrameType::output, "late")})));
    ASSERT_TRUE(
        keepertest::pumpUntil([&] { return k.client->bufferedBytes() == 0 && k.client->throttle().backlog() == 0; }));
    EXPECT_EQ(k.screen().find("late"), std::string::npos);
}

// Input and the byte-mode size go to the master the connection adopted, not
// to the view's own process; given up, the master takes no more.
TEST(KeptSessionConnection, InputAndSizeGoToTheAdoptedMaster) {
    KeptView k;
    ASSERT_TRUE(k.client);
    int master = -1, child = -1;
    ASSERT_EQ(::openpty(&master, &child, nullptr, nullptr, nullptr), 0);
    base::UniqueFd childEnd(child);
    EXPECT_FALSE(k.connection->running()) << "no master yet";
    ASSERT_TRUE(k.connection->adoptMaster(base::UniqueFd(master), ::getpid()));
    EXPECT_FALSE(k.connection->sizesGrid());
    EXPECT_TRUE(k.connection->running());
    EXPECT_EQ(k.connection->masterFD(), master);
    EXPECT_EQ(k.connection->programPid(), ::getpid());
    EXPECT_FALSE(k.view.process().running());

    static_cast<ansiloom::view::TerminalView&>(k.view).send(std::string("typed\n"));
    std::string got;
    ASSERT_TRUE(keepertest::pumpUntil([&] {
        char buf[64];
        pollfd p{.fd = child, .events = POLLIN, .revents = 0};
        if (::poll(&p, 1, 0) == 1)
            if (const ssize_t n = ::read(child, buf, sizeof buf); n > 0) got.append(buf, static_cast<std::size_t>(n));
        return got.find('\n') != std::string::npos;
    }));
    EXPECT_EQ(got, "typed\n");

    k.connection->resize(winsize{.ws_row = 7, .ws_col = 33, .ws_xpixel = 0, .ws_ypixel = 0});
    winsize now{};
    ASSERT_EQ(::ioctl(child, TIOCGWINSZ, &now), 0);
    EXPECT_EQ(now.ws_col, 33);
    EXPECT_EQ(now.ws_row, 7);
    k.connection->releaseMaster();
    EXPECT_FALSE(k.connection->running());
    EXPECT_EQ(k.connection->masterFD(), -1);
}

// Where the keeper holds the terminal, the screen it sends before the replay
// is the view's; one that does not decode is refused, which ends the stream.
TEST(KeptSessionConnection, TheKeepersScreenIsRestoredInTheView) {
    LocalProcessTerminalView source;
    source.feed(std::string("kept-screen"));
    ASSERT_TRUE(keepertest::pumpUntil([&] { return screenOf(source).find("kept-screen") != std::string::npos; }));
    std::optional<ansiloom::TerminalCheckpoint> checkpoint;
    ASSERT_TRUE(keepertest::pumpUntil([&] { return (checkpoint = source.idleCheckpoint()).has_value(); }));
    const auto encoded = checkpoint->encoded();
    ASSERT_TRUE(encoded);

    struct Case {
        const char* name;
        std::string screen;
        bool shown;
    };
    const Case cases[] = {
        {"a screen of ours", std::string(encoded.value().begin(), encoded.value().end()), true},
        {"not a checkpoint", "garbage", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KeptView k(1);
        ASSERT_TRUE(k.client);
        k.client->startStreaming();
        ASSERT_TRUE(k.keeper.send(keepertest::join({frame(kp::FrameType::stateChunk, c.screen),
                                                    frame(kp::FrameType::stateEnd), frame(kp::FrameType::replayEnd)})));
        if (c.shown) {
            ASSERT_TRUE(keepertest::pumpUntil([&] { return k.screen().find("kept-screen") != std::string::npos; }))
                << k.screen();
            EXPECT_FALSE(k.ends.paneHeard);
        } else {
            ASSERT_TRUE(keepertest::pumpUntil([&] { return k.ends.paneHeard.has_value(); }));
            EXPECT_EQ(*k.ends.paneHeard, -1) << "a broken stream, not an exit";
        }
    }
}

// Where the keeper holds the terminal, a grid request is a RESIZE frame with
// the request's generation, which the pane hears (a restored Codex's repaint
// awaits it); one made while a restore holds the grid is dropped, and
// settings that waited for the hold ride on the next.
TEST(KeptSessionConnection, GridRequestsGoToTheKeeperInStateMode) {
    KeptView k(1);
    ASSERT_TRUE(k.client);
    ASSERT_TRUE(k.connection->sizesGrid());
    ASSERT_TRUE(k.view.managedResizeRequest);

    k.ends.holdsGrid = true;
    k.view.resizeTerminal(50, 12);
    k.ends.holdsGrid = false;
    k.ends.settingsWaiting = true;
    k.view.resizeTerminal(60, 14);
    const std::uint64_t generation = k.view.requestedGeneration();

    const auto sent = k.sentFrame(5000);
    ASSERT_TRUE(sent);
    ASSERT_EQ(sent->type, kp::FrameType::resize);
    const auto size = kp::decodeRecord<kp::Size>(sent->payload);
    ASSERT_TRUE(size);
    EXPECT_EQ(size->generation, generation);
    EXPECT_EQ(size->cols, 60);
    EXPECT_EQ(size->rows, 14);
    EXPECT_TRUE(size->scrollback.has_value()) << "the settings that waited";
    EXPECT_FALSE(k.ends.settingsWaiting);
    EXPECT_EQ(k.ends.requested, (std::vector<std::uint64_t>{generation}));
    EXPECT_FALSE(k.sentFrame(0)) << "the held request went nowhere";
    EXPECT_NE(k.view.withTerminalState([&] { return k.view.getTerminal().cols(); }), 60)
        << "the keeper's answer sizes the grid";
}

}  // namespace
}  // namespace tarnwick
