#include <gtest/gtest.h>

#include "Tarnwick/Core/AgentActivity/ProcessTitles.h"

namespace tarnwick {
namespace {

using namespace std::chrono_literals;
using Argv = std::vector<std::string>;
using R = AgentTreeRecords;

TEST(ProcessTitles, McpTitle) {
    struct Case {
        const char* name;
        Argv argv;
        const char* title;
    } cases[] = {
        {"mcp only in a folder of the script", {"node", "/srv/tools/mcp-notes/index.js"}, "index.js"},
        {"scoped package with version", {"npx", "-y", "@acme/mcp-server@1.2.3", "--port"}, "@acme/mcp-server"},
        {"scoped package without version", {"npx", "@acme/mcp"}, "@acme/mcp"},
        {"launcher before the server", {"docker", "run", "mcp-gateway"}, "run mcp-gateway"},
        {"runner skipped, option after", {"uvx", "mcp-server-git", "--repo", "."}, "mcp-server-git"},
        {"runner skipped, argument after", {"uvx", "mcp-server-git", "serve"}, "mcp-server-git serve"},
        {"upper-case MCP does not count", {"deno", "run", "MCP-server.ts"}, "deno"},
        {"first argument holds mcp", {"/usr/bin/mcp-proxy", "--stdio"}, "mcp-proxy"},
        {"path argument: no launcher", {"env", "/opt/mcp/server", "x"}, "server x"},
        {"option before it", {"python3", "-m", "mcp_tool"}, "mcp_tool"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ProcessTitles::mcpTitle(c.argv), c.title);
    }
}

TEST(ProcessTitles, CodexProcessTitle) {
    struct Case {
        const char* name;
        Argv argv;
        std::string title;
    } cases[] = {
        {"-lc is not -c", {"bash", "-lc", "make test"}, "bash -lc make test"},
        {"-c takes the command", {"/bin/zsh", "-c", "make test"}, "make test"},
        {"-c last", {"sh", "x", "-c"}, "sh x -c"},
        {"first -c decides", {"sh", "-c", "a", "-c", "b"}, "a"},
        {"cut to 120", {"sh", "-c", std::string(130, 'y')}, std::string(120, 'y')},
        {"joined and cut", {std::string(100, 'a'), std::string(100, 'b')}, std::string(100, 'a') + " " + std::string(19, 'b')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ProcessTitles::codexProcessTitle(c.argv), c.title);
    }
}

TEST(ProcessTitles, ToolShellTitle) {
    struct Case {
        const char* name;
        std::string command;
        std::optional<std::string> description;
        std::string title;
    } cases[] = {
        {"first non-empty line", "\n\n  ls -l\t\nmore", std::nullopt, "ls -l"},
        {"blank line then description", "   \n", "List files", "List files"},
        {"nothing", "", std::nullopt, "bash"},
        {"cut to 120 characters, not bytes", std::string(119, 'x') + "\xc3\xa9\xc3\xa9", std::nullopt,
         std::string(119, 'x') + "\xc3\xa9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        R::ToolShell shell{.toolId = "t", .command = c.command, .description = c.description};
        EXPECT_EQ(ProcessTitles::toolShellTitle(shell), c.title);
    }
}

TEST(ProcessTitles, CommandsMatch) {
    struct Case {
        const char* name;
        std::string proc, tool;
        bool match;
    } cases[] = {
        {"quotes removed on both sides", "/bin/bash -c echo hi", "echo 'hi'", true},
        {"five characters never match", "ls -l", "ls -l", false},
        {"first line only", "/bin/sh -c make all", "\nmake all\nmake install", true},
        {"case-sensitive", "MAKE ALL", "make all", false},
        {"only the first 60 characters", "sh -c " + std::string(60, 'a'), std::string(60, 'a') + "tail", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ProcessTitles::commandsMatch(c.proc, c.tool), c.match);
    }
}

TEST(ProcessTitles, ShellMatchNeedsALiveShellStartedNearby) {
    const auto t0 = R::timeFromSeconds(1'700'000'000);
    R::ChildProc card{.id = "pid-1", .pid = 1, .kind = R::ProcKind::shell, .command = "bash -c npm test",
                      .startedAt = t0};
    R::ToolShell shell{.toolId = "t", .command = "npm test", .startedAt = t0 - 20s};
    EXPECT_FALSE(ProcessTitles::shellMatches(card, shell)) << "20 s apart";
    shell.startedAt = t0 - 14s;
    EXPECT_TRUE(ProcessTitles::shellMatches(card, shell));
    shell.startedAt.reset();
    EXPECT_TRUE(ProcessTitles::shellMatches(card, shell)) << "no start time on the shell";
    card.pid.reset();
    EXPECT_FALSE(ProcessTitles::shellMatches(card, shell)) << "a card without a process";
    card.pid = 1;
    card.kind = R::ProcKind::mcp;
    EXPECT_FALSE(ProcessTitles::shellMatches(card, shell));
}

}  // namespace
}  // namespace tarnwick
