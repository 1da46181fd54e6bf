/*
 * Checks how an agent's kind, model, effort and one-shot state are worked out, first from plain
 * argument lists and TOML text, then from live child processes. The DetectTest cases write
 * configuration and session files under a temporary HOME, start a child under an agent's name and
 * ask AgentInfo::detect about its pid. Detection remembers results between calls, so the fixture
 * clears the caches before each of its tests; one test relies on a remembered value and then
 * clears them midway.
 */
#include <sys/stat.h>
#include <utime.h>

#include <chrono>
#include <cstdlib>

#include <gtest/gtest.h>

#include "Support/ScopedEnv.h"
#include "Tarnwick/Core/AgentDetect/AgentInfo.h"
#include "TestProcesses.h"

namespace tarnwick {
namespace {

using Args = std::vector<std::string>;

// The subcommand counts only once option values are passed over. In "codex --model o3 exec", o3
// belongs to --model and exec is the subcommand, so the run is one-shot. In "codex --full-auto
// exec", exec itself is taken as the option's value and the answer is false.
TEST(AgentInfoTest, OneShotRunsPerAgent) {
    struct Case {
        const char* name;
        AgentKind kind;
        Args argv;
        bool expected;
    } cases[] = {
        {"claude print", AgentKind::claude, {"claude", "--print", "x"}, true},
        {"claude interactive", AgentKind::claude, {"claude", "--model", "opus"}, false},
        {"gemini prompt", AgentKind::gemini, {"gemini", "--prompt", "x"}, true},
        {"codex exec", AgentKind::codex, {"codex", "exec"}, true},
        {"option consumes its value", AgentKind::codex, {"codex", "--model", "o3", "exec"}, true},
        {"option consumes exec", AgentKind::codex, {"codex", "--full-auto", "exec"}, false},
        {"assignment takes no value", AgentKind::codex, {"codex", "-c", "x=y", "exec"}, true},
        {"codex alone", AgentKind::codex, {"codex"}, false},
        {"codex resume", AgentKind::codex, {"codex", "resume"}, false},
    };
    for (const auto& c : cases) {
        // The trace adds the case name to a failure message, which would otherwise show only the
        // shared line in the loop.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AgentInfo::isOneShot(c.kind, c.argv), c.expected);
    }
}

// The element after the flag is taken whole, even when it looks like a flag: "--model --model=x"
// gives "--model=x", not "x". A flag with nothing after it gives nullopt, the same as an absent
// one.
TEST(AgentInfoTest, FlagValues) {
    struct Case {
        const char* name;
        Args argv;
        const char* flag;
        std::optional<std::string> expected;
    } cases[] = {
        {"flag is last", {"claude", "--model"}, "--model", std::nullopt},
        {"element after the flag wins", {"claude", "--model", "--model=x"}, "--model", "--model=x"},
        {"assignment form", {"claude", "--model=opus"}, "--model", "opus"},
        {"short flag", {"codex", "-m", "o3"}, "-m", "o3"},
        {"absent", {"codex"}, "-m", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AgentInfo::flagValue(c.argv, c.flag), c.expected);
    }
}

TEST(AgentInfoTest, TomlTopLevelKeysOnly) {
    test::TempFolder dir;
    // The text mixes the forms the parser has to accept: blanks around key and value, a quoted and
    // a bare value, a line without an equals sign and a repeated key. The second top-level model
    // replaces the first, so "o4" is expected, and the table header ends the reading before
    // "inside" can replace that.
    auto path = dir.write("config.toml",
                          "# comment\n model = \"gpt-5\" \n\nmodel_reasoning_effort=high\nno equals\n"
                          "model = \"o4\"\n[profiles.x]\nmodel = \"inside\"\n");
    auto keys = AgentInfo::tomlTopLevel(path);
    EXPECT_EQ(keys["model"], "o4");
    EXPECT_EQ(keys["model_reasoning_effort"], "high");
    // Two entries in all show that neither the comment nor the line without an equals sign became
    // a key.
    EXPECT_EQ(keys.size(), 2u);
    auto tableOnly = dir.write("table.toml", "[x]\nmodel = \"gpt-5\"\n");
    EXPECT_TRUE(AgentInfo::tomlTopLevel(tableOnly).empty());
    // A missing file gives an empty map, so callers need no separate error path.
    EXPECT_TRUE(AgentInfo::tomlTopLevel(dir / "missing").empty());
}

// Model and effort are joined by a middle dot, written here as its UTF-8 bytes C2 B7. Only for the
// claude kind is the model name shortened. With neither part known the result is nullopt, not an
// empty string.
TEST(AgentInfoTest, Summary) {
    struct Case {
        const char* name;
        AgentInfo info;
        std::optional<std::string> expected;
    } cases[] = {
        {"nothing known", {.kind = AgentKind::codex, .model = std::nullopt, .effort = std::nullopt, .oneShot = false},
         std::nullopt},
        {"effort only", {.kind = AgentKind::codex, .model = std::nullopt, .effort = "high", .oneShot = false}, "high"},
        {"claude model and effort",
         {.kind = AgentKind::claude, .model = "claude-sonnet-4-5", .effort = "high", .oneShot = false},
         "sonnet-4-5 \xC2\xB7 high"},
        {"codex ids unchanged", {.kind = AgentKind::codex, .model = "gpt-5", .effort = std::nullopt, .oneShot = false},
         "gpt-5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.info.summary(), c.expected);
    }
}

// Detection against live stand-ins: a shell started under an agent's name.
class DetectTest : public ::testing::Test {
protected:
    void SetUp() override { AgentInfo::clearCachesForTesting(); }

    // A Claude session file for the child, with procStart as ticks.
    void writeSession(const std::string& cfg, pid_t pid, const std::string& sid, const std::string& cwd,
                      std::uint64_t procStartTicks, double startedAtSeconds) {
        // startedAt is a number in milliseconds while procStart is a decimal string: 1700000000.5
        // seconds is written as 1700000000500.
        home_.write(cfg + "/sessions/" + std::to_string(pid) + ".json",
                    "{\"sessionId\":\"" + sid + "\",\"cwd\":\"" + cwd +
                        "\",\"startedAt\":" + std::to_string(static_cast<long long>(startedAtSeconds * 1000)) +
                        ",\"procStart\":\"" + std::to_string(procStartTicks) + "\"}");
    }

    // Keep this member before env_, whose initialiser reads home_.path(). Destruction runs the
    // other way round, so env_ goes before the folder it names.
    test::TempFolder home_;
    test::ScopedEnv env_{"HOME", home_.path()};
};

// A login tab runs the agent's sign-in: no agent session to show.
TEST(AgentInfoTest, SignInsAreNoSessions) {
    // A sign-in is recognised by the agent's first subcommand, also when node runs the agent's
    // script. The value of -c is passed over to reach login, but login as the value of --profile,
    // after exec or after "--" does not count. "explain auth" is a single prompt argument and so
    // no match. An empty argument list must give false.
    struct Case {
        const char* name;
        AgentKind kind;
        Args argv;
        bool expected;
    } cases[] = {
        {"claude auth login", AgentKind::claude, {"claude", "auth", "login"}, true},
        {"through node", AgentKind::claude, {"node", "/usr/lib/node_modules/.bin/claude", "auth", "status"}, true},
        {"claude session", AgentKind::claude, {"claude", "--model", "opus"}, false},
        {"a prompt that says auth", AgentKind::claude, {"claude", "-p", "explain auth"}, false},
        {"codex login with its store",
         AgentKind::codex,
         {"codex", "-c", "cli_auth_credentials_store=\"file\"", "login"},
         true},
        {"codex logout", AgentKind::codex, {"node", "/usr/bin/codex", "logout"}, true},
        {"login as an option's value", AgentKind::codex, {"codex", "--profile", "login"}, false},
        {"codex exec", AgentKind::codex, {"codex", "exec", "login"}, false},
        {"after --", AgentKind::codex, {"codex", "--", "login"}, false},
        {"gemini", AgentKind::gemini, {"gemini", "login"}, false},
        {"nothing", AgentKind::claude, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AgentInfo::runsSignIn(c.kind, c.argv), c.expected);
    }
}

TEST_F(DetectTest, CodexFlagModelAndConfigEffort) {
    home_.write(".codex/config.toml", "model = \"gpt-5\"\nmodel_reasoning_effort = \"medium\"\n");
    // The trailing ":" keeps sleep from being the shell's last command. A shell may replace itself
    // with its last command, and the process would then no longer run under the agent's name.
    testing::ChildProcess codex({.name = "codex", .script = "sleep 30; :", .extraArgs = {"-m", "o3"}});
    auto info = AgentInfo::detect(codex.pid(), ProcessInspector::name(codex.pid()), std::nullopt);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->kind, AgentKind::codex);
    // The -m flag wins over gpt-5 in config.toml, while the effort, which has no flag here, still
    // comes from that file.
    EXPECT_EQ(info->model, "o3");
    EXPECT_EQ(info->effort, "medium");
    EXPECT_FALSE(info->oneShot);

    testing::ChildProcess plain({.name = "sh"});
    EXPECT_FALSE(AgentInfo::detect(plain.pid(), ProcessInspector::name(plain.pid()), std::nullopt));
    // The name matches codex, yet the login argument makes this a sign-in, so detect returns
    // nothing.
    testing::ChildProcess login({.name = "codex", .script = "sleep 30; :", .extraArgs = {"login"}});
    EXPECT_FALSE(AgentInfo::detect(login.pid(), ProcessInspector::name(login.pid()), std::nullopt));
}

TEST_F(DetectTest, GeminiModelFromItsFlagOrItsSettings) {
    struct Case {
        const char* name;
        std::string settings;
        Args flags;
        std::optional<std::string> model;
    };
    // The model setting may be a plain string or an object with a name. Any other shape, or a file
    // that does not parse, leaves the model unknown but must not stop the agent from being
    // detected.
    const Case cases[] = {
        {"a name", R"({"model": "gemini-2.5-pro"})", {}, "gemini-2.5-pro"},
        {"the current layout", R"({"model": {"name": "gemini-2.5-flash"}, "ui": {}})", {}, "gemini-2.5-flash"},
        {"the flag wins", R"({"model": {"name": "gemini-2.5-flash"}})", {"-m", "gemini-2.5-pro"}, "gemini-2.5-pro"},
        {"no name in the object", R"({"model": {"maxSessionTurns": 3}})", {}, std::nullopt},
        {"a name that is no text", R"({"model": {"name": 3}})", {}, std::nullopt},
        {"a list", R"({"model": ["a"]})", {}, std::nullopt},
        {"no settings", "not json", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The caches are not cleared between cases, so detection must pick up the rewritten
        // settings for each new child.
        home_.write(".gemini/settings.json", c.settings);
        testing::ChildProcess gemini({.name = "gemini", .script = "sleep 30; :", .extraArgs = c.flags});
        auto info = AgentInfo::detect(gemini.pid(), ProcessInspector::name(gemini.pid()), std::nullopt);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->kind, AgentKind::gemini);
        EXPECT_EQ(info->model, c.model);
        EXPECT_EQ(info->effort, std::nullopt);
    }
}

TEST_F(DetectTest, ClaudeModelFromItsVerifiedTranscript) {
    const std::string cfg = "cfg";
    const std::string cfgPath = home_ / cfg;
    const std::string sid = "5e0c2f4a-1b2c-4d3e-8f90-0123456789ab";
    const std::string cwd = "/work/proj";
    // The flag names sonnet, a model found nowhere in the transcripts below, so the result tells
    // which source was used.
    testing::ChildProcess claude({.name = "claude", .script = "sleep 30; :", .extraArgs = {"--model", "sonnet"},
                                  .environment = {"CLAUDE_CONFIG_DIR=" + cfgPath}});
    // The path must match what detection builds from the session file: the key of "/work/proj" is
    // "-work-proj", followed by the session id. The assistant record supplies the id
    // claude-opus-4-6, the "1M context" message adds the [1m] suffix despite its terminal escape
    // codes, and the last record supplies the effort.
    const std::string transcript =
        home_.write(cfg + "/projects/" + projectKey(cwd) + "/" + sid + ".jsonl",
                    "{\"type\":\"assistant\",\"message\":{\"model\":\"claude-opus-4-6\"}}\n"
                    "{\"type\":\"system\",\"content\":\"Set model to \\u001b[1mOpus 4.6 (1M context)\\u001b[22m\"}\n"
                    "{\"type\":\"system\",\"content\":\"Set effort level to high\"}\n");
    const double now = secondsSince1970(std::chrono::system_clock::now());
    // The child's own start ticks tie this session file to the process. The child must therefore
    // be running before the file can be written.
    writeSession(cfg, claude.pid(), sid, cwd, claude.startTicks(), now);

    auto info = AgentInfo::detect(claude.pid(), ProcessInspector::name(claude.pid()), std::nullopt);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->model, "claude-opus-4-6[1m]");
    EXPECT_EQ(info->effort, "high");
    EXPECT_EQ(info->summary(), "opus-4-6[1m] \xC2\xB7 high");

