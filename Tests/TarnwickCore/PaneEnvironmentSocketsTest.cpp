// The application's data-folder variables never reach a pane: the pane's
// tools must still find the sockets the application listens on. The
// application side runs in this process; the pane side is the environment
// the pane would get, applied alone.

#include <chrono>
#include <functional>
#include <map>
#include <thread>

#include <QCoreApplication>

#include <gtest/gtest.h>

#include "Support/HookToolHarness.h"
#include "Support/ScopedEnv.h"
#include "Support/TempFolder.h"
#include "Tarnwick/Core/AgentHooks/HookServer.h"
#include "Tarnwick/Core/Panes/PaneEnvironment.h"
#include "TarnwickBase/DataFolder.h"
#include "TarnwickCLIProto/CLIProto.h"

namespace tarnwick {
namespace {

using namespace std::chrono_literals;
using Vars = std::map<std::string, std::optional<std::string>>;

// Every variable either side could read; each case names its own values.
const char* const socketVariables[] = {"XDG_DATA_HOME", "TARNWICK_SOCKET", "TARNWICK_CLI_SOCKET",
                                       "TARNWICK_E2E_SECOND"};

Vars cleared() {
    Vars vars;
    for (const char* name : socketVariables) vars[name] = std::nullopt;
    return vars;
}

// The environment a new pane's shell gets, built as the pane builds it.
std::vector<std::string> paneEnvironmentNow() {
    std::optional<std::string> token;
    panes::PaneEnvironmentInputs in{.engineDefaults = {"TERM=xterm-256color", "HOME=/home/al"},
                                    .socketEntries = panes::applicationSocketEntries(),
                                    .paneToken = &token};
    return panes::paneEnvironment(in, panes::processGetenv());
}

std::map<std::string, std::string> asMap(const std::vector<std::string>& env) {
    std::map<std::string, std::string> out;
    for (const auto& entry : env) {
        const auto eq = entry.find('=');
        if (eq != std::string::npos) out.emplace(entry.substr(0, eq), entry.substr(eq + 1));
    }
    return out;
}

TEST(PaneEnvironmentSockets, ThePanesToolsResolveTheApplicationsSockets) {
    struct Case {
        const char* name;
        Vars application;
        std::string hook, cli;
    };
    const Case cases[] = {
        {"data folder moved for the application only",
         {{"XDG_DATA_HOME", "/srv/data"}},
         "/srv/data/tarnwick/hook.sock",
         "/srv/data/tarnwick/cli.sock"},
        {"sockets named outright",
         {{"TARNWICK_SOCKET", "/run/h.sock"}, {"TARNWICK_CLI_SOCKET", "/run/c.sock"}},
         "/run/h.sock",
         "/run/c.sock"},
        {"second test instance",
         {{"XDG_DATA_HOME", "/srv/data"}, {"TARNWICK_E2E_SECOND", "1"}},
         "/srv/data/tarnwick/hook-e2e.sock",
         "/srv/data/tarnwick/cli.sock"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Vars application = cleared();
        for (const auto& [name, value] : c.application) application[name] = value;
        std::vector<std::string> env;
        {
            test::ScopedEnv app(application);
            ASSERT_EQ(base::hookSocketPath(), c.hook);
            ASSERT_EQ(cliproto::socketPath(), c.cli);
            env = paneEnvironmentNow();
        }
        // Inside the pane: only what the pane environment holds.
        Vars pane = cleared();
        for (const auto& [name, value] : asMap(env)) pane[name] = value;
        test::ScopedEnv inPane(pane);
        EXPECT_EQ(base::hookSocketPath(), c.hook);
        EXPECT_EQ(cliproto::socketPath(), c.cli);
    }
}

class RecordingSink : public HookEventSink {
public:
    void apply(const HookEvent& event) override { events.push_back(event); }
    std::vector<HookEvent> events;
};

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 30s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// The real hook tool under the pane's environment reaches the real server
// listening where the application's XDG_DATA_HOME puts it.
TEST(PaneEnvironmentSockets, AHookFromThePaneArrivesUnderTheApplicationsDataFolder) {
    test::TempFolder data;
    Vars application = cleared();
    application["XDG_DATA_HOME"] = data.path();
    test::ScopedEnv app(application);
    RecordingSink sink;
    HookServer server(sink);
    ASSERT_TRUE(server.start());
    ASSERT_EQ(server.socketPath(), data.path() + "/tarnwick/hook.sock");

    test::ToolInvocation hook{.stdinText = test::hookFixture("claude-notification.json"),
                              .env = asMap(paneEnvironmentNow())};
    ASSERT_EQ(hook.env.count("XDG_DATA_HOME"), 0u) << "the pane must not need the application's variable";
    const auto result = test::runTool(hook);
    EXPECT_EQ(result.exitStatus, 0);
    ASSERT_TRUE(waitUntil([&] { return !sink.events.empty(); }));
    EXPECT_EQ(sink.events.front().event, "Notification");
}

}  // namespace
}  // namespace tarnwick
