/*
 * Checks the environment that the app repairs at launch and hands to shells, and the choice of the
 * user's shell. The repair is tested first as a function from one map to another, then on the real
 * process environment as shellEnvironment reports it.
 */
#include "Tarnwick/Core/Launch/LaunchEnvironment.h"

#include <gtest/gtest.h>

#include "Support/ScopedEnv.h"
#include "Support/TempFolder.h"

namespace tarnwick {
namespace {

// Passed to the repair as an argument, so the HOME of whoever runs the tests plays no part.
constexpr const char* home = "/home/u";

// In the optional fields nullopt means that the variable is absent, which differs from empty: an
// absent TARNWICK_USER_ZDOTDIR leaves ZDOTDIR alone, an empty one removes it.
struct RepairCase {
    const char* name;
    std::optional<std::string> userZdotdir;  // TARNWICK_USER_ZDOTDIR
    std::optional<std::string> zdotdir;      // ZDOTDIR before
    std::optional<std::string> expected;     // ZDOTDIR after
};

TEST(LaunchEnvironmentTest, RestoresTheUsersZdotdirAndDropsEveryMarker) {
    const RepairCase cases[] = {
        {"absent leaves ZDOTDIR set", std::nullopt, "/app/zsh", "/app/zsh"},
        {"absent leaves ZDOTDIR unset", std::nullopt, std::nullopt, std::nullopt},
        {"empty unsets", "", "/app/zsh", std::nullopt},
        {"home unsets", home, "/app/zsh", std::nullopt},
        {"other folder overwrites", "/u/zdot", "/app/zsh", "/u/zdot"},
        {"other folder sets when unset", "/u/zdot", std::nullopt, "/u/zdot"},
        {"home without ZDOTDIR stays unset", home, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // TARNWICK_DEBUG shares the markers' prefix but must survive, so the repair cannot simply
        // drop all names that begin with TARNWICK_.
        EnvironmentMap env = {{"PATH", "/bin"}, {"TARNWICK_PANE_TOKEN", "t"}, {"TARNWICK_CLI", "/x"},
                              {"TARNWICK_BROWSER", "1"}, {"TARNWICK_SHELL_INTEGRATION", "1"},
                              {"TARNWICK_DEBUG", "1"}};
        if (c.userZdotdir) env["TARNWICK_USER_ZDOTDIR"] = *c.userZdotdir;
        if (c.zdotdir) env["ZDOTDIR"] = *c.zdotdir;

        const EnvironmentMap out = repairedEnvironment(env, home);

        auto z = out.find("ZDOTDIR");
        EXPECT_EQ(z == out.end() ? std::nullopt : std::optional<std::string>(z->second), c.expected);
        for (const char* marker : paneMarkerVariables) EXPECT_FALSE(out.contains(marker)) << marker;
        // Only the markers and ZDOTDIR are touched.
        EXPECT_EQ(out.at("PATH"), "/bin");
        EXPECT_EQ(out.at("TARNWICK_DEBUG"), "1");
    }
}

TEST(LaunchEnvironmentTest, ProcessRepairReachesTheShellEnvironment) {
    test::ScopedEnv user("TARNWICK_USER_ZDOTDIR", "/u");
    test::ScopedEnv cli("TARNWICK_CLI", "x");
    test::ScopedEnv zdot("ZDOTDIR", "/app/zsh");
    // This changes the process's own environment, so it has to run before shellEnvironment is
    // called.
    repairProcessEnvironment();
    const auto env = shellEnvironment();
    auto has = [&](const std::string& entry) { return std::find(env.begin(), env.end(), entry) != env.end(); };
    EXPECT_TRUE(has("ZDOTDIR=/u"));
    EXPECT_TRUE(has("TERM=xterm-256color"));
    // rfind with position 0 matches at the start of the entry alone, which makes it a prefix test.
    for (const auto& e : env) EXPECT_NE(e.rfind("TARNWICK_CLI=", 0), 0u) << e;
    for (const auto& e : env) EXPECT_NE(e.rfind("TARNWICK_USER_ZDOTDIR=", 0), 0u) << e;
}

TEST(LaunchEnvironmentTest, UserShellFallsBackWhenShellIsNotAnExecutable) {
    test::TempFolder dir;
    dir.write("notexec", "#!/bin/sh\n", 0644);
    // Three ways to be unusable: present without an execute bit, missing, and not an absolute
    // path.
    for (const auto& shell : {dir / "notexec", dir / "missing", std::string("relative/sh")}) {
        SCOPED_TRACE(shell);
        test::ScopedEnv env("SHELL", shell);
        const std::string chosen = userShell();
        // Which shell is chosen depends on the machine, so the test asks just for a different one
        // that can be executed.
        EXPECT_NE(chosen, shell);
        EXPECT_EQ(::access(chosen.c_str(), X_OK), 0);
    }
    test::ScopedEnv env("SHELL", "/bin/sh");
    EXPECT_EQ(userShell(), "/bin/sh");
}

}  // namespace
}  // namespace tarnwick