    // The model line leaves the tail: the last one seen is still reported.
    home_.write(cfg + "/projects/" + projectKey(cwd) + "/" + sid + ".jsonl",
                std::string(200 * 1024, ' ') + "\n{\"type\":\"user\"}\n");
    // The caches are left alone on purpose, since the rewritten transcript holds neither model nor
    // effort. No process name is passed either, so the kind has to be found from the pid.
    info = AgentInfo::detect(claude.pid(), std::nullopt, std::nullopt);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->model, "claude-opus-4-6[1m]");
    EXPECT_EQ(info->effort, "high");

    // A session file left by an earlier process with this pid (its start 3 s
    // away) must not lend its transcript's model: only the flag counts.
    AgentInfo::clearCachesForTesting();
    // A model not used before makes a wrong match visible: haiku would mean the transcript was
    // trusted, opus that an old cache entry survived.
    home_.write(cfg + "/projects/" + projectKey(cwd) + "/" + sid + ".jsonl",
                "{\"type\":\"assistant\",\"message\":{\"model\":\"claude-haiku-4-5\"}}\n");
    // The shift is given in the system's own tick rate: at 100 ticks per second it adds 300 ticks.
    writeSession(cfg, claude.pid(), sid, cwd, claude.startTicks() + 3 * ProcessInspector::ticksPerSecond(), now);
    info = AgentInfo::detect(claude.pid(), std::nullopt, std::nullopt);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->model, "sonnet");
    EXPECT_EQ(info->effort, std::nullopt);
}

