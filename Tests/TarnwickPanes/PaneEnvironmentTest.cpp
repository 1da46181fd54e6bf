/*
 * Checks the lists of NAME=value strings that a pane's shell and a plain command start with. A map
 * stands in for the application's environment, so the result does not depend on the machine
 * running the test. The full lists are compared entry by entry, which makes their order part of
 * the contract. The pane's token lives outside the inputs and is written through a pointer, so it
 * survives from one call to the next.
 */
#include "Tarnwick/Core/Panes/PaneEnvironment.h"

#include <map>

#include <gtest/gtest.h>

namespace tarnwick::panes {
namespace {

// The map is captured by value, so the returned function stays valid after the argument is gone. A
// name missing from the map reads as unset, not as an empty string.
Getenv fakeEnv(std::map<std::string, std::string> vars) {
    return [vars](const char* name) -> std::optional<std::string> {
        auto it = vars.find(name);
        return it == vars.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
}

const std::vector<std::string> engine = {"TERM=xterm-256color", "COLORTERM=truecolor", "LANG=C.UTF-8",
                                         "HOME=/home/al"};

TEST(PaneEnvironmentTest, ListInOrderWithTokenMadeOnceAndKept) {
    std::optional<std::string> token;
    // The agent CLI and browser switches are not set here, yet their entries are expected below,
    // so both are on by default.
    PaneEnvironmentInputs in{
        .engineDefaults = engine,
        .shellAdditions = {"ZDOTDIR=/z", "TARNWICK_USER_ZDOTDIR=/home/al", "TARNWICK_SHELL_INTEGRATION=1"},
        .socketEntries = {"TARNWICK_SOCKET=/d/hook.sock", "TARNWICK_CLI_SOCKET=/d/cli.sock"},
        .paneToken = &token,
        .originPaneToken = "feed",
        .cliPath = "/bin/tw",
        .codexAdditions = {"PATH=/shim:/usr/bin", "TARNWICK_CODEX_PROXY_SOCKET=/p.sock"}};
    // Only the desktop session's variables pass; anything else of the
    // application's environment stays behind.
    const auto env = paneEnvironment(
        in, fakeEnv({{"WAYLAND_DISPLAY", "wayland-0"}, {"SSH_AUTH_SOCK", "/run/a"}, {"FOO", "1"}, {"PATH", "/x"}}));
    ASSERT_TRUE(token);
    EXPECT_EQ(token->size(), 32u);
    // PATH=/x from the fake environment must not show up, and neither must FOO; the two session
    // variables follow the engine's defaults.
    const std::vector<std::string> expected = {
        "TERM=xterm-256color", "COLORTERM=truecolor", "LANG=C.UTF-8", "HOME=/home/al", "WAYLAND_DISPLAY=wayland-0",
        "SSH_AUTH_SOCK=/run/a", "TERM_PROGRAM=ghostty", "TERM_PROGRAM_VERSION=1.2.2", "ZDOTDIR=/z",
        "TARNWICK_USER_ZDOTDIR=/home/al", "TARNWICK_SHELL_INTEGRATION=1", "TARNWICK_SOCKET=/d/hook.sock",
        "TARNWICK_CLI_SOCKET=/d/cli.sock", "TARNWICK_PANE_TOKEN=" + *token, "TARNWICK_ORIGIN_PANE_TOKEN=feed",
        "TARNWICK_CLI=/bin/tw", "TARNWICK_BROWSER=1",
        // The Codex entries come last: the shim's PATH is the pane's only one.
        "PATH=/shim:/usr/bin", "TARNWICK_CODEX_PROXY_SOCKET=/p.sock"};
    EXPECT_EQ(env, expected);

    const std::string first = *token;
    // The same inputs still point at the filled token, so this call must reuse it.
    paneEnvironment(in, fakeEnv({}));
    EXPECT_EQ(*token, first);  // a restarted shell keeps its token
}

TEST(PaneEnvironmentTest, SettingsOffLeaveEntriesOut) {
    struct Case {
        const char* name;
        bool agentPaneCLI, browser;
        std::optional<std::string> origin;
        bool expectToken, expectBrowser, expectOrigin;
    };
    // With the agent CLI off, the browser and origin entries go too, although the browser is on
    // and an origin is given.
    const Case cases[] = {
        {"agent CLI off: no token made", false, true, "x", false, false, false},
        {"browser off", true, false, std::nullopt, true, false, false},
        {"empty origin is not passed", true, true, "", true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<std::string> token;
        PaneEnvironmentInputs in{.engineDefaults = engine,
                                 .agentPaneCLI = c.agentPaneCLI,
                                 .paneToken = &token,
                                 .originPaneToken = c.origin,
                                 .builtinBrowser = c.browser};
        const auto env = paneEnvironment(in, fakeEnv({}));
        // The prefix must match at position 0. Passing the equals sign with it keeps a longer
        // variable name from matching.
        auto has = [&](const std::string& prefix) {
            return std::any_of(env.begin(), env.end(), [&](const auto& e) { return e.rfind(prefix, 0) == 0; });
        };
        EXPECT_EQ(token.has_value(), c.expectToken);
        EXPECT_EQ(has("TARNWICK_PANE_TOKEN="), c.expectToken);
        EXPECT_EQ(has("TARNWICK_BROWSER="), c.expectBrowser);
        EXPECT_EQ(has("TARNWICK_ORIGIN_PANE_TOKEN="), c.expectOrigin);
    }
}

// A command still gets the engine's defaults, the session variables and the terminal program's
// name, but no TARNWICK entry.
TEST(PaneEnvironmentTest, CommandEnvironmentHasNoShellOrTokenEntries) {
    const auto env = commandEnvironment(engine, fakeEnv({{"XAUTHORITY", "/x"}}));
    const std::vector<std::string> expected = {"TERM=xterm-256color", "COLORTERM=truecolor", "LANG=C.UTF-8",
                                               "HOME=/home/al", "XAUTHORITY=/x", "TERM_PROGRAM=ghostty",
                                               "TERM_PROGRAM_VERSION=1.2.2"};
    EXPECT_EQ(env, expected);
}

}  // namespace
}  // namespace tarnwick::panes
