/*
 * Checks how the data home, the application's folder and the hook socket's path follow from
 * environment variables. The paths build on each other: the folder is the data home plus
 * "/tarnwick", and the socket lies in that folder unless a variable names another. Each case sets
 * its variables through ScopedEnv before calling the functions, so results do not depend on the
 * environment the tests were started in.
 */
#include "TarnwickBase/DataFolder.h"

#include <stdlib.h>

#include <map>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "Support/ScopedEnv.h"

namespace {

using tarnwick::base::appDataFolder;
using tarnwick::base::dataHome;
using tarnwick::base::hookSocketPath;
using tarnwick::test::ScopedEnv;

using Env = std::map<std::string, std::optional<std::string>>;

// The application, the keeper and the hook tool used to spell this rule three
// ways, and disagreed on HOME=/ ("//.local/share") and a trailing slash.
TEST(DataFolder, OneRuleForEveryProgram) {
    struct Case {
        const char* name;
        // An absent value and an empty string are separate inputs, yet both fall back to the home
        // folder.
        std::optional<std::string> xdg;
        std::optional<std::string> home;
        std::string dataHome;
    } cases[] = {
        {"xdg set", "/x/data", "/home/u", "/x/data"},
        {"xdg with trailing slash", "/x/data/", "/home/u", "/x/data"},
        {"xdg is the root", "/", "/home/u", "/"},
        {"xdg unset", std::nullopt, "/home/u", "/home/u/.local/share"},
        {"xdg empty, home with trailing slash", "", "/home/u/", "/home/u/.local/share"},
        {"home with two trailing slashes", std::nullopt, "/home/u//", "/home/u/.local/share"},
        {"xdg relative is ignored", "rel/data", "/home/u", "/home/u/.local/share"},
        {"home is the root", std::nullopt, "/", "/.local/share"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both socket variables are cleared as well, or a value from outside would change the
        // default path expected below.
        ScopedEnv env({{"XDG_DATA_HOME", c.xdg},
                       {"HOME", c.home},
                       {"TARNWICK_SOCKET", std::nullopt},
                       {"TARNWICK_E2E_SECOND", std::nullopt}});
        EXPECT_EQ(dataHome(), c.dataHome);
        // A root data home adds no prefix, which avoids a doubled slash: "/" gives "/tarnwick",
        // and the socket "/tarnwick/hook.sock".
        const std::string folder = (c.dataHome == "/" ? std::string() : c.dataHome) + "/tarnwick";
        EXPECT_EQ(appDataFolder(), folder);
        EXPECT_EQ(hookSocketPath(), folder + "/hook.sock");
    }
}

TEST(DataFolder, HookSocketPath) {
    struct Case {
        const char* name;
        Env env;
        std::string expected;
    } cases[] = {
        {"explicit socket", {{"TARNWICK_SOCKET", "/run/x.sock"}}, "/run/x.sock"},
        {"empty socket means default", {{"TARNWICK_SOCKET", ""}}, "/d/tarnwick/hook.sock"},
        {"second test instance", {{"TARNWICK_E2E_SECOND", "1"}}, "/d/tarnwick/hook-e2e.sock"},
        {"second instance only for exactly 1", {{"TARNWICK_E2E_SECOND", "true"}}, "/d/tarnwick/hook.sock"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnv defaults({{"XDG_DATA_HOME", "/d"}, {"TARNWICK_SOCKET", std::nullopt},
                            {"TARNWICK_E2E_SECOND", std::nullopt}});
        // Must come after the defaults, so that the case's own value replaces the cleared one.
        ScopedEnv env(c.env);
        EXPECT_EQ(hookSocketPath(), c.expected);
    }
}

}  // namespace
