#include <filesystem>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "AccountsHome.h"
#include "AccountsTool.h"

namespace tarnwick {
namespace {

using json = nlohmann::json;
using test::AccountsHome;

json run(const std::vector<std::string>& args, int expectedCode = 0) {
    std::string out, err;
    EXPECT_EQ(runAccountsTool(args, out, err), expectedCode) << err;
    return json::parse(out, nullptr, false);
}

TEST(AccountsTool, AddListAndRemoveAClaudeAccount) {
    AccountsHome fx;
    fx.write(".claude/settings.json", R"({"model":"opus","env":{"A":"1"}})");
    fx.write(".claude.json", R"({"mcpServers":{"a":{}},"oauthAccount":{"accountUuid":"D"}})");
    fx.write(".claude-dup/.claude.json",
             R"({"oauthAccount":{"accountUuid":"D","emailAddress":"d@x","organizationType":"claude_max"}})");
    fx.fakeProgram("claude", "CLAUDE_CONFIG_DIR");

    const json added = run({"claude", "add", " work"});
    EXPECT_EQ(added["result"], "added");
    EXPECT_EQ(added["account"]["dir"], fx / ".claude-work");
    EXPECT_EQ(added["alreadyLoggedIn"], false);
    EXPECT_EQ(run({"claude", "add", "a/b"}, 1)["result"], "invalidName");
    EXPECT_EQ(run({"claude", "import"})["adopted"], json::array({"dup"}));

    const json list = run({"claude", "list"});
    ASSERT_EQ(list["extras"].size(), 2u);
    EXPECT_EQ(list["extras"][0]["visible"], true);
    EXPECT_EQ(list["extras"][1]["name"], "dup");
    EXPECT_EQ(list["extras"][1]["visible"], false);  // the default account's uuid
    EXPECT_EQ(list["extras"][1]["identity"]["line"], "d@x · Max");

    EXPECT_EQ(run({"claude", "remove", "work", "--delete"})["deleted"], true);
    EXPECT_FALSE(std::filesystem::exists(fx / ".claude-work"));
    EXPECT_EQ(run({"identity", "claude", fx / ".claude-dup"})["plan"], "Max");
    EXPECT_TRUE(run({"identity", "codex"}).is_null());
}

TEST(AccountsTool, McpSyncAndFilterConfig) {
    AccountsHome fx;
    fx.write("s/.claude.json", R"({"projects":{"/w":{"mcpServers":{"p":{}}}}})");
    std::filesystem::create_directory(fx / "t");
    EXPECT_EQ(run({"claude", "mcp-sync", fx / "s", fx / "t", "--cwd", "/w"}),
              json::parse(R"({"added":[],"error":null})"));
    EXPECT_EQ(run({"claude", "mcp-sync", fx / "s", fx / "t", "--cwd", "/w", "--create"}),
              json::parse(R"({"added":["project:p"],"error":null})"));
    const std::string file = fx.write("config.toml", "model = \"o3\"\n");
    std::string out, err;
    EXPECT_EQ(runAccountsTool({"codex", "filter-config", file}, out, err), 0);
    EXPECT_TRUE(out.ends_with("\nmodel = \"o3\"\n"));
    EXPECT_EQ(runAccountsTool({"codex", "bogus"}, out, err), 2);
}

}  // namespace
}  // namespace tarnwick
