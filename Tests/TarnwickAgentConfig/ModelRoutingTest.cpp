/*
 * Follows a routing preset from the stored setting to the files it puts into the Claude and Codex
 * folders, and back out again. apply writes a marked block into CLAUDE.md, the sub-agent files and
 * the Codex profiles, and keeps an entry for each of them in the modelRoutingHashes setting.
 * handEditedFiles tells which of these files the user has changed, and both a later apply and
 * revert leave those alone. revert removes the rest and empties the setting. The tests compare
 * whole files, the stored map and the log lines.
 */
#include "Tarnwick/Core/AgentConfig/ModelRouting.h"
#include "Tarnwick/Core/Strings/L10n.h"
#include "TempHome.h"

#include <gtest/gtest.h>

using namespace tarnwick;
using tarnwick::test::LogCapture;
using tarnwick::test::TempHome;

namespace {

struct Fixture {
    TempHome home;
    MemoryAgentConfigSettings settings;
    // Built from home and settings, so it has to be declared after them: members are initialised
    // in the order of declaration.
    ModelRouting routing{AgentHomes::underHome(home.path()), settings};

    // The folders are made after routing has been built, which works because it looks for them
    // when it is called.
    Fixture() {
        home.mkdir(".claude");
        home.mkdir(".codex");
    }
    // The text is made at the time of the call and so follows the interface language in use then.
    std::string block() const { return ModelRouting::memoryBlock(); }
};

}  // namespace

TEST(ModelRoutingPresets, PlannedModelAndStoredPreset) {
    MemoryAgentConfigSettings settings;
    struct Case {
        const char* stored;  // nullptr: nothing stored
        RoutingPreset current;
        const char* scout;
    } cases[] = {
        {nullptr, RoutingPreset::off, "sonnet"},
        {"balanced", RoutingPreset::balanced, "sonnet"},
        {"saver", RoutingPreset::saver, "haiku"},
        {"Saver", RoutingPreset::off, "sonnet"},
    };
    // The cases share one settings object, so the one with nothing stored must come first; a later
    // one would see the value left by its predecessor.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "nothing");
        if (c.stored) settings.setString("modelRoutingPreset", c.stored);
        // Stored names are matched with their case: "Saver" is not "saver" and falls back to off.
        EXPECT_EQ(routing::current(settings), c.current);
        // With the preset off a model is still planned, the same one as for balanced.
        EXPECT_EQ(routing::plannedModel(settings, "scout"), c.scout);
        EXPECT_EQ(routing::plannedModel(settings, "executor"), "sonnet");
        // A name that belongs to no planned sub-agent gives nullopt, not a default model.
        EXPECT_EQ(routing::plannedModel(settings, "reviewer"), std::nullopt);
    }
    const auto saver = routing::claudeAgents(RoutingPreset::saver);
    EXPECT_NE(saver[0].markdown.find("\neffort: low\n"), std::string::npos);
    EXPECT_NE(routing::claudeAgents(RoutingPreset::balanced)[0].markdown.find("\neffort: medium\n"), std::string::npos);
    // The front matter has to begin at the first byte. Index 1 is the scout, which the tests below
    // rely on.
    EXPECT_EQ(saver[1].markdown.substr(0, 16), "---\nname: scout\n");
    EXPECT_NE(saver[1].markdown.back(), '\n');
}

