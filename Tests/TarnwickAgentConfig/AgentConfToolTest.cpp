/*
 * Runs the configuration tool in-process and checks its exit codes, its JSON output and what it
 * keeps between runs, then checks the settings store by itself. Every tool run goes through
 * runAgentConf with a fresh argument list, so state passes from one run to the next through files
 * in the temporary home. The settings test reads a hand-written INI file, replaces one value and
 * reads it back through a second object.
 */
#include "AgentConfTool.h"
#include "Support/ScopedEnv.h"
#include "Tarnwick/Core/AgentConfig/AgentBrowserGuidance.h"
#include "Tarnwick/Core/AgentConfig/AgentConfigSettings.h"
#include "TempHome.h"

#include <QSettings>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace tarnwick;
using tarnwick::test::TempHome;

namespace {

// The tool reads HOME like the application does; point it at a temporary one.
struct ScopedHome : test::ScopedEnv {
    // The other three variables are given no value, so that folders configured in the developer's
    // own environment do not take the place of the ones under this home.
    explicit ScopedHome(const std::string& home)
        : ScopedEnv({{"HOME", home},
                     {"CLAUDE_CONFIG_DIR", std::nullopt},
                     {"CODEX_HOME", std::nullopt},
                     {"XDG_DATA_HOME", std::nullopt}}) {}
};

struct ToolRun {
    int code;
    nlohmann::json out;
    std::string err;
};

// Empty output becomes a null value. Parsing is told not to throw, so malformed output gives a
// discarded value, which is not null and would fail the is_null check on usage errors.
ToolRun run(std::vector<std::string> args) {
    std::string out, err;
    const int code = runAgentConf(args, out, err);
    return {code, out.empty() ? nlohmann::json() : nlohmann::json::parse(out, nullptr, false), err};
}

}  // namespace

TEST(AgentConfTool, UsageErrorsExitTwoWithAReason) {
    TempHome home;
    ScopedHome scoped(home.path());
    // The list covers no command at all, an unknown command, and known commands with a word they
    // do not accept. Each must explain itself in err and print nothing to out.
    for (const auto& args : std::vector<std::vector<std::string>>{
             {},
             {"frobnicate"},
             {"hooks", "connect", "vim"},
             {"claude-inbound", "maybe"},
             {"codex-tui", "sometimes"},
             {"routing", "apply", "turbo"},
             {"guidance", "sync", "--on"},
         }) {
        SCOPED_TRACE(args.empty() ? std::string("(none)") : args[0]);
        const ToolRun r = run(args);
        EXPECT_EQ(r.code, 2);
        EXPECT_FALSE(r.err.empty());
        EXPECT_TRUE(r.out.is_null());
    }
}

// Consent, opt-outs and routing hashes live in the --settings file between runs.
TEST(AgentConfTool, SettingsPersistAcrossRuns) {
    TempHome home;
    ScopedHome scoped(home.path());
    home.mkdir(".claude");
    home.mkdir("bin");
    home.write("bin/tarnwick-hook", "#!/bin/sh\n", 0755);
    const std::string ini = home / "settings.ini";
    // The settings file and the hook path go in front of every command; the file is the same one
    // each time, which is what lets a later run see an earlier one's choices.
    const std::vector<std::string> common{"--settings", ini, "--hook", home / "bin/tarnwick-hook"};
    auto with = [&](std::vector<std::string> more) {
        std::vector<std::string> args = common;
        args.insert(args.end(), more.begin(), more.end());
        return run(args);
    };

    ToolRun r = with({"hooks", "connect", "claude"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out["ok"], true);
    EXPECT_EQ(r.out["status"]["claudeInstalled"], true);
    with({"hooks", "disconnect", "claude"});
    // Opted out: the automatic pass leaves Claude alone even with consent.
    r = with({"hooks", "autowire"});
    EXPECT_EQ(r.out["status"]["claudeInstalled"], false);

    // Applying comes first because hand edits are found by comparing with the hashes stored at
    // that point. Overwriting scout.md with "mine\n" makes it differ, and it is reported by its
    // full path.
    EXPECT_EQ(with({"routing", "apply", "balanced"}).code, 0);
    home.write(".claude/agents/scout.md", "mine\n");
    r = with({"routing", "hand-edited"});
    EXPECT_EQ(r.out["handEdited"], nlohmann::json::array({home / ".claude/agents/scout.md"}));
    // No preset is named here, so "balanced" has to come from what the apply run stored.
    r = with({"routing", "plan"});
    EXPECT_EQ(r.out["preset"], "balanced");

    // With a word the command sets the value; without one, as in the next call, it reports the
    // current value.
    r = with({"claude-inbound", "hold"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(with({"claude-inbound"}).out["value"], "hold");
}

// Values of the wrong type (another program, an old version) read as the
// default instead of something arbitrary.
TEST(AgentConfigSettings, IniValuesOfTheWrongTypeReadAsTheDefault) {
    TempHome home;
    home.write("s.ini",
               "[General]\nagentPaneCLI=maybe\nbuiltinBrowser=false\nhookConsent=true\nmodelRoutingHashes=plain text\n");
    QSettingsAgentConfigSettings settings(
        std::make_unique<QSettings>(QString::fromStdString(home / "s.ini"), QSettings::IniFormat));
    // "maybe" is no boolean, so the default is returned. For builtinBrowser and hookConsent the
    // default passed is the opposite of the stored value, so these checks fail if the file is not
    // read.
    EXPECT_TRUE(settings.boolValue("agentPaneCLI", true));
    EXPECT_FALSE(settings.boolValue("builtinBrowser", true));
    EXPECT_TRUE(settings.boolValue("hookConsent", false));
    EXPECT_FALSE(settings.boolValue("absent", false));
    EXPECT_TRUE(settings.stringMap("modelRoutingHashes").empty());
    // The file says builtinBrowser=false and the guidance is off; with the empty store at the end,
    // where nothing was chosen, it is on.
    EXPECT_FALSE(AgentBrowserGuidance::isOn(settings));

    // The map replaces the unusable plain text under the same key, and a second object opened on
    // the same path must return it unchanged.
    settings.setStringMap("modelRoutingHashes", {{"/a/b.md", "00ff"}});
    ASSERT_TRUE(settings.sync());
    QSettingsAgentConfigSettings again(
        std::make_unique<QSettings>(QString::fromStdString(home / "s.ini"), QSettings::IniFormat));
    EXPECT_EQ(again.stringMap("modelRoutingHashes"), (std::map<std::string, std::string>{{"/a/b.md", "00ff"}}));

    MemoryAgentConfigSettings empty;
    EXPECT_TRUE(AgentBrowserGuidance::isOn(empty));
}
