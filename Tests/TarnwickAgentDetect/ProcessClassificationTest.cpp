/*
 * Pins the rules that turn argument vectors and command strings into an agent kind, an invocation
 * mode, a class of infrastructure or a title. Most tests walk a table of rows in one loop, where
 * SCOPED_TRACE puts the row's name or command into the failure message. Processes are plain
 * literals, and the tree walk gets its children and arguments from lambdas, so those results don't
 * depend on what runs on the machine. The last test is different: it passes bare pids and relies
 * on inputs that must give empty lists.
 */
#include <gtest/gtest.h>

#include <map>

#include "Tarnwick/Core/AgentDetect/ProcessClassification.h"

namespace tarnwick {
namespace {

using Args = std::vector<std::string>;
// Serves both as a session id in a codex command line and as the accepted sample for
// looksLikeUUID, so the two tests agree on the shape.
const std::string uuid = "123e4567-e89b-12d3-a456-426614174000";

TEST(ProcessClassificationTest, OneShotAgentRuns) {
    // Wraps the value in an optional so that it compares directly with what processAgent returns.
    // A row may pass {} or std::nullopt for a missing model or effort; both give an empty
    // optional.
    auto agent = [](AgentKind kind, std::optional<std::string> model, std::optional<std::string> effort) {
        return std::optional<ProcessAgent>(ProcessAgent{.kind = kind, .model = model, .effort = effort});
    };
    struct Case {
        const char* name;
        // The program is recognised with a directory or .exe around its name, and through node
        // even when an option such as --max-old-space-size=8192 precedes the script. The print
        // flag, prompt flag or exec word then makes it a one-shot run. A -p behind -- is plain
        // text, so {"claude", "--", "-p"} gives no agent.
        Args argv;
        // An empty optional means "not a one-shot agent". That differs from an agent with empty
        // model and effort, which is what {"claude", "-p", "x", "--model"} gives: the run counts,
        // but the last flag has no value to take.
        std::optional<ProcessAgent> expected;
    } cases[] = {
        {"claude print with flags", {"claude", "-p", "fix the tests", "--model", "opus", "--effort", "high"},
         agent(AgentKind::claude, "opus", "high")},
        {"claude interactive", {"claude", "--model", "opus"}, std::nullopt},
        {"claude script under node",
         {"node", "/usr/lib/node_modules/@anthropic-ai/claude-code/cli.js", "--print", "hi"},
         agent(AgentKind::claude, std::nullopt, std::nullopt)},
        {"claude native build", {"/opt/claude/bin/claude.exe", "-p", "x"}, agent(AgentKind::claude, {}, {})},
        {"other node script", {"node", "server.js"}, std::nullopt},
        {"unknown interpreter", {"deno", "claude"}, std::nullopt},
        {"interpreter alone", {"node"}, std::nullopt},
        {"codex config effort, flag model",
         {"codex", "exec", "-c", "model_reasoning_effort=\"high\"", "-m", "o3", "write a haiku"},
         agent(AgentKind::codex, "o3", "high")},
        {"flag model beats config model", {"codex", "exec", "--config", "model='gpt-5'", "--model", "o4"},
         agent(AgentKind::codex, "o4", std::nullopt)},
        {"config model alone", {"codex", "exec", "-c", " model = 'gpt-5' "}, agent(AgentKind::codex, "gpt-5", {})},
        {"codex interactive", {"codex"}, std::nullopt},
        {"codex mcp server", {"codex", "mcp-server"}, std::nullopt},
        {"gemini prompt", {"gemini", "-m", "gemini-2.5-pro", "-p", "summarise"},
         agent(AgentKind::gemini, "gemini-2.5-pro", std::nullopt)},
        {"gemini interactive", {"gemini", "-m", "gemini-2.5-pro"}, std::nullopt},
        {"gemini bundle re-executed",
         {"node", "--max-old-space-size=8192", "/usr/lib/node_modules/@google/gemini-cli/bundle/gemini.js", "-p", "x"},
         agent(AgentKind::gemini, {}, {})},
        {"prompt after -- is interactive", {"claude", "--", "-p"}, std::nullopt},
        {"trailing value flag", {"claude", "-p", "x", "--model"}, agent(AgentKind::claude, {}, {})},
        {"-m is no claude flag", {"claude", "-p", "x", "-m", "opus"}, agent(AgentKind::claude, {}, {})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ProcessClassification::processAgent(c.argv), c.expected);
    }
    // The separator is a middle dot, spelled as its two UTF-8 bytes. The space after \xB7 also
    // ends the hex escape, which would otherwise take in following hex digits.
    EXPECT_EQ((ProcessAgent{AgentKind::codex, "o3", "high"}.detail()), "o3 \xC2\xB7 high");
    // With neither part known the result is absent, not an empty string.
    EXPECT_EQ((ProcessAgent{AgentKind::codex, {}, {}}.detail()), std::nullopt);
}

TEST(ProcessClassificationTest, CohabitantInvocations) {
    using Mode = CohabInvocation::Mode;
    struct Case {
        const char* name;
        std::string agent;
        // Pairs of pid and arguments, searched for the named agent. Bash at pid 3 is passed over
        // and the node process at pid 4 is reported. Later entries still matter: claude at pid 7
        // becomes mcp because pid 8 is claude-mcp-server. An entry without arguments must be
        // tolerated.
        std::vector<CohabProc> chain;
        // For codex the text is dropped when it is a session id or too short: "short" gives none,
        // "a long prompt" is kept, and after resume with an id the words behind the id are taken.
        // The claude row keeps "do it", which is just as short as "short", so that length rule
        // doesn't carry over.
        std::optional<CohabInvocation> expected;
    } cases[] = {
        {"exec resume with a session id", "codex", {{5, {"codex", "exec", "resume", uuid}}},
         CohabInvocation{Mode::cli, {}, {}, 5}},
        {"exec resume with a text", "codex", {{5, {"codex", "exec", "resume", uuid, "continue the refactor"}}},
         CohabInvocation{Mode::cli, {}, "continue the refactor", 5}},
        {"short prompt", "codex", {{5, {"codex", "exec", "short"}}}, CohabInvocation{Mode::cli, {}, {}, 5}},
        {"model flag", "codex", {{5, {"codex", "e", "-m", "o3", "a long prompt"}}},
         CohabInvocation{Mode::cli, "o3", "a long prompt", 5}},
        {"app server", "codex", {{5, {"codex", "app-server"}}}, CohabInvocation{Mode::mcp, {}, {}, 5}},
        {"resume", "codex", {{5, {"codex", "resume"}}}, CohabInvocation{Mode::other, {}, {}, 5}},
        {"through node, second in the chain", "codex",
         {{3, {"bash"}}, {4, {"node", "/usr/bin/codex", "exec", "long prompt text"}}},
         CohabInvocation{Mode::cli, {}, "long prompt text", 4}},
        {"claude under an mcp server", "claude", {{7, {"claude", "-p", "x"}}, {8, {"claude-mcp-server"}}},
         CohabInvocation{Mode::mcp, {}, {}, 7}},
        {"claude one-shot", "claude", {{7, {"claude", "--model", "opus", "-p", "do it", "more"}}},
         CohabInvocation{Mode::cli, "opus", "do it", 7}},
        {"claude interactive", "claude", {{7, {"claude", "--resume", "abc", "hello"}}},
         CohabInvocation{Mode::other, {}, {}, 7}},
        {"no agent in the chain", "claude", {{7, {"bash"}}, {8, {}}}, std::nullopt},
        {"empty chain", "claude", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ProcessClassification::classifyCohabitant(c.agent, c.chain), c.expected);
    }
}

TEST(ProcessClassificationTest, SmallTextRules) {
    EXPECT_TRUE(ProcessClassification::looksLikeUUID(uuid));
    // Still 36 characters, but the fourth hyphen is a hex digit here, so three hyphens are not
    // enough.
    EXPECT_FALSE(ProcessClassification::looksLikeUUID("123e4567-e89b-12d3-a456a426614174000"));
    // Also 36 characters with 32 hex digits and four hyphens, but in other places. It is accepted,
    // so callers can't rely on the usual 8-4-4-4-12 grouping.
    EXPECT_TRUE(ProcessClassification::looksLikeUUID("1234-5678-9abc-def0-1234567890abcdef"));
    EXPECT_FALSE(ProcessClassification::looksLikeUUID("g23e4567-e89b-12d3-a456-426614174000"));

    struct Case {
        const char* command;
        // The body is what stands between the quotes after eval, without the redirection and the
        // pwd that follow. A missing closing quote yields the rest of the string, and a command
        // without eval comes back whole.
        std::string body;
    } bodies[] = {
        {"/bin/zsh -c source x && eval 'npm test' < /dev/null && pwd", "npm test"},
        {"bash -c eval 'make' && echo", "make"},
        {"bash -c eval 'unterminated", "unterminated"},
        {"plain command", "plain command"},
    };
    for (const auto& c : bodies) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(ProcessClassification::extractShellBody(c.command), c.body);
    }
    // Long bodies are cut to 120 characters, here from 200.
    EXPECT_EQ(ProcessClassification::extractShellBody(std::string(200, 'x')).size(), 120u);

