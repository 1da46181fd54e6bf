#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <memory>

#include "FakeClock.h"
#include "Support/ScopedEnv.h"
#include "Support/TempFolder.h"
#include "Tarnwick/Core/AgentCLI/AgentCLIServer.h"
#include "Tarnwick/Core/AgentCLI/AgentPaneRuntime.h"
#include "TarnwickCLIProto/CLIProto.h"

namespace tarnwick {
namespace {

using namespace std::chrono_literals;
using cliproto::CLIRequest;
using cliproto::CLIResponse;

struct NullView : AgentPaneView {
    bool isShellForeground() const override { return true; }
    Date lastOutputAt() const override { return {}; }
    int childDescriptor() const override { return 5; }
    PtySnapshot probePty(int) override { return {}; }
};

// "list" answers at once; "wait" keeps its respond and adds a match watcher
// to the one runtime.
struct Commands : AgentCommandHandler, AgentRuntimeDirectory {
    testing::FakeClock clock;
    std::shared_ptr<NullView> view = std::make_shared<NullView>();
    AgentPaneRuntime runtime{view, clock};
    std::vector<AgentCommandContext> kept;

    std::optional<CLIResponse> handle(const CLIRequest& request, const AgentCommandContext& context) override {
        if (request.cmd == "wait") {
            kept.push_back(context);
            runtime.addMatchWatcher("NEVER", std::nullopt, context.connectionID, 30, context.respond);
            return std::nullopt;
        }
        CLIResponse r;
        r.v = 1;
        r.ok = true;
        r.pane = "p1";
        return r;
    }
    std::vector<AgentPaneRuntime*> sidebarOrderedPanes() override { return {&runtime}; }
};

// The limit only bounds a failing wait; generous for a loaded machine.
template <typename Pred>
bool pumpUntil(Pred pred, std::chrono::milliseconds limit = 30s) {
    QElapsedTimer timer;
    timer.start();
    while (!pred()) {
        if (timer.elapsed() > limit.count()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        ::usleep(1000);
    }
    return true;
}

struct Client {
    int fd = -1;
    explicit Client(const std::string& path) {
        fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    }
    ~Client() {
        if (fd >= 0) ::close(fd);
    }
    void send(std::string_view bytes) { ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size())); }
    void close() {
        ::close(fd);
        fd = -1;
    }
    // Pumps the main loop until the server closes the connection.
    std::optional<std::string> readToEnd(std::chrono::milliseconds limit = 30s) {
        std::string got;
        bool ended = pumpUntil([&] {
            char buf[4096];
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n > 0) got.append(buf, n);
            return n == 0 || (n < 0 && errno != EAGAIN);
        }, limit);
        if (!ended) return std::nullopt;
        return got;
    }
};

struct ServerFixture : ::testing::Test {
    test::TempFolder dir;
    std::string path = dir / "run/cli.sock";
    test::ScopedEnv env{"TARNWICK_CLI_SOCKET", path};
    Commands commands;
    bool enabled = true;
    std::vector<std::string> logged;

    std::unique_ptr<AgentCLIServer> start(AgentCLIServer::Options options = {}) {
        options.enabled = [this] { return enabled; };
        options.systemLog = [this](const std::string& line) { logged.push_back(line); };
        auto server = std::make_unique<AgentCLIServer>(commands, commands, options);
        server->applySettings(true, false);
        return server;
    }
};

std::string line(const CLIResponse& r) { return *cliproto::encodeLine(r); }

TEST_F(ServerFixture, DeferredCommandThatNeverAnswersIsClosedWithTimeout) {
    AgentCLIServer::Options options;
    options.deferredDeadline = 1000ms;
    auto server = start(options);
    ASSERT_TRUE(server->listening());
    Client c(path);
    c.send(R"({"v":1,"cmd":"wait"})" "\n");
    ASSERT_TRUE(pumpUntil([&] { return commands.runtime.watcherCount() == 1; }));
    auto got = c.readToEnd();
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, line(cliproto::failureResponse(cliproto::CLIErrorToken::timeout, "no result within 1s")));
    // The handler's lost watcher went with the connection.
    EXPECT_TRUE(pumpUntil([&] { return commands.runtime.watcherCount() == 0; }));
}

