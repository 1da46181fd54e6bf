/*
 * Checks two editors of files the user also edits: one key in Claude's settings.json, and a
 * managed line in Codex's config.toml. The Claude tests work on files in a temporary home,
 * comparing parsed JSON where the text may be laid out anew and raw text where nothing may change.
 * The Codex tests first exercise enable and disable as plain text functions, then sync, which
 * applies them to the config file of the main folder and of each account folder that exists.
 */
#include "Tarnwick/Core/AgentConfig/ClaudeUserSettings.h"
#include "Tarnwick/Core/AgentConfig/CodexTUISettings.h"
#include "Tarnwick/Core/AgentConfig/ConfigJson.h"
#include "TempHome.h"

#include <gtest/gtest.h>

using namespace tarnwick;
using tarnwick::test::TempHome;

namespace {
// Copied into std::string so that the expected texts below can be joined with +.
const std::string key(CodexTUISettings::managedKeyLine);
const std::string header(CodexTUISettings::managedHeader);

// Supplies the account folders that sync visits besides the main one. A test fills codex itself;
// there are no Claude accounts.
class FakeAccounts final : public AccountFolders {
public:
    std::vector<std::string> codex;
    std::vector<std::string> claudeAccountDirs() const override { return {}; }
    std::vector<std::string> codexAccountDirs() const override { return codex; }
};
}  // namespace

TEST(ClaudeUserSettings, SetAndClearTheKeyKeepingEverythingElse) {
    TempHome home;
    home.mkdir(".claude");
    // The unusual mode 0640 is there to show that rewriting the file keeps its permissions.
    home.write(".claude/settings.json", R"({"model": "opus", "env": {"A": "1"}})", 0640);
    ClaudeUserSettings claude(home / ".claude");
    ASSERT_TRUE(claude.setCrossSessionInbound("hold"));
    EXPECT_EQ(claude.crossSessionInbound(), "hold");
    const OrderedJson root = parseJsonObject(home.read(".claude/settings.json")).value();
    EXPECT_EQ(root.dump(), R"({"model":"opus","env":{"A":"1"},"crossSessionInbound":"hold"})");
    EXPECT_EQ(home.stat(".claude/settings.json").st_mode & 07777, 0640u);

    // No value means the key is removed, not stored as null, so the object returns to its two
    // original members.
    ASSERT_TRUE(claude.setCrossSessionInbound(std::nullopt));
    EXPECT_EQ(parseJsonObject(home.read(".claude/settings.json"))->dump(), R"({"model":"opus","env":{"A":"1"}})");
}

TEST(ClaudeUserSettings, ReportsOnlyKnownValues) {
    struct Case {
        const char* name;
        std::string file;
        std::optional<std::string> value;
    } cases[] = {
        {"accept", R"({"crossSessionInbound": "accept"})", "accept"},
        {"other case", R"({"crossSessionInbound": "Accept"})", std::nullopt},
        {"number", R"({"crossSessionInbound": 1})", std::nullopt},
        {"absent", R"({})", std::nullopt},
        {"unclosed", R"({"crossSessionInbound": "hold")", std::nullopt},
    };
    // The match is exact: "Accept" and the number 1 count as no value. The unclosed text holds a
    // known word, but the file does not parse, so nothing is reported from it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempHome home;
        home.mkdir(".claude");
        home.write(".claude/settings.json", c.file);
        EXPECT_EQ(ClaudeUserSettings(home / ".claude").crossSessionInbound(), c.value);
    }
}

TEST(ClaudeUserSettings, NeverWritesOverWhatItCannotReadNorCreatesTheFolder) {
    // A cut-off object, valid JSON that is not an object, and a string with a byte that is not
    // UTF-8. Each must make the setter fail and leave the bytes as they were.
    for (const std::string& text : std::vector<std::string>{"{\"a\": ", "[]", "{\"a\": \"\xff\"}"}) {
        SCOPED_TRACE(text);
        TempHome home;
        home.mkdir(".claude");
        home.write(".claude/settings.json", text);
        ClaudeUserSettings claude(home / ".claude");
        EXPECT_FALSE(claude.access().readable);
        EXPECT_FALSE(claude.setCrossSessionInbound("accept"));
        EXPECT_EQ(home.read(".claude/settings.json"), text);
    }
    TempHome home;
    // A missing folder is a failure and is not created. Once the folder exists, a missing
    // settings.json is no obstacle and is written with the single key.
    EXPECT_FALSE(ClaudeUserSettings(home / ".claude").setCrossSessionInbound("accept"));
    EXPECT_FALSE(home.exists(".claude"));
    home.mkdir(".claude");
    EXPECT_TRUE(ClaudeUserSettings(home / ".claude").setCrossSessionInbound("refuse"));
    EXPECT_EQ(parseJsonObject(home.read(".claude/settings.json"))->dump(), R"({"crossSessionInbound":"refuse"})");
}

