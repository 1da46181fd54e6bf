#include <gtest/gtest.h>

#include "Support/ScopedEnv.h"
#include "Support/TempFolder.h"
#include "Tarnwick/Core/Settings/AppSettings.h"
#include "Tarnwick/Core/Suggest/ShellGhostPolicy.h"

namespace tarnwick {
namespace {

TEST(ShellGhostPolicy, Decide) {
    test::TempFolder root;
    const std::string plugin = root / "home/.zsh/zsh-autosuggestions";
    const std::vector<std::string> absent = {root / "nowhere/a.zsh", root / "nowhere/b"};
    const std::vector<std::string> installed = {root / "nowhere/a.zsh", plugin};
    root.mkdir("home/.zsh/zsh-autosuggestions");
    struct Case {
        std::string_view name;
        ShellGhostPolicy::Inputs inputs;
        bool expected;
    };
    const Case cases[] = {
        {"setting false beats fish and the plugin", {false, "/usr/bin/fish", std::nullopt, installed}, false},
        {"setting true for plain bash", {true, "/bin/bash", std::nullopt, absent}, true},
        {"fish anywhere", {std::nullopt, "/opt/x/bin/fish", std::nullopt, absent}, true},
        {"a name that only begins with fish", {std::nullopt, "/usr/bin/fishy", std::nullopt, absent}, false},
        {"plugin folder installed", {std::nullopt, "/bin/zsh", std::nullopt, installed}, true},
        {"zshrc names the plugin in a comment",
         {std::nullopt, "/bin/zsh", "# source zsh-autosuggestions.zsh\n", absent},
         true},
        {"plain zsh", {std::nullopt, "/bin/zsh", "PS1='%% '\n", absent}, false},
        {"nothing known", {std::nullopt, std::nullopt, std::nullopt, absent}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ShellGhostPolicy::decide(c.inputs), c.expected);
    }
}

TEST(ShellGhostPolicy, SettingIsTrueOrFalseOnlyAndTheAnswerIsKept) {
    test::TempFolder root;
    test::ScopedEnv env({{"XDG_CONFIG_HOME", root / "config"},
                         {"HOME", root / "home"},
                         {"ZDOTDIR", std::nullopt},
                         {"SHELL", "/bin/bash"}});
    root.mkdir("home");
    AppSettings::writeString("ghostYieldToShell", "yes");
    EXPECT_EQ(ShellGhostPolicy::setting(), std::nullopt);
    AppSettings::writeString("ghostYieldToShell", "true");
    EXPECT_EQ(ShellGhostPolicy::setting(), true);
    AppSettings::remove("ghostYieldToShell");

    const bool first = ShellGhostPolicy::yieldInlineGhost();
    EXPECT_FALSE(first);
    // Installing the plugin while the process runs changes nothing.
    root.write("home/.zshrc", "source ~/.zsh/zsh-autosuggestions/zsh-autosuggestions.zsh\n");
    root.mkdir("home/.zsh/zsh-autosuggestions");
    EXPECT_EQ(ShellGhostPolicy::yieldInlineGhost(), first);
}

}  // namespace
}  // namespace tarnwick
