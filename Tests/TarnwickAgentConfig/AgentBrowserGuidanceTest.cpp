/*
 * Checks that a sync puts marked blocks into the agents' Markdown and TOML files and a server
 * entry into the Gemini JSON settings, and takes them out again while the user's own text stays.
 * Tests fill a temporary home, call sync with a tool path and an on/off flag, then read the files
 * back. The expected text comes largely from markdownBlock and codexBlock, so the sync tests pin
 * placement and spacing, and a separate test pins quoting inside the blocks. Captured log lines
 * tell a quiet pass from one that wrote or skipped something.
 */
#include "Tarnwick/Core/AgentConfig/AgentBrowserGuidance.h"
#include "Tarnwick/Core/AgentConfig/ConfigJson.h"
#include "TempHome.h"

#include <gtest/gtest.h>

using namespace tarnwick;
using tarnwick::test::LogCapture;
using tarnwick::test::TempHome;
using G = AgentBrowserGuidance;

namespace {

struct Fixture {
    TempHome home;
    // Just text: no file is created at this path, and the tests that sync with it still expect the
    // blocks to be written.
    std::string tool;

    // The three agent folders have to exist first, because sync creates nothing for an agent whose
    // folder is missing.
    Fixture() {
        home.mkdir(".claude");
        home.mkdir(".codex");
        home.mkdir(".gemini");
        tool = home / ".local/share/tarnwick/cli/bin/tarnwick";
    }
    void sync(bool on) const { G::sync(home.path(), tool, on); }
    std::string markdown() const { return G::markdownBlock(tool, home.path()); }
};

const char* const agentFiles[] = {".claude/CLAUDE.md", ".codex/AGENTS.md", ".gemini/GEMINI.md",
                                  ".codex/config.toml", ".gemini/settings.json"};

}  // namespace

TEST(AgentBrowserGuidance, OnOffOnAndNothingTwice) {
    Fixture f;
    f.home.write(".claude/CLAUDE.md", "# Mine\n");
    f.home.write(".codex/config.toml", "model = \"o3\"\n");
    f.home.write(".gemini/settings.json", R"({"theme": "dark"})");
    f.sync(true);
    EXPECT_EQ(f.home.read(".claude/CLAUDE.md"), "# Mine\n\n" + f.markdown() + "\n");
    EXPECT_EQ(f.home.read(".codex/AGENTS.md"), f.markdown() + "\n");
    EXPECT_EQ(f.home.read(".codex/config.toml"), "model = \"o3\"\n\n" + G::codexBlock(f.tool) + "\n");
    // Compared as parsed JSON, so the file's whitespace does not matter, but key order does: the
    // user's "theme" has to stay ahead of the added "mcpServers".
    const OrderedJson gemini = parseJsonObject(f.home.read(".gemini/settings.json")).value();
    EXPECT_EQ(gemini.dump(), R"({"theme":"dark","mcpServers":{"tarnwick":{"command":")" + f.tool +
                                 R"(","args":["mcp"]}}})");

    // Capturing starts after the first sync, so the messages from that first write cannot upset
    // the two checks that a repeated sync is quiet.
    LogCapture log;
    f.sync(true);
    EXPECT_FALSE(log.contains("browser: guidance sync"));
    EXPECT_FALSE(log.contains("browser: gemini"));

    // Switching off empties AGENTS.md instead of deleting it, and leaves an empty "mcpServers"
    // object behind. The blank line that was put before each block goes with it, so "# Mine\n"
    // comes back exactly.
    f.sync(false);
    EXPECT_EQ(f.home.read(".claude/CLAUDE.md"), "# Mine\n");
    EXPECT_EQ(f.home.read(".codex/AGENTS.md"), "");
    EXPECT_EQ(f.home.read(".codex/config.toml"), "model = \"o3\"\n");
    EXPECT_EQ(parseJsonObject(f.home.read(".gemini/settings.json"))->dump(), R"({"theme":"dark","mcpServers":{}})");
    EXPECT_TRUE(log.contains("browser: gemini settings.json mcpServers.tarnwick removed"));
    EXPECT_TRUE(log.contains("browser: guidance sync " + (f.home / ".claude/CLAUDE.md")));

    f.sync(true);
    EXPECT_EQ(f.home.read(".claude/CLAUDE.md"), "# Mine\n\n" + f.markdown() + "\n");
}

TEST(AgentBrowserGuidance, TheToolLineNamesTheInstalledLink) {
    Fixture f;
    // A tool below the home folder is written relative to $HOME. A path elsewhere stays absolute,
    // and a dollar sign in it is escaped so that the shell does not expand it inside the double
    // quotes.
    EXPECT_NE(f.markdown().find("\n    TW=\"$HOME/.local/share/tarnwick/cli/bin/tarnwick\"\n"), std::string::npos);
    EXPECT_NE(G::markdownBlock("/opt/a $b/tarnwick", f.home.path()).find("\n    TW=\"/opt/a \\$b/tarnwick\"\n"),
              std::string::npos);
    EXPECT_NE(G::codexBlock("/x \"y\"/tarnwick").find("command = \"/x \\\"y\\\"/tarnwick\"\n"), std::string::npos);
}