TEST_F(ServerFixture, ConnectionsBeyondTheCapAreClosedWithoutAByte) {
    AgentCLIServer::Options options;
    options.maxOpenConnections = 2;
    auto server = start(options);
    Client a(path), b(path);
    a.send(R"({"v":1,"cmd":"wait"})" "\n");
    b.send(R"({"v":1,"cmd":"wait"})" "\n");
    ASSERT_TRUE(pumpUntil([&] { return commands.runtime.watcherCount() == 2; }));
    Client third(path);
    auto got = third.readToEnd();
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, "");
    // The first two still wait and are answered.
    commands.runtime.invalidateAll(AgentPaneState::Event::SettingsOff{}, "off");
    EXPECT_EQ(*a.readToEnd(), line(cliproto::failureResponse(cliproto::CLIErrorToken::off, "off")));
    EXPECT_EQ(*b.readToEnd(), line(cliproto::failureResponse(cliproto::CLIErrorToken::off, "off")));
}

TEST_F(ServerFixture, ClientThatLeavesLosesOnlyItsWatchers) {
    auto server = start();
    Client stays(path), leaves(path);
    stays.send(R"({"v":1,"cmd":"wait"})" "\n");
    ASSERT_TRUE(pumpUntil([&] { return commands.runtime.watcherCount() == 1; }));
    leaves.send(R"({"v":1,"cmd":"wait"})" "\n");
    ASSERT_TRUE(pumpUntil([&] { return commands.runtime.watcherCount() == 2; }));
    leaves.close();
    ASSERT_TRUE(pumpUntil([&] { return commands.runtime.watcherCount() == 1; }));
    // An answer for the gone connection goes nowhere; the other still gets one.
    commands.kept[1].respond(cliproto::failureResponse(cliproto::CLIErrorToken::off));
    commands.runtime.invalidateAll(AgentPaneState::Event::SettingsOff{}, "off");
    EXPECT_EQ(*stays.readToEnd(), line(cliproto::failureResponse(cliproto::CLIErrorToken::off, "off")));
}

TEST_F(ServerFixture, OnlyTheFirstOfSeveralAnswersIsWritten) {
    auto server = start();
    Client c(path);
    c.send(R"({"v":1,"cmd":"wait"})" "\n");
    ASSERT_TRUE(pumpUntil([&] { return commands.kept.size() == 1; }));
    CLIResponse first;
    first.v = 1;
    first.ok = true;
    first.matched = "one";
    CLIResponse second = first;
    second.matched = "two";
    commands.kept[0].respond(first);
    commands.kept[0].respond(second);
    EXPECT_EQ(*c.readToEnd(), line(first));
}

TEST_F(ServerFixture, SettingOffRefusesAndAnswersWaiters) {
    auto server = start();
    Client waiting(path);
    waiting.send(R"({"v":1,"cmd":"wait"})" "\n");
    ASSERT_TRUE(pumpUntil([&] { return commands.runtime.watcherCount() == 1; }));
    enabled = false;
    Client late(path);
    late.send(R"({"v":1,"cmd":"list"})" "\n");
    EXPECT_EQ(*late.readToEnd(),
              line(cliproto::failureResponse(cliproto::CLIErrorToken::off, "agent pane CLI is disabled")));
    server->applySettings(false, false);
    EXPECT_FALSE(server->listening());
    EXPECT_EQ(*waiting.readToEnd(), line(cliproto::failureResponse(cliproto::CLIErrorToken::off, "off")));
    // Off again while not listening still answers new watchers.
    commands.runtime.addMatchWatcher("x", std::nullopt, 99, 30, [&](const CLIResponse&) { enabled = true; });
    server->applySettings(false, false);
    EXPECT_TRUE(pumpUntil([&] { return enabled; }));
}

TEST_F(ServerFixture, TestInstanceListensOnlyWithTheSocketVariable) {
    struct Case {
        bool variableSet, e2e, listens;
    };
    const Case cases[] = {{true, true, true}, {false, true, false}, {false, false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "variable " << c.variableSet << " e2e " << c.e2e);
        AgentCLIServer::Options options;
        options.systemLog = [](const std::string&) {};
        // Without the variable the default path is used: point it into the
        // test folder through the data home.
        env.set("XDG_DATA_HOME", dir / "data");
        if (!c.variableSet) env.set("TARNWICK_CLI_SOCKET", std::nullopt);
        AgentCLIServer server(commands, commands, options);
        server.applySettings(true, c.e2e);
        EXPECT_EQ(server.listening(), c.listens);
        env.set("TARNWICK_CLI_SOCKET", path);
    }
}

}  // namespace
}  // namespace tarnwick
