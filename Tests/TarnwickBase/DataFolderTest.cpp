#include "TarnwickBase/DataFolder.h"

#include <stdlib.h>

#include <map>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace {

using tarnwick::base::appDataFolder;
using tarnwick::base::dataHome;
using tarnwick::base::hookSocketPath;

using Env = std::map<std::string, std::optional<std::string>>;

// Sets the variables for one case and restores them after.
class ScopedEnv {
public:
    explicit ScopedEnv(const Env& env) {
        for (const auto& [name, value] : env) {
            const char* old = ::getenv(name.c_str());
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
            apply(name, value);
        }
    }
    ~ScopedEnv() {
        for (const auto& [name, value] : saved_) apply(name, value);
    }

private:
    static void apply(const std::string& name, const std::optional<std::string>& value) {
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
    Env saved_;
};

// The application, the keeper and the hook tool used to spell this rule three
// ways, and disagreed on HOME=/ ("//.local/share") and a trailing slash.
TEST(DataFolder, OneRuleForEveryProgram) {
    struct Case {
        const char* name;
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
        ScopedEnv env({{"XDG_DATA_HOME", c.xdg},
                       {"HOME", c.home},
                       {"TARNWICK_SOCKET", std::nullopt},
                       {"TARNWICK_E2E_SECOND", std::nullopt}});
        EXPECT_EQ(dataHome(), c.dataHome);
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
        ScopedEnv env(c.env);
        EXPECT_EQ(hookSocketPath(), c.expected);
    }
}

}  // namespace
