/*
 * Drives the accounts command line through its entry function, passing argument lists and checking
 * the JSON output and exit code. The cases cover adding, listing, importing and deleting accounts,
 * copying MCP servers, building relaunch commands, and placing conversation files from one home
 * into another. Tests that touch files build their own home, and later steps in them depend on the
 * files and accounts left by earlier ones.
 */
#include <filesystem>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "AccountsHome.h"
#include "AccountsTool.h"

namespace tarnwick {
namespace {

using json = nlohmann::json;
using test::AccountsHome;

// Parsing with exceptions off turns output that is not JSON into a discarded value instead of
// throwing. The exit code is checked first, with the tool's error text shown when it differs.
json run(const std::vector<std::string>& args, int expectedCode = 0) {
    std::string out, err;
    EXPECT_EQ(runAccountsTool(args, out, err), expectedCode) << err;
    return json::parse(out, nullptr, false);
}

TEST(AccountsTool, AddListAndRemoveAClaudeAccount) {
    AccountsHome fx;
    fx.write(".claude/settings.json", R"({"model":"opus","env":{"A":"1"}})");
    // The default login and the .claude-dup folder share the uuid D, which decides dup's
    // visibility in the list below.
    fx.write(".claude.json", R"({"mcpServers":{"a":{}},"oauthAccount":{"accountUuid":"D"}})");
    fx.write(".claude-dup/.claude.json",
             R"({"oauthAccount":{"accountUuid":"D","emailAddress":"d@x","organizationType":"claude_max"}})");
    fx.fakeProgram("claude", "CLAUDE_CONFIG_DIR");

    // The leading space is trimmed: " work" gives the folder .claude-work.
    const json added = run({"claude", "add", " work"});
    EXPECT_EQ(added["result"], "added");
    EXPECT_EQ(added["account"]["dir"], fx / ".claude-work");
    EXPECT_EQ(added["alreadyLoggedIn"], false);
    EXPECT_EQ(run({"claude", "add", "a/b"}, 1)["result"], "invalidName");
    // dup was never added by name; import finds its folder in the home. work is not reported,
    // being registered already.
    EXPECT_EQ(run({"claude", "import"})["adopted"], json::array({"dup"}));

    const json list = run({"claude", "list"});
    ASSERT_EQ(list["extras"].size(), 2u);
    EXPECT_EQ(list["extras"][0]["visible"], true);
    EXPECT_EQ(list["extras"][1]["name"], "dup");
    EXPECT_EQ(list["extras"][1]["visible"], false);  // the default account's uuid
    EXPECT_EQ(list["extras"][1]["identity"]["line"], "d@x · Max");

    // With --delete the account's folder goes too, not just its entry, as the next check on the
    // disk shows.
    EXPECT_EQ(run({"claude", "remove", "work", "--delete"})["deleted"], true);
    EXPECT_FALSE(std::filesystem::exists(fx / ".claude-work"));
    EXPECT_EQ(run({"identity", "claude", fx / ".claude-dup"})["plan"], "Max");
    // No codex login was written in this home, so the answer is JSON null, still with exit code 0.
    EXPECT_TRUE(run({"identity", "codex"}).is_null());
}

TEST(AccountsTool, McpSyncAndFilterConfig) {
    AccountsHome fx;
    fx.write("s/.claude.json", R"({"projects":{"/w":{"mcpServers":{"p":{}}}}})");
    std::filesystem::create_directory(fx / "t");
    // The target folder is empty, so it has no entry for project /w. Without --create that means
    // nothing is added, and it does not count as an error.
    EXPECT_EQ(run({"claude", "mcp-sync", fx / "s", fx / "t", "--cwd", "/w"}),
              json::parse(R"({"added":[],"error":null})"));
    // The same call with --create makes the missing entry and reports the server with its scope,
    // as project:p.
    EXPECT_EQ(run({"claude", "mcp-sync", fx / "s", fx / "t", "--cwd", "/w", "--create"}),
              json::parse(R"({"added":["project:p"],"error":null})"));
    const std::string file = fx.write("config.toml", "model = \"o3\"\n");
    std::string out, err;
    EXPECT_EQ(runAccountsTool({"codex", "filter-config", file}, out, err), 0);
    // The expected tail starts with a line feed, so the output must hold a line break ahead of the
    // file's own text. What stands before that is left open here.
    EXPECT_TRUE(out.ends_with("\nmodel = \"o3\"\n"));
    // An unknown subcommand ends with 2, while a refused value such as the name a/b above ends
    // with 1.
    EXPECT_EQ(runAccountsTool({"codex", "bogus"}, out, err), 2);
}

TEST(AccountsTool, RelaunchLinesAndTheirChecks) {
    // With no config folder given, the variable is removed by env -u rather than left to the
    // shell's value. The session id follows the original arguments as --resume.
    EXPECT_EQ(
        run({"relaunch", "claude", "--cwd", "/w", "--session", "0123abcd", "--", "claude", "--model", "opus"}),
        (json{
            {"command", "( cd '/w' && exec env -u CLAUDE_CONFIG_DIR 'claude' '--model' 'opus' --resume 0123abcd )"},
            {"display", "( cd '/w' && exec env -u CLAUDE_CONFIG_DIR 'claude' '--model' 'opus' --resume 0123abcd )"}}));
    // The id stands unquoted in the built line, so one carrying a shell separator has to be
    // refused.
    EXPECT_EQ(run({"relaunch", "claude", "--cwd", "/w", "--session", "0123abcd;touch X", "--", "claude"}, 1),
              (json{{"rejection", "コマンドが注入検査を通らない: id"}}));
    // The built line is checked too: a working directory with a line feed.
    EXPECT_EQ(run({"relaunch", "claude", "--cwd", "/w\nrm -rf x", "--", "claude"}, 1),
              (json{{"rejection", "コマンドが注入検査を通らない: 制御文字または複数行"}}));
    // This input breaks two rules, the line feed in the folder and the -p flag. The flag's message
    // wins, so that check comes before the one on the built line.
    EXPECT_EQ(run({"relaunch", "claude", "--cwd", "/w\n", "--", "claude", "-p"}, 1),
              (json{{"rejection", "-p / --print 起動"}}));
    EXPECT_EQ(run({"relaunch", "codex", "--cwd", "/w\tx", "--real", "/c", "--socket", "/s", "--", "resume"}, 1),
              (json{{"rejection", "コマンドに使えない文字列: 制御文字または複数行"}}));
    EXPECT_EQ(
        run({"relaunch", "codex", "--cwd", "/w", "--thread", "0123abcd", "--default", "/h", "--real", "/c", "--socket",
             "/s", "--", "resume", "--search"})["command"],
        "( cd '/w' && exec env -u CODEX_HOME CODEX_HOME='/h' '/c' '--search' resume 0123abcd --remote 'unix:///s' )");
    EXPECT_EQ(run({"check", "claude", "ok"}), (json{{"rejection", nullptr}}));
    // The letter e followed by a combining acute accent composes to a single character under NFC,
    // so the text would not survive normalization unchanged.
    EXPECT_EQ(run({"check", "codex", "e\u0301"}, 1), (json{{"rejection", "コマンドに使えない文字列: NFC で変わる"}}));
    std::string out, err;
    // Neither --cwd nor a command after -- is given, so this is a usage error with 2, not a
    // rejection with 1.
    EXPECT_EQ(runAccountsTool({"relaunch", "claude", "--session", "x"}, out, err), 2);
}

TEST(AccountsTool, PlacesAClaudeConversationAndACodexRollout) {
    AccountsHome fx;
    const std::string sid = "0123abcd";
    const std::string source = fx.write("src/projects/-w/" + sid + ".jsonl", "{\"a\":1}\n{\"b\":2}\n");
    const std::string older = fx.write("dst/projects/-w/" + sid + ".jsonl", "{\"a\":1}\n");
    // The source holds the target's one record plus a second, so it counts as ahead.
    EXPECT_EQ(run({"compare", source, older}), (json{{"result", "sourceAhead"}}));
    // The stamp describes the older copy and must be taken before placing, because placing
    // replaces that file.
    const json stamp = run({"stamp", older});
    EXPECT_EQ(stamp["probe"], "present");
    const json placed = run({"place", "claude", "--session", sid, "--cwd", "/w", "--source", fx / "src", "--target",
                             fx / "dst", "--transcript", source, "--expect-source", "--expect-target", stamp["stamp"],
                             "--records", fx / "records"});
    EXPECT_EQ(placed["placed"], json::array({"transcript"}));
    EXPECT_EQ(placed["error"], nullptr);
    EXPECT_EQ(placed["warnings"].size(), 1u);
    EXPECT_EQ(fx.read("dst/projects/-w/" + sid + ".jsonl"), fx.read("src/projects/-w/" + sid + ".jsonl"));
    // A slash in the id is refused; the id forms part of the transcript's file name.
    EXPECT_EQ(run({"place", "claude", "--session", "ab/cd", "--cwd", "/w", "--source", fx / "src", "--target",
                   fx / "dst", "--transcript", source, "--records", fx / "records"},
                  1)["error"],
              "session id が不正");

    // The thread id appears both in the file name and in the first record. The lookup is given the
    // id alone, and the head check compares it with the file.
    const std::string rollout = fx.write("ca/sessions/2026/01/02/rollout-x-" + sid + ".jsonl",
                                         R"({"type":"session_meta","payload":{"id":"0123abcd"}})"
                                         "\n");
    EXPECT_EQ(run({"rollout", "lookup", fx / "ca", sid}), (json{{"result", "found"}, {"path", rollout}}));
    EXPECT_EQ(run({"rollout", "lookup", fx / "ca", "abc"}, 1), (json{{"result", "unlistable"}, {"path", nullptr}}));
    EXPECT_EQ(run({"rollout", "head", rollout, sid}), (json{{"matches", true}}));
    // `none` states that the target has no such file yet, which holds because cb has not been
    // written to. The dated subfolders are kept below the new home.
    EXPECT_EQ(run({"rollout", "place", "--source", rollout, "--source-home", fx / "ca", "--target-home", fx / "cb",
                   "--thread", sid, "--expect-target", "none", "--quarantine", fx / "q"}),
              (json{{"placed", true}, {"warnings", json::array()}, {"error", nullptr}}));
    EXPECT_EQ(fx.read("cb/sessions/2026/01/02/rollout-x-" + sid + ".jsonl"),
              fx.read("ca/sessions/2026/01/02/rollout-x-" + sid + ".jsonl"));
}

}  // namespace
}  // namespace tarnwick