TEST(AgentBrowserGuidance, ABlockInTheMiddleMovesToTheEnd) {
    Fixture f;
    // Removal first joins the two sides to "top\nbottom\n", using up all the blank lines around
    // the block; the block is then appended after one blank line.
    f.home.write(".claude/CLAUDE.md", "top\n\n" + f.markdown() + "\n\n\nbottom\n");
    f.sync(true);
    EXPECT_EQ(f.home.read(".claude/CLAUDE.md"), "top\nbottom\n\n" + f.markdown() + "\n");
    // Here the block is the whole file, without a final line feed. The result must be an existing
    // but empty file.
    f.home.write(".claude/CLAUDE.md", f.markdown());
    f.sync(false);
    EXPECT_TRUE(f.home.exists(".claude/CLAUDE.md"));
    EXPECT_EQ(f.home.read(".claude/CLAUDE.md"), "");
}

TEST(AgentBrowserGuidance, RemoveMarkedBlock) {
    struct Case {
        const char* name;
        std::string text, expected;
    } cases[] = {
        {"none", "a\n", "a\n"},
        {"end without begin", "a\n<E>\n", "a\n<E>\n"},
        {"joins the two sides", "a\n\n\n<B>x<E>\n\nb", "a\nb"},
        {"glued", "a<B>x<E>b", "a\nb"},
        {"only the first", "<B>1<E>\n<B>2<E>\n", "<B>2<E>\n"},
    };
    // The line feeds on both sides of a block collapse into one, and one is added where there was
    // none: "a<B>x<E>b" gives "a\nb". With nothing before the block no line feed is left over, so
    // the last case starts directly with the second block.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(G::removeMarkedBlock(c.text, "<B>", "<E>"), c.expected);
    }
}

TEST(AgentBrowserGuidance, MissingFoldersAndAMissingToolTouchNothing) {
    TempHome home;
    G::sync(home.path(), std::string("/x/tarnwick"), true);
    for (const char* file : agentFiles) EXPECT_FALSE(home.exists(file)) << file;

    Fixture f;
    // The folders exist this time, so it is the absent tool path alone that stops both the on and
    // the off pass from creating files.
    G::sync(f.home.path(), std::nullopt, true);
    G::sync(f.home.path(), std::nullopt, false);
    for (const char* file : agentFiles) EXPECT_FALSE(f.home.exists(file)) << file;
}

TEST(AgentBrowserGuidance, EntriesOfTheUsersOwnWin) {
    Fixture f;
    // Both entries use the name tarnwick but stand outside any markers and hold a different
    // command, which marks them as the user's.
    const std::string toml = "[mcp_servers.tarnwick]\ncommand = \"mine\"\n";
    const std::string json = R"({"mcpServers": {"tarnwick": {"command": "mine", "args": []}}})";
    f.home.write(".codex/config.toml", toml);
    f.home.write(".gemini/settings.json", json);
    // The order matters because both passes share one home: AGENTS.md is created by the on pass
    // and must still exist after the off pass.
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on);
        f.sync(on);
        EXPECT_EQ(f.home.read(".codex/config.toml"), toml);
        EXPECT_EQ(f.home.read(".gemini/settings.json"), json);
        EXPECT_EQ(f.home.exists(".codex/AGENTS.md"), true);
    }
}

// The user's content is never replaced by our entries alone.
TEST(AgentBrowserGuidance, FilesWeCannotReadOrWhoseMarkersAreOutOfOrderAreSkipped) {
    const std::string begin(G::markdownBegin), end(G::markdownEnd);
    struct Case {
        const char* name;
        const char* file;
        std::string text;
    } cases[] = {
        {"CLAUDE.md not UTF-8", ".claude/CLAUDE.md", "caf\xe9"},
        {"CLAUDE.md end marker first", ".claude/CLAUDE.md", end + "\nmine\n" + begin + "\n"},
        {"AGENTS.md begin marker alone", ".codex/AGENTS.md", "a\n" + begin + "\nmine\n"},
        {"config.toml not UTF-8", ".codex/config.toml", "\xff"},
        {"config.toml end first", ".codex/config.toml",
         std::string(G::codexEnd) + "\nx = 1\n" + std::string(G::codexBegin) + "\n"},
        {"settings.json with comments", ".gemini/settings.json", "// mine\n{\"a\": 1}\n"},
        {"settings.json an array", ".gemini/settings.json", "[]"},
    };
    // A file is skipped whole when its bytes are not valid UTF-8, its markers are unpaired or
    // reversed, or its JSON is not a plain object. Cutting between reversed markers could take the
    // user's "mine" line along.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool on : {true, false}) {
            // A new home for each pass, so that GEMINI.md exists after the on pass and is absent
            // after the off pass, with nothing carried over between them.
            Fixture f;
            LogCapture log;
            f.home.write(c.file, c.text);
            f.sync(on);
            EXPECT_EQ(f.home.read(c.file), c.text);
            EXPECT_TRUE(log.contains("tarnwick: browser guidance skipped"));
            // The agent's other files are still kept in step.
            EXPECT_EQ(f.home.exists(".gemini/GEMINI.md"), on);
        }
    }
}