TEST(CodexTUISettings, EnableAndDisable) {
    struct Case {
        const char* name;
        std::string text;
        std::optional<std::string> enabled;  // nothing: the user owns the key
        std::string disabledAfter;           // disable(enabled)
    } cases[] = {
        {"tui table with keys", "a = 1\n[tui]\nx = 2\n", "a = 1\n[tui]\n" + key + "\nx = 2\n", "a = 1\n[tui]\nx = 2\n"},
        {"no table, no final line feed", "a = 1", "a = 1\n\n" + header + "\n" + key + "\n", "a = 1\n"},
        {"empty", "", header + "\n" + key + "\n", ""},
        {"quoted table name", "[ \"tui\" ]\n", "[ \"tui\" ]\n" + key + "\n", "[ \"tui\" ]\n"},
        {"user's key", "[tui]\nalternate_screen = \"auto\"\n", std::nullopt, ""},
        {"user's dotted key", "tui.alternate_screen = \"always\"\n", std::nullopt, ""},
        {"commented key is not the user's", "[tui]\n# alternate_screen = \"auto\"\n",
         "[tui]\n" + key + "\n# alternate_screen = \"auto\"\n", "[tui]\n# alternate_screen = \"auto\"\n"},
        {"array of tables is no place to insert", "[[tui]]\nx = 1\n", "[[tui]]\nx = 1\n\n" + header + "\n" + key + "\n",
         "[[tui]]\nx = 1\n"},
        {"already there", "[tui]\n  " + key + "  \n", "[tui]\n  " + key + "  \n", "[tui]\n"},
    };
    // In an existing [tui] table the line goes directly below the table header; otherwise a
    // managed header and the line are appended after a blank line. For "a = 1" the missing final
    // line feed is added first and stays after disabling, giving "a = 1\n". A line already present
    // is recognised despite the spaces around it and is removed with them.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CodexTUISettings::enable(c.text), c.enabled);
        // When the user owns the key, enable returns nothing, and disable must also leave that
        // text exactly as it is.
        if (c.enabled) EXPECT_EQ(CodexTUISettings::disable(*c.enabled), c.disabledAfter);
        else EXPECT_EQ(CodexTUISettings::disable(c.text), c.text);
    }
}

TEST(CodexTUISettings, DisableKeepsAManagedHeaderTheUserWroteUnder) {
    // With "mine = 1" below it the managed header has to stay: removing it would move the user's
    // key out of the [tui] table. In the cases above nothing else followed, so the header went as
    // well.
    const std::string text = "\n" + header + "\n" + key + "\nmine = 1\n[other]\n";
    EXPECT_EQ(CodexTUISettings::disable(text), "\n" + header + "\nmine = 1\n[other]\n");
}

TEST(CodexTUISettings, SyncCreatesWritesOnChangeAndCoversEveryHome) {
    TempHome home;
    home.mkdir(".codex");
    home.mkdir("work-codex");
    FakeAccounts accounts;
    // The list holds a folder that does not exist, which must not be created, and repeats the main
    // folder, which must still receive the block just once.
    accounts.codex = {home / "work-codex", home / "deleted-codex", home / ".codex"};

    // Switching off with no config file present must not create an empty one.
    CodexTUISettings::sync(false, home / ".codex", accounts);
    EXPECT_FALSE(home.exists(".codex/config.toml"));
    CodexTUISettings::sync(true, home / ".codex", accounts);
    EXPECT_EQ(home.read(".codex/config.toml"), header + "\n" + key + "\n");
    EXPECT_EQ(home.read("work-codex/config.toml"), header + "\n" + key + "\n");
    EXPECT_FALSE(home.exists("deleted-codex"));

    // Equal snapshots mean that a sync with nothing to change leaves the file alone instead of
    // writing the same text again.
    const auto before = test::snapshot(home / ".codex/config.toml");
    CodexTUISettings::sync(true, home / ".codex", accounts);
    EXPECT_EQ(test::snapshot(home / ".codex/config.toml"), before);

    // The byte 0xff cannot occur in UTF-8, so the file cannot be read as text and must be left
    // unchanged even though the setting is on.
    home.write(".codex/config.toml", "\xff\n");
    CodexTUISettings::sync(true, home / ".codex");
    EXPECT_EQ(home.read(".codex/config.toml"), "\xff\n");
}