TEST_F(DetectTest, ClaudeSettingsOnlyWhenOlderThanTheSession) {
    const std::string cfgPath = home_ / "cfg";
    const std::string sid = "abcdef0123456789";
    // Without a --model flag, the settings file is the only source of a model here.
    testing::ChildProcess claude({.name = "claude", .environment = {"CLAUDE_CONFIG_DIR=" + cfgPath}});
    auto settings = home_.write("cfg/settings.json", R"({"model":"opus","effortLevel":"low"})");
    const double now = secondsSince1970(std::chrono::system_clock::now());
    // No transcript exists for this working directory, so nothing can override the settings. The
    // session start equals now, the moment from which the ages below are measured.
    writeSession("cfg", claude.pid(), sid, "/nowhere", claude.startTicks(), now);

    struct Case {
        const char* name;
        double settingsAge;  // seconds before the session start
        std::optional<std::string> model, effort;
    } cases[] = {
        {"settings older than the session", 100, "opus", "low"},
        {"settings modified after the session start", -100, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        struct utimbuf times {};
        // An age of 100 dates the file 100 seconds before the session start, and -100 dates it 100
        // seconds after. The wide margin makes the cut to whole seconds harmless.
        times.actime = times.modtime = static_cast<time_t>(now - c.settingsAge);
        ASSERT_EQ(::utime(settings.c_str(), &times), 0);
        // Both cases ask about the same pid without clearing the caches, so the second passes only
        // if the new modification time is noticed.
        auto info = AgentInfo::detect(claude.pid(), std::nullopt, std::nullopt);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->model, c.model);
        EXPECT_EQ(info->effort, c.effort);
    }
}

// A relative CLAUDE_CONFIG_DIR is not resolved against any folder: configDirOf gives nullopt and
// no session is found. The command line is then the one source left for the model.
TEST_F(DetectTest, RelativeConfigDirGivesOnlyTheFlagModel) {
    testing::ChildProcess claude({.name = "claude", .script = "sleep 30; :", .extraArgs = {"--model", "sonnet"},
                                  .environment = {"CLAUDE_CONFIG_DIR=work/claude"}});
    auto info = AgentInfo::detect(claude.pid(), std::nullopt, std::nullopt);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->model, "sonnet");
    EXPECT_EQ(AgentInfo::configDirOf(claude.pid()), std::nullopt);
    EXPECT_EQ(AgentInfo::claudeSession(claude.pid(), std::nullopt), std::nullopt);
}

}  // namespace
}  // namespace tarnwick