    Args argv{"x", "--model", "a", "--model=b"};
    // Both spellings of a flag are understood and the earlier one wins, so "a" is returned and
    // "--model=b" is ignored.
    EXPECT_EQ(ProcessClassification::flagValue(argv, {"--model"}), "a");
    EXPECT_EQ(ProcessClassification::flagValue(Args{"x", "-m=c", "--", "-m", "d"}, {"-m"}), "c");
}

TEST(ProcessClassificationTest, InfrastructureToHide) {
    // Both folders end in a slash, which keeps a prefix comparison from also matching a sibling
    // folder whose name merely starts the same way.
    InfraFolders folders{.dataFolder = "/home/u/.local/share/tarnwick/", .cacheFolder = "/home/u/.cache/tarnwick/"};
    struct Case {
        const char* name;
        Args argv;
        // Counts on its own when the arguments reveal nothing: {"keeper"} is recognised only
        // because this path lies under dataFolder.
        std::optional<std::string> executable;
        // Location and flags decide for an app server: plain {"codex", "app-server"} is none, the
        // same command from cacheFolder is subtree, and so is the one with --managed-daemon. Empty
        // arguments without an executable also give subtree, not none.
        InfraKind expected;
    } cases[] = {
        {"unreadable arguments", {}, std::nullopt, InfraKind::subtree},
        {"our own daemon", {"/home/u/.local/share/tarnwick/tarnwick-keeper-1", "--session", "x"}, std::nullopt,
         InfraKind::subtree},
        {"our daemon by executable", {"keeper"}, "/home/u/.local/share/tarnwick/k", InfraKind::subtree},
        {"code mode host", {"/opt/codex/codex-code-mode-host"}, std::nullopt, InfraKind::node},
        {"cached app server", {"/home/u/.cache/tarnwick/codex", "app-server"}, std::nullopt, InfraKind::subtree},
        {"managed codex daemon", {"/usr/lib/node_modules/@openai/codex/vendor/codex", "app-server", "--listen",
                                  "unix", "--managed-daemon"}, std::nullopt, InfraKind::subtree},
        {"plain app server", {"codex", "app-server"}, std::nullopt, InfraKind::none},
        {"ordinary", {"sleep", "300"}, "/usr/bin/sleep", InfraKind::none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ProcessClassification::infrastructureKind(c.argv, c.executable, folders), c.expected);
    }
}

TEST(ProcessClassificationTest, NestedAgentsBreadthFirstWithinLimits) {
    // Pid 3 sits one level below the root and pid 200 three levels below, by way of 2 and 20. A
    // depth-first walk would meet 200 first.
    std::map<pid_t, std::vector<pid_t>> tree{{1, {2, 3, 4, 5, 6}}, {2, {20}}, {20, {200}}};
    std::map<pid_t, Args> argv{{200, {"claude", "-p", "x"}}, {3, {"codex", "exec", "y"}}};
    // The contains check keeps operator[] from inserting an empty entry for each leaf that is
    // asked about.
    auto children = [&](pid_t p) { return tree.contains(p) ? tree[p] : std::vector<pid_t>{}; };
    auto args = [&](pid_t p) { return argv.contains(p) ? argv[p] : Args{"sh"}; };
    auto picks = ProcessClassification::nestedAgents(1, 6, 256, children, args);
    ASSERT_EQ(picks.size(), 2u);
    EXPECT_EQ(picks[0].pid, 3);  // level by level
    EXPECT_EQ(picks[1].pid, 200);
    // The second argument limits depth. Two levels cover 2 to 6 and then 20, so codex at pid 3 is
    // found and claude at 200 is not; zero levels find nothing.
    EXPECT_TRUE(ProcessClassification::nestedAgents(1, 2, 256, children, args).size() == 1);
    EXPECT_TRUE(ProcessClassification::nestedAgents(1, 0, 256, children, args).empty());
    int inspected = 0;
    // Counts the argument reads, which shows that the third argument is a budget on inspected
    // processes: the root has five children, yet reading stops after three.
    auto counting = [&](pid_t p) {
        ++inspected;
        return Args{"sh"};
    };
    EXPECT_TRUE(ProcessClassification::nestedAgents(1, 6, 3, children, counting).empty());
    EXPECT_EQ(inspected, 3);
}

TEST(ProcessClassificationTest, CardTitles) {
    struct Case {
        const char* name;
        Args argv;
        const char* title;
    } mcp[] = {
        {"script path", {"node", "/srv/tools/mcp-notes/index.js"}, "index.js"},
        {"scoped package with version", {"npx", "-y", "@acme/mcp-notes@1.2.3", "--port"}, "@acme/mcp-notes"},
        {"scoped package without version", {"npx", "@acme/mcp-notes"}, "@acme/mcp-notes"},
        {"launcher and server", {"docker", "run", "mcp-gateway"}, "run mcp-gateway"},
        {"runner skipped", {"uvx", "mcp-server-git", "--repo", "."}, "mcp-server-git"},
        {"next argument added", {"mcp-proxy", "serve"}, "mcp-proxy serve"},
        {"upper case only", {"deno", "run", "MCP-server.ts"}, "deno"},
    };
    for (const auto& c : mcp) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ProcessClassification::mcpTitle(c.argv), c.title);
    }
    struct CodexCase {
        Args argv;
        // Only a separate -c with a command behind it strips the shell: "-lc" stays in the title,
        // and so does "sh -c" with nothing to run. Titles stop at 120 characters.
        std::string title;
    } codex[] = {
        {{"bash", "-lc", "make test"}, "bash -lc make test"},
        {{"/bin/zsh", "-c", "make test"}, "make test"},
        {{"sh", "-c"}, "sh -c"},
        {{"sh", "-c", std::string(130, 'y')}, std::string(120, 'y')},
    };
    for (const auto& c : codex)
        EXPECT_EQ(ProcessClassification::codexProcessTitle(c.argv), c.title);
}

