/*
 * Checks how an extra Claude account folder is filled from the default one, and in what form
 * settings, files, folders and MCP servers arrive. The tests that touch the disk build their own
 * home through AccountsHome and compare both the returned report and the files that result. The
 * merge and status line tests work on JSON values alone. The last test goes one level lower, to
 * accounts::replacePrivately, which takes the temporary file's name as an argument so that the
 * test can occupy that name first.
 */
#include <sys/stat.h>

#include <filesystem>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "AccountsHome.h"
#include "Tarnwick/Core/Accounts/AccountFiles.h"
#include "Tarnwick/Core/Accounts/ClaudeAccountSetup.h"

namespace tarnwick {
namespace {

using json = nlohmann::json;
using test::AccountsHome;
using Report = ClaudeAccountSetup::Report;

// The default account a user typically has: settings with keys that must
// stay behind, a user file, a shared folder, plugins with a link inside, and
// user-scope MCP servers in ~/.claude.json.
struct DefaultAccount : AccountsHome {
    DefaultAccount() {
        write(".claude/settings.json", R"({"model":"opus","hooks":{"Stop":[]},"env":{"TOKEN":"x"},)"
                                       R"("statusLine":{"type":"command","command":"bash ~/s.sh"}})");
        write(".claude/CLAUDE.md", "# mine\n");
        write(".claude/skills/one/SKILL.md", "skill\n");
        write(".claude/plugins/cache/p.json", "{}");
        // The link's target is relative to the folder that holds the link, so a copy of the whole
        // plugins tree keeps it valid inside the copy.
        std::filesystem::create_symlink("cache/p.json", *this / ".claude/plugins/link");
        // This file lies beside the .claude folder, not in it. numStartups is there to show that
        // keys other than mcpServers stay behind.
        write(".claude.json", R"({"mcpServers":{"a":{"command":"a"},"b":{"command":"b"}},"numStartups":3})");
        // prepare refuses a folder that does not exist, so the target has to be made first.
        std::filesystem::create_directory(*this / ".claude-work");
    }
    std::string defaultDir() const { return *this / ".claude"; }
    std::string dir() const { return *this / ".claude-work"; }
};

TEST(ClaudeAccountSetup, SeedsANewFolderFromTheDefaultOneAndASecondRunSkipsEverything) {
    DefaultAccount fx;
    const Report first = ClaudeAccountSetup::prepare(fx.dir(), fx.defaultDir());
    // The settings entry names the keys that were carried over: hooks and env are in the source
    // but not in this list. Entries without a source do not appear under done.
    EXPECT_EQ(first.done, (std::vector<std::string>{"settings.json(model,statusLine)", "CLAUDE.md", "skills/ → symlink",
                                                    "plugins/ → copy", R"(mcpServers → ["a", "b"])"}));
    EXPECT_TRUE(first.failed.empty());
    EXPECT_TRUE(first.warnings.empty());

    // Both sides are parsed, so the check does not depend on the spacing or key order of the
    // written file.
    EXPECT_EQ(json::parse(fx.read(".claude-work/settings.json")),
              json::parse(R"({"model":"opus","statusLine":{"type":"command","command":"bash ~/s.sh"}})"));
    EXPECT_EQ(fx.read(".claude-work/CLAUDE.md"), "# mine\n");
    // A shared folder is one link to the default account's folder, while plugins becomes a real
    // folder of its own. The link inside plugins must be copied as a link, not replaced by the
    // file it points to.
    EXPECT_TRUE(std::filesystem::is_symlink(fx.dir() + "/skills"));
    EXPECT_FALSE(std::filesystem::is_symlink(fx.dir() + "/plugins"));
    EXPECT_TRUE(std::filesystem::is_symlink(fx.dir() + "/plugins/link"));
    const json claude = json::parse(fx.read(".claude-work/.claude.json"));
    EXPECT_EQ(claude, json::parse(R"({"mcpServers":{"a":{"command":"a"},"b":{"command":"b"}}})"));
    struct stat st {};
    ASSERT_EQ(::stat((fx.dir() + "/.claude.json").c_str(), &st), 0);
    // The mask drops the file type bits, which st_mode holds along with the permissions.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // What the first run made now counts as existing, so nothing is done twice. The MCP servers
    // leave no entry at all when there is none to add.
    const Report second = ClaudeAccountSetup::prepare(fx.dir(), fx.defaultDir());
    EXPECT_TRUE(second.done.empty());
    EXPECT_EQ(second.skipped,
              (std::vector<std::string>{"settings.json(exists)", "CLAUDE.md(exists)", "keybindings.json(no source)",
                                        "statusline-command.sh(no source)", "skills/(exists)", "agents/(no source)",
                                        "commands/(no source)", "plugins/(exists)"}));
}

TEST(ClaudeAccountSetup, RefusesTheDefaultFolderAndAMissingOne) {
    DefaultAccount fx;
    fx.write("file", "");
    // The whole report is compared, so done, skipped and warnings must be empty too: a refusal
    // comes before any work.
    EXPECT_EQ(ClaudeAccountSetup::prepare(fx.defaultDir(), fx.defaultDir()), (Report{.failed = {"dir == default"}}));
    // A plain file at the path is treated like a missing folder.
    EXPECT_EQ(ClaudeAccountSetup::prepare(fx / "file", fx.defaultDir()), (Report{.failed = {"dir missing"}}));
    EXPECT_EQ(ClaudeAccountSetup::prepare(fx / "none", fx.defaultDir()), (Report{.failed = {"dir missing"}}));
}

TEST(ClaudeAccountSetup, SettingsWithoutAllowedKeysOrUnreadable) {
    DefaultAccount fx;
    fx.write(".claude/settings.json", R"({"hooks":{}})");
    // With no allowed key in the source an empty object is still written, and the entry shows an
    // empty key list.
    EXPECT_EQ(ClaudeAccountSetup::prepare(fx.dir(), fx.defaultDir()).done.front(), "settings.json()");
    EXPECT_EQ(json::parse(fx.read(".claude-work/settings.json")), json::object());

    // The settings file from the first run has to go, or the second run would skip it as existing.
    // "[1]" is valid JSON but not an object, and is reported like unreadable text.
    std::filesystem::remove(fx.dir() + "/settings.json");
    fx.write(".claude/settings.json", "[1]");
    EXPECT_EQ(ClaudeAccountSetup::prepare(fx.dir(), fx.defaultDir()).failed,
              (std::vector<std::string>{"settings.json: 既定側が JSON として読めない"}));
}

TEST(ClaudeAccountSetup, StatusLineWarnings) {
    const std::string defaultDir = "/h/.claude";
    struct Case {
        std::string command;
        std::optional<std::string> warning;
    };
    // The results follow the command's first word. "bash /h/.claude/scripts/s.sh" gives no warning
    // because that word is bash, while "/h/.claude/scripts/s.sh --x" is reported without its
    // argument. Leading blanks are passed over, and paths starting with ~ or / outside the default
    // folder are accepted.
    const Case cases[] = {
        {"bash /h/.claude/scripts/s.sh", std::nullopt},
        {"/h/.claude/scripts/s.sh --x", "statusLine が既定側の scripts/ を参照: /h/.claude/scripts/s.sh"},
        {"  scripts/s.sh", "statusLine が相対パスを参照: scripts/s.sh"},
        {"~/bin/s.sh", std::nullopt},
        {"/usr/bin/s", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        json settings = {{"statusLine", {{"command", c.command}}}};
        EXPECT_EQ(ClaudeAccountSetup::statusLineWarning(settings, defaultDir), c.warning);
    }
    // A statusLine that is a string has no command to look at and gives no warning.
    EXPECT_EQ(ClaudeAccountSetup::statusLineWarning(json{{"statusLine", "text"}}, defaultDir), std::nullopt);
}

TEST(ClaudeAccountSetup, MergeKeepsTheTargetsServersAndAddsProjectScope) {
    const json source = json::parse(R"({"mcpServers":{"a":{"v":1},"b":{"v":1}},
        "projects":{"/w":{"mcpServers":{"p":{"v":1}}},"/other":{"mcpServers":{"q":{}}}}})");
    const json target = json::parse(R"({"mcpServers":{"b":{"v":2}},"keep":true})");
    // Server b is in both, and the target's version 2 wins over the source's 1. The third argument
    // selects the project, so "/w" brings p along and "/other" with its q stays behind.
    auto merge = ClaudeAccountSetup::mergeMCPServers(source, target, std::string("/w"));
    EXPECT_EQ(merge.added, (std::vector<std::string>{"a", "project:p"}));
    EXPECT_EQ(merge.json, json::parse(R"({"mcpServers":{"a":{"v":1},"b":{"v":2}},"keep":true,
        "projects":{"/w":{"mcpServers":{"p":{"v":1}}}}})"));
}

TEST(ClaudeAccountSetup, SyncLeavesATargetItCannotUseAlone) {
    AccountsHome fx;
    fx.write("src/.claude.json", R"({"mcpServers":{"a":{}}})");
    fx.write("bad/.claude.json", "{not json");
    fx.write("full/.claude.json", R"({"mcpServers":{"a":{"x":1}}})");
    std::filesystem::create_directory(fx / "empty");

    auto bad = ClaudeAccountSetup::syncMCPServers(fx / "src", fx / "bad", std::nullopt, true);
    EXPECT_EQ(bad.error, "先の .claude.json を解釈できない");
    // A file that cannot be parsed cannot be merged, and replacing it would lose its content, so
    // its bytes must stay as they were.
    EXPECT_EQ(fx.read("bad/.claude.json"), "{not json");

    // With false as the last argument an absent target file stays absent, and the result is an
    // empty MCPSync, without an error.
    EXPECT_EQ(ClaudeAccountSetup::syncMCPServers(fx / "src", fx / "empty", std::nullopt, false),
              ClaudeAccountSetup::MCPSync{});
    EXPECT_FALSE(std::filesystem::exists(fx / "empty/.claude.json"));

    // Server a differs between the two files, but its name is already taken in the target, so
    // there is nothing to add.
    const std::string before = fx.read("full/.claude.json");
    EXPECT_EQ(ClaudeAccountSetup::syncMCPServers(fx / "src", fx / "full", std::nullopt, false),
              ClaudeAccountSetup::MCPSync{});
    EXPECT_EQ(fx.read("full/.claude.json"), before);  // not rewritten, not reformatted
}

// MCP definitions carry API keys: the new file must never be readable by
// others, not even for a moment, whatever the umask.
TEST(ClaudeAccountSetup, SyncWritesTheFileOwnerOnlyAndLeavesNoTemporary) {
    AccountsHome fx;
    fx.write("src/.claude.json", R"({"mcpServers":{"k":{"env":{"API_KEY":"secret"}}}})");
    fx.write("dst/.claude.json", R"({})");
    // With a umask of 0 no permission bit is masked away, so the 0600 below can only come from the
    // code that creates the file. The umask belongs to the whole process and is put back right
    // after the call.
    const mode_t old = ::umask(0);
    auto sync = ClaudeAccountSetup::syncMCPServers(fx / "src", fx / "dst", std::nullopt, false);
    ::umask(old);
    EXPECT_EQ(sync.added, (std::vector<std::string>{"k"}));
    struct stat st {};
    ASSERT_EQ(::stat((fx / "dst/.claude.json").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // A temporary file left behind would show up here under another name.
    for (const auto& entry : std::filesystem::directory_iterator(fx / "dst"))
        EXPECT_EQ(entry.path().filename(), ".claude.json");
}

// The account file was first written under a guessable name with the default
// mode: something planted at that name must make the write fail, not
// receive the secrets.
TEST(ClaudeAccountSetup, TheTemporaryAccountFileIsNeverOpenedThroughWhatIsThere) {
    AccountsHome fx;
    const std::string target = fx.write("dst/.claude.json", "{}");
    const std::string planted = target + ".tw-1-2";
    // The link dangles on purpose: an open that followed it would create "stolen" and put the
    // content there.
    std::filesystem::create_symlink(fx / "stolen", planted);
    // A true result means failure: what comes back here is an error, and the target keeps its old
    // content.
    EXPECT_TRUE(accounts::replacePrivately(target, R"({"k":"secret"})", planted));
    EXPECT_FALSE(std::filesystem::exists(fx / "stolen"));
    EXPECT_EQ(fx.read("dst/.claude.json"), "{}");

    std::filesystem::remove(planted);
    fx.write("dst/.claude.json.tw-1-2", "someone's");
    EXPECT_TRUE(accounts::replacePrivately(target, R"({"k":"secret"})", planted));
    // The file in the way must be neither overwritten nor removed when the call cleans up after
    // its failure.
    EXPECT_EQ(fx.read("dst/.claude.json.tw-1-2"), "someone's");
}

}  // namespace
}  // namespace tarnwick