TEST(ModelRouting, BlockAndProfileTexts) {
    const std::string block = ModelRouting::memoryBlock();
    EXPECT_EQ(std::count(block.begin(), block.end(), '\n'), 32);
    EXPECT_EQ(block.substr(0, block.find('\n')), "<!-- tarnwick:model-routing:start -->");
    EXPECT_EQ(ModelRouting::codexProfile("low"),
              "# Managed by tarnwick - Settings > Agents\n# codex -p light\nmodel_reasoning_effort = \"low\"");
    // The first line takes 42 bytes with its line feed, so the comparison starts at the second
    // line.
    EXPECT_EQ(ModelRouting::codexProfile("high").substr(42), "# codex -p deep\nmodel_reasoning_effort = \"high\"");
    EXPECT_EQ(ModelRouting::sha(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(ModelRouting::roleLines(RoutingPreset::saver)[2].model, "Haiku");
    EXPECT_TRUE(ModelRouting::roleLines(RoutingPreset::off).empty());
}

TEST(ModelRouting, ManagedByLineAndRolesFollowTheInterfaceLanguage) {
    struct Case {
        const char* language;
        std::string managedBy, plan, main;
    } cases[] = {
        {"en", "Managed by tarnwick - Settings > Agents", "Design and planning", "Main model"},
        {"ja", "tarnwick が管理 - 設定 > エージェント", "設計と計画", "メインモデル"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        // The language belongs to a shared object and outlives this test, so English is restored
        // at the end for tests that compare English text.
        L10n::shared().apply(std::string(c.language), false);
        const std::string block = ModelRouting::memoryBlock();
        EXPECT_EQ(block.substr(0, block.find("\n## ")),
                  "<!-- tarnwick:model-routing:start -->\n<!-- " + c.managedBy + " -->");
        // The 3 stands for "# " and the line feed. Both size() and substr() count bytes, so the
        // Japanese text is cut at the right place too.
        EXPECT_EQ(ModelRouting::codexProfile("low").substr(0, c.managedBy.size() + 3), "# " + c.managedBy + "\n");
        const auto roles = ModelRouting::roleLines(RoutingPreset::balanced);
        EXPECT_EQ(roles[0].role, c.plan);
        EXPECT_EQ(roles[0].model, c.main);
    }
    L10n::shared().apply(std::string("en"), false);
}

TEST(ModelRouting, PlannedFilesFollowTheHomesThatExist) {
    Fixture f;
    // Three files belong to Claude, namely CLAUDE.md and two sub-agents, and two profiles to
    // Codex.
    EXPECT_EQ(f.routing.plannedFiles(RoutingPreset::balanced).size(), 5u);
    EXPECT_TRUE(f.routing.plannedFiles(RoutingPreset::off).empty());
    ::rmdir((f.home / ".codex").c_str());
    // Without the Codex folder its two profiles drop out, which leaves three. The folders can be
    // removed with rmdir because nothing has been applied and they are empty.
    EXPECT_EQ(f.routing.plannedFiles(RoutingPreset::saver).size(), 3u);
    ::rmdir((f.home / ".claude").c_str());
    EXPECT_TRUE(f.routing.plannedFiles(RoutingPreset::saver).empty());
}

TEST(ModelRouting, ApplyBalancedWritesFiveFiles) {
    Fixture f;
    LogCapture log;
    EXPECT_TRUE(f.routing.apply(RoutingPreset::balanced));
    EXPECT_EQ(f.settings.stringMap("modelRoutingHashes").size(), 5u);
    EXPECT_EQ(log.lines().back(), "routing: applied balanced files=5 ok=true");
    // The block itself has no closing line feed; apply adds it at the end of the file.
    EXPECT_EQ(f.home.read(".claude/CLAUDE.md"), f.block() + "\n");
    EXPECT_EQ(f.home.read(".claude/agents/scout.md"), routing::claudeAgents(RoutingPreset::balanced)[1].markdown);
    EXPECT_EQ(f.home.read(".codex/deep.config.toml"), ModelRouting::codexProfile("high"));
    EXPECT_EQ(f.settings.stringValue("modelRoutingPreset"), "balanced");

    // Nothing changed: nothing is rewritten.
    const auto before = test::snapshot(f.home / ".claude/agents/scout.md");
    EXPECT_TRUE(f.routing.apply(RoutingPreset::balanced));
    EXPECT_EQ(test::snapshot(f.home / ".claude/agents/scout.md"), before);

    // A change of preset needs no revert in between: files still as we wrote them are replaced.
    EXPECT_TRUE(f.routing.apply(RoutingPreset::saver));
    EXPECT_NE(f.home.read(".claude/agents/scout.md").find("model: haiku"), std::string::npos);
    EXPECT_NE(f.home.read(".claude/agents/executor.md").find("effort: low"), std::string::npos);
}

TEST(ModelRouting, UsersClaudeMdAroundTheBlock) {
    Fixture f;
    f.home.write(".claude/CLAUDE.md", "# Mine\n\nrules\n");
    ASSERT_TRUE(f.routing.apply(RoutingPreset::balanced));
    // One blank line separates the user's text from the block that is appended to it.
    EXPECT_EQ(f.home.read(".claude/CLAUDE.md"), "# Mine\n\nrules\n\n" + f.block() + "\n");

    // Edits around an intact block are not hand edits; apply replaces only the block.
    f.home.write(".claude/CLAUDE.md", "# Mine, edited\n\n" + f.block() + "\n\ntrailer\n");
    // Just the block counts in CLAUDE.md, so the user may change the text around it freely.
    EXPECT_TRUE(f.routing.handEditedFiles().empty());
    ASSERT_TRUE(f.routing.apply(RoutingPreset::saver));
    // The block does not depend on the preset, so this text is the same after the change to saver.
    EXPECT_EQ(f.home.read(".claude/CLAUDE.md"), "# Mine, edited\n\n" + f.block() + "\n\ntrailer\n");

    // Taking the block out also tidies blank lines: those at the start and the end go, the line of
    // two spaces included, and the three between the heading and "rules" become one.
    f.home.write(".claude/CLAUDE.md", "\n\n# Mine\n\n\n\nrules\n\n" + f.block() + "\n  \n");
    EXPECT_TRUE(f.routing.revert());
    EXPECT_EQ(f.home.read(".claude/CLAUDE.md"), "# Mine\n\nrules\n");
    EXPECT_EQ(f.settings.stringValue("modelRoutingPreset"), "off");
    EXPECT_TRUE(f.settings.stringMap("modelRoutingHashes").empty());
    // Files that hold nothing but our text are deleted, not emptied.
    EXPECT_FALSE(f.home.exists(".claude/agents/executor.md"));
    EXPECT_FALSE(f.home.exists(".codex/light.config.toml"));
}

TEST(ModelRouting, HandEditedFilesSurviveApplyAndRevert) {
    Fixture f;
    LogCapture log;
    ASSERT_TRUE(f.routing.apply(RoutingPreset::balanced));
    f.home.write(".claude/agents/scout.md", "my own scout\n");
    std::string claude = f.home.read(".claude/CLAUDE.md");
    // This edit lies between the markers, unlike the ones in the test above, so it does count as a
    // hand edit. The 7 is the length of "Routes:".
    claude.replace(claude.find("Routes:"), 7, "My routes:");
    f.home.write(".claude/CLAUDE.md", claude);
    EXPECT_EQ(f.routing.handEditedFiles(),
              (std::vector<std::string>{f.home / ".claude/CLAUDE.md", f.home / ".claude/agents/scout.md"}));

    // Skipping hand-edited files is not a failure; apply still returns true.
    ASSERT_TRUE(f.routing.apply(RoutingPreset::saver));
    EXPECT_TRUE(log.contains("routing: skip hand-edited " + (f.home / ".claude/agents/scout.md")));
    EXPECT_EQ(f.home.read(".claude/agents/scout.md"), "my own scout\n");
    EXPECT_EQ(f.home.read(".claude/CLAUDE.md"), claude);

    f.routing.revert();
    EXPECT_TRUE(log.contains("routing: reverted (kept 2 hand-edited)"));
    EXPECT_EQ(f.home.read(".claude/agents/scout.md"), "my own scout\n");
    EXPECT_EQ(f.home.read(".claude/CLAUDE.md"), claude);
    EXPECT_FALSE(f.home.exists(".claude/agents/executor.md"));
    // The entries of the two kept files are dropped as well, so after a revert nothing is tracked.
    EXPECT_TRUE(f.settings.stringMap("modelRoutingHashes").empty());
}

TEST(ModelRouting, DeletedFilesAreWrittenAgainAndVanishedHomesDropOut) {
    Fixture f;
    ASSERT_TRUE(f.routing.apply(RoutingPreset::balanced));
    ::unlink((f.home / ".claude/agents/executor.md").c_str());
    // A deleted file is not a hand edit: there is no text of the user's to protect, and the next
    // apply may write it again.
    EXPECT_TRUE(f.routing.handEditedFiles().empty());
    ASSERT_TRUE(f.routing.apply(RoutingPreset::balanced));
    EXPECT_TRUE(f.home.exists(".claude/agents/executor.md"));

    ::unlink((f.home / ".codex/light.config.toml").c_str());
    ::unlink((f.home / ".codex/deep.config.toml").c_str());
    ::rmdir((f.home / ".codex").c_str());
    ASSERT_TRUE(f.routing.apply(RoutingPreset::balanced));
    // The two Codex files leave the map with their folder, so five entries become three.
    EXPECT_EQ(f.settings.stringMap("modelRoutingHashes").size(), 3u);
    // apply must not bring back the folder of an agent that is gone.
    EXPECT_FALSE(f.home.exists(".codex"));
}

// A CLAUDE.md we cannot read, or whose markers are out of order, is left as
// it is: taking a stray marker as ours would delete the user's text later.
TEST(ModelRouting, UnreadableOrMalformedClaudeMdIsLeftAlone) {
    // Copied into strings so that the cases below can be put together with +.
    const std::string start(ModelRouting::startMarker), end(ModelRouting::endMarker);
    struct Case {
        const char* name;
        std::string text;
    } cases[] = {
        {"not UTF-8", "caf\xe9\n"},
        {"end marker first", "a\n" + end + "\nmine\n" + start + "\n"},
        {"start marker alone", "a\n" + start + "\nmine\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        LogCapture log;
        f.home.write(".claude/CLAUDE.md", c.text);
        f.routing.apply(RoutingPreset::balanced);
        EXPECT_EQ(f.home.read(".claude/CLAUDE.md"), c.text);
        EXPECT_TRUE(log.contains("routing: skip unreadable or malformed " + (f.home / ".claude/CLAUDE.md")));
        // No entry is stored for a file that was not written, so later calls have no ground to
        // treat it as ours.
        EXPECT_EQ(f.settings.stringMap("modelRoutingHashes").count(f.home / ".claude/CLAUDE.md"), 0u);
        // Cutting from a start marker that has no end after it could take the line "mine" along,
        // so revert must leave the file whole.
        f.routing.revert();
        EXPECT_EQ(f.home.read(".claude/CLAUDE.md"), c.text);
    }
}

TEST(ModelRouting, ASubAgentFileTurnedUnreadableIsNeverDeleted) {
    Fixture f;
    ASSERT_TRUE(f.routing.apply(RoutingPreset::balanced));
    f.home.write(".claude/agents/executor.md", "\xff\xfe binary now");
    // The text can no longer be read and compared with what we wrote, so the file counts as edited
    // by hand.
    EXPECT_EQ(f.routing.handEditedFiles(), std::vector<std::string>{f.home / ".claude/agents/executor.md"});
    f.routing.revert();
    // The file came from us at first, but its present content did not, and deleting it would lose
    // that content.
    EXPECT_EQ(f.home.read(".claude/agents/executor.md"), "\xff\xfe binary now");
}