TEST(ProcessClassificationTest, CommandsMatchIgnoringQuotes) {
    struct Case {
        const char* name;
        const char* proc;
        // Reduced to its first non-empty line, trimmed and without quotes, before it is compared
        // with the process's command: "echo 'hi there'" becomes "echo hi there", which ends the
        // bash line. "ls -l" also ends its line but is too short to count as evidence.
        const char* tool;
        bool match;
    } cases[] = {
        {"quoted argument", "/bin/bash -c echo hi there", "echo 'hi there'", true},
        {"first non-empty line", "bash -c npm run build", "\n\n  npm run build\nsecond", true},
        {"five characters never match", "bash -c ls -l", "ls -l", false},
        {"different command", "bash -c make", "npm test", false},
        {"case matters", "bash -c NPM TEST", "npm test", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ProcessClassification::commandsMatch(c.proc, c.tool), c.match);
    }
}

TEST(ProcessClassificationTest, ProcKindNames) {
    EXPECT_EQ(procKindFromName("lsp"), ProcKind::lsp);
    // Names must match exactly; another case gives no kind, not a default one.
    EXPECT_EQ(procKindFromName("LSP"), std::nullopt);
    EXPECT_EQ(procKindName(ProcKind::shell), "shell");
    EXPECT_TRUE(ProcessClassification::descendants(1, 0).empty());
    // The separators have no effect on the value, 99999999, which lies above the highest pid Linux
    // hands out (4194304), so no process can have it.
    EXPECT_TRUE(ProcessClassification::children(999'999'99).empty());
}

}  // namespace
}  // namespace tarnwick
