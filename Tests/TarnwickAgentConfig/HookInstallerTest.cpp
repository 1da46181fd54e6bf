/*
 * Runs HookInstaller on a temporary home and judges it by the files it leaves: the JSON hook lists
 * of Claude, Codex and Gemini, the notify line in Codex's config.toml, and the stored consent and
 * opt-outs. Fixture owns the home, settings and account lists handed to the installer, so a test
 * can change them between calls; after a change of the hook path it calls remake(). connect and
 * disconnect act on one agent by request, while the autoWire calls act on what they find and
 * depend on consent. Results are read back with json(), keysOf() and ourEntries().
 */
#include "Support/Inotify.h"
#include "Tarnwick/Core/AgentConfig/ConfigJson.h"
#include "Tarnwick/Core/AgentConfig/HookInstaller.h"
#include "TempHome.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <stdio.h>
#include <unistd.h>

using namespace tarnwick;
using tarnwick::test::LogCapture;
using tarnwick::test::TempHome;
using Agent = HookInstaller::Agent;

namespace {

// Answers the installer's questions about account folders from lists that a test fills in. They
// start empty, so a test that sets none works with just the agents' folders under the home.
class FakeAccounts final : public AccountFolders {
public:
    // formerClaude holds folders taken off the list: disconnecting still cleans them, connecting
    // does not wire them.
    std::vector<std::string> claude, codex, formerClaude;
    std::vector<std::string> claudeAccountDirs() const override { return claude; }
    std::vector<std::string> codexAccountDirs() const override { return codex; }
    std::vector<std::string> claudeFormerAccountDirs() const override { return formerClaude; }
};

// A home with the three agents' folders and a hook tool on disk.
struct Fixture {
    TempHome home;
    MemoryAgentConfigSettings settings;
    FakeAccounts accounts;
    std::string hook;
    // Declared last and so destroyed first, while the settings and accounts handed to it still
    // exist.
    std::unique_ptr<HookInstaller> installer;

    // With false the home has no agent folder, as before any agent is installed. The hook tool is
    // put in place either way.
    explicit Fixture(bool folders = true) {
        if (folders) {
            home.mkdir(".claude");
            home.mkdir(".codex");
            home.mkdir(".gemini");
        }
        home.mkdir("app/bin");
        // The file has to exist: automatic wiring does nothing when the hook path names no file.
        home.write("app/bin/tarnwick-hook", "#!/bin/sh\n", 0755);
        hook = home / "app/bin/tarnwick-hook";
        remake();
    }
    // Builds a new installer for the present value of hook. The settings and account lists are the
    // same objects as before, so consent and opt-outs carry over.
    void remake() {
        installer = std::make_unique<HookInstaller>(AgentHomes::underHome(home.path()), hook, settings, accounts);
    }
    // Text that parseJsonObject rejects gives a null value, which equals none of the objects
    // expected in the tests.
    OrderedJson json(const std::string& relative) const {
        return parseJsonObject(home.read(relative)).value_or(OrderedJson());
    }
};

// The keys come in the order of the file, so tests can check that the user's order is kept and
// where our events were added.
std::vector<std::string> keysOf(const OrderedJson& object) {
    std::vector<std::string> keys;
    for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
    return keys;
}

// Counts commands, not list entries, and goes by the tool's name anywhere in the command, so the
// path and the kind of quoting do not matter. An entry without "hooks" and a hook without
// "command" fall back to empty defaults and add nothing.
int ourEntries(const OrderedJson& list) {
    int n = 0;
    for (const auto& entry : list)
        for (const auto& hook : entry.value("hooks", OrderedJson::array()))
            if (hook.value("command", std::string()).find("tarnwick-hook") != std::string::npos) ++n;
    return n;
}

}  // namespace

TEST(HookInstaller, ConnectClaudeCreatesEveryEventOnce) {
    Fixture f;
    EXPECT_TRUE(f.installer->connect(Agent::claude));
    const OrderedJson root = f.json(".claude/settings.json");
    // Comparing the whole key list also proves that no other top-level key was added.
    EXPECT_EQ(keysOf(root), std::vector<std::string>{"hooks"});
    const OrderedJson& hooks = root["hooks"];
    // An assertion, since the loop below indexes into this object by position and by name.
    ASSERT_EQ(hooks.size(), 11u);
    std::size_t i = 0;
    for (const auto& event : HookInstaller::claudeEvents()) {
        SCOPED_TRACE(std::string(event.name));
        EXPECT_EQ(keysOf(hooks)[i++], event.name);  // table order
        const OrderedJson& list = hooks[std::string(event.name)];
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0]["matcher"], "*");
        EXPECT_EQ(list[0]["hooks"][0]["type"], "command");
        // Claude's command is the quoted path alone. Codex's carries an --agent argument after it.
        EXPECT_EQ(list[0]["hooks"][0]["command"], "'" + f.hook + "'");
        EXPECT_EQ(list[0]["hooks"][0]["timeout"], 5);
    }
    EXPECT_TRUE(f.settings.boolValue("hookConsent", false));
    EXPECT_EQ(f.home.stat(".claude/settings.json").st_mode & 07777, 0600u);

    // A second connect has nothing left to do. It still reports success, and the snapshot shows
    // that the file was not written again.
    const auto before = test::snapshot(f.home / ".claude/settings.json");
    EXPECT_TRUE(f.installer->connect(Agent::claude));
    EXPECT_EQ(test::snapshot(f.home / ".claude/settings.json"), before);
}

TEST(HookInstaller, TimeoutsPerAgent) {
    Fixture f;
    ASSERT_TRUE(f.installer->connect(Agent::codex));
    ASSERT_TRUE(f.installer->connect(Agent::gemini));
    const OrderedJson codex = f.json(".codex/hooks.json")["hooks"];
    ASSERT_EQ(codex.size(), 9u);
    for (auto it = codex.begin(); it != codex.end(); ++it) {
        SCOPED_TRACE(it.key());
        // SessionEnd is the one Codex event with a shorter timeout, 3 against 5.
        EXPECT_EQ((*it)[0]["hooks"][0]["timeout"], it.key() == "SessionEnd" ? 3 : 5);
        // Claude's entries carry the matcher "*"; Codex's must not have the key at all.
        EXPECT_FALSE((*it)[0].contains("matcher"));
        EXPECT_EQ((*it)[0]["hooks"][0]["command"], "'" + f.hook + "' --agent codex");
    }
    const OrderedJson gemini = f.json(".gemini/settings.json");
    ASSERT_EQ(gemini["hooks"].size(), 7u);
    for (const auto& [name, list] : gemini["hooks"].items()) {
        SCOPED_TRACE(name);
        // Gemini's number is a thousand times the usual 5 of the other two files, so the timeout
        // has to be chosen per agent.
        EXPECT_EQ(list[0]["hooks"][0]["timeout"], 5000);
    }
    // Besides adding the hooks, connecting sets this switch in Gemini's settings.
    EXPECT_EQ(gemini["hooksConfig"]["enabled"], true);
}

// The user's keys, entries and their order stay; ours go last.
TEST(HookInstaller, MergeKeepsTheUsersFileAndDisconnectRestoresIt) {
    Fixture f;
    // The file mixes what a merge can damage: keys on both sides of "hooks", an event we also use
    // that already has an entry, and an unknown event whose value is a string where a list is
    // usual.
    const std::string original = R"({
  "env": {"TOKEN": "x"},
  "hooks": {
    "PreToolUse": [{"matcher": "Bash", "hooks": [{"type": "command", "command": "echo mine"}]}],
    "Custom": "left alone"
  },
  "permissions": {"allow": []}
})";
    f.home.write(".claude/settings.json", original, 0640);
    ASSERT_TRUE(f.installer->connect(Agent::claude));
    const OrderedJson root = f.json(".claude/settings.json");
    EXPECT_EQ(keysOf(root), (std::vector<std::string>{"env", "hooks", "permissions"}));
    // The two existing event names stay in front, so the events we add come after them.
    EXPECT_EQ(keysOf(root["hooks"])[0], "PreToolUse");
    EXPECT_EQ(keysOf(root["hooks"])[1], "Custom");
    const OrderedJson& pre = root["hooks"]["PreToolUse"];
    // PreToolUse now holds the user's entry at index 0 and ours at index 1.
    ASSERT_EQ(pre.size(), 2u);
    EXPECT_EQ(pre[0]["hooks"][0]["command"], "echo mine");
    EXPECT_EQ(pre[0]["matcher"], "Bash");
    EXPECT_EQ(ourEntries(pre), 1);
    EXPECT_EQ(f.home.stat(".claude/settings.json").st_mode & 07777, 0640u);

    f.installer->disconnect(Agent::claude);
    // Parsed values are compared, so changed spacing passes, but a leftover empty list for one of
    // the events added by connect would fail.
    EXPECT_EQ(f.json(".claude/settings.json"), parseJsonObject(original).value());
    // Disconnecting is remembered as an opt-out, which automatic wiring obeys; otherwise its next
    // pass would put the hooks back.
    EXPECT_TRUE(f.settings.boolValue("hookOptOut.claude", false));
}

TEST(HookInstaller, AnEventAlreadyWiredGetsNoSecondEntry) {
    Fixture f;
    f.home.write(".claude/settings.json", R"({"hooks": {"PreToolUse": [
        {"matcher": "*", "hooks": [{"type": "command", "command": "'/elsewhere/tarnwick-hook-old-but-there'"}]}]}})");
    f.home.mkdir("elsewhere");
    f.home.write("elsewhere/tarnwick-hook", "");
    ASSERT_TRUE(f.installer->connect(Agent::claude));
    const OrderedJson hooks = f.json(".claude/settings.json")["hooks"];
    // The command there already names the tool, so PreToolUse counts as wired although the path is
    // not ours. The other ten events are added, which makes eleven.
    EXPECT_EQ(hooks["PreToolUse"].size(), 1u);
    EXPECT_EQ(hooks.size(), 11u);
}

// A moved application leaves commands pointing nowhere: those are rewritten,
// commands whose program still exists are not (Codex asks a review again for
// every changed hook).
TEST(HookInstaller, DeadCommandsAreRefreshedLiveOnesAreNot) {
    Fixture f;
    f.home.mkdir("old");
    f.home.write("old/tarnwick-hook", "");
    // Both commands use the older double-quoted form. They differ in whether the named file
    // exists: old/tarnwick-hook was just written, gone/tarnwick-hook was not.
    const std::string live = "\"" + (f.home / "old/tarnwick-hook") + "\" --agent codex";
    const std::string dead = "\"" + (f.home / "gone/tarnwick-hook") + "\" --agent codex";
    // In the JSON library, nested braces become an object when each item is a pair that starts
    // with a string, and an array otherwise. The additional braces around an entry therefore make
    // the list; removing a level changes the shape of the file.
    OrderedJson root = {{"hooks",
                         {{"Stop", {{{"hooks", {{{"type", "command"}, {"command", live}, {"timeout", 5}}}}}}},
                          {"SubagentStop",
                           {{{"hooks", {{{"type", "command"}, {"command", dead}, {"timeout", 5}}}}}}}}}};
    f.home.write(".codex/hooks.json", dumpJson(root));
    f.home.write(".codex/config.toml",
                 "notify = [\"" + (f.home / "gone/tarnwick-hook") + "\", \"--codex-notify\"]\nmodel = \"x\"\n");
    // Automatic wiring does nothing without consent, so the test would otherwise see no refresh at
    // all.
    f.settings.setBool("hookConsent", true);
    f.installer->autoWireNewAgents();
    const OrderedJson hooks = f.json(".codex/hooks.json")["hooks"];
    EXPECT_EQ(hooks["Stop"][0]["hooks"][0]["command"], live);
    // The dead command is replaced whole, so it changes to the current quoting as well as the
    // current path.
    EXPECT_EQ(hooks["SubagentStop"][0]["hooks"][0]["command"], f.installer->codexCommand());
    EXPECT_EQ(hooks.size(), 2u);  // wired already: missing events are not added by the hourly pass
    // The dead notify line is replaced where it stood, and codexNotifyLine() brings its own line
    // feed, so "model" still starts a new line.
    EXPECT_EQ(f.home.read(".codex/config.toml"), f.installer->codexNotifyLine() + "model = \"x\"\n");
}

// The path is run by the agent's shell: nothing in it may be taken as syntax.
TEST(HookInstaller, AHookPathWithShellCharactersStillRunsThatFile) {
    // The folder name has a dollar sign, backticks and spaces, which a shell would expand or split
    // on if they were not quoted.
    Fixture f;
    f.home.mkdir("we$ird `dir` x");
    const std::string marker = f.home / "ran";
    f.hook = f.home / "we$ird `dir` x/tarnwick-hook";
    // The script leaves a file behind when it runs, so the test can tell that this very file was
    // started.
    f.home.write("we$ird `dir` x/tarnwick-hook", "#!/bin/sh\ntouch '" + marker + "'\n", 0755);
    f.remake();
    ASSERT_TRUE(f.installer->connect(Agent::claude));
    const std::string command = f.json(".claude/settings.json")["hooks"]["Stop"][0]["hooks"][0]["command"];
    // The command is wrapped once more so that an inner sh receives it as an agent's shell would.
    // Each single quote becomes '\'' : close the quote, add an escaped one, open it again. The
    // quoting is written out here, apart from the installer's own, so a mistake there cannot
    // cancel itself out.
    const std::string run = "sh -c " + std::string("'") + [&] {
        std::string q;
        for (char c : command) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return q;
    }() + "'";
    EXPECT_EQ(std::system(run.c_str()), 0);
    EXPECT_TRUE(f.home.exists("ran"));

    // Codex runs notify as an argv: the TOML string must read back as the path.
    ASSERT_TRUE(f.installer->connect(Agent::codex));
    // A TOML string needs no escape for a dollar sign, a backtick or a space, so the path stands
    // there unchanged. Shell quotes would become part of the file name.
    EXPECT_NE(f.home.read(".codex/config.toml").find("we$ird `dir` x/tarnwick-hook\", \"--codex-notify\"]"),
              std::string::npos);
}

TEST(HookInstaller, UnparsableSettingsAreNeverWritten) {
    // installedAfter shows that the status goes by the tool's name even when the file is no JSON
    // object: ["tarnwick-hook"] counts as installed, [1, 2] does not.
    struct Case {
        const char* name;
        std::string text;
        bool installedAfter;
    } cases[] = {
        {"lone brace", "{", false},
        {"array", "[1, 2]", false},
        {"comments", "// mine\n{\"a\": 1}", false},
        {"not UTF-8", "{\"a\": \"\xff\"}", false},
        {"array naming the tool", "[\"tarnwick-hook\"]", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new home for each case, since connect and disconnect change settings that would carry
        // over into the next one.
        Fixture f;
        LogCapture log;
        f.home.write(".claude/settings.json", c.text);
        EXPECT_FALSE(f.installer->connect(Agent::claude));
        EXPECT_EQ(f.home.read(".claude/settings.json"), c.text);
        EXPECT_TRUE(log.contains("tarnwick: hook install skipped — unreadable settings (" +
                                 (f.home / ".claude/settings.json") + ")"));
        EXPECT_EQ(f.installer->status().claudeInstalled, c.installedAfter);
        // Disconnecting must hold back in the same way: without a parsed object it cannot tell our
        // entries from the user's.
        f.installer->disconnect(Agent::claude);
        EXPECT_EQ(f.home.read(".claude/settings.json"), c.text);
    }
}

// Empty text is not valid JSON, so it needs a rule of its own; treated like the lone brace above,
// connect would refuse it.
TEST(HookInstaller, AnEmptyFileIsTheEmptyObject) {
    Fixture f;
    f.home.write(".gemini/settings.json", "");
    EXPECT_TRUE(f.installer->connect(Agent::gemini));
    EXPECT_EQ(f.json(".gemini/settings.json")["hooks"].size(), 7u);
}

// A key written after a table header belongs to that table, so our line goes before the first
// header: "model", NOTIFY, "[tui]". A last line without a line feed is given one first, so that
// ours starts on its own line. That line feed stays after disconnecting, which is why this case
// lists its own final text.
TEST(HookInstaller, CodexNotifyLinePlacement) {
    struct Case {
        const char* name;
        std::optional<std::string> before;  // nothing: no config.toml
        std::string after;                  // NOTIFY stands for our line
        std::optional<std::string> disconnected = std::nullopt;  // when not `before`
    } cases[] = {
        {"missing file", std::nullopt, "NOTIFY"},
        {"key then table", "model = \"o3\"\n[tui]\nx = 1\n", "model = \"o3\"\nNOTIFY[tui]\nx = 1\n"},
        {"no table, no final line feed", "model = \"o3\"", "model = \"o3\"\nNOTIFY", "model = \"o3\"\n"},
        {"user's notify", "notify = [\"say\"]\n", "notify = [\"say\"]\n"},
        {"user's notify indented in a table", "[x]\n   notify= [\"say\"]\n", "[x]\n   notify= [\"say\"]\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        if (c.before) f.home.write(".codex/config.toml", *c.before);
        EXPECT_TRUE(f.installer->installCodex());
        std::string expected = c.after;
        // The cases with the user's own notify have no placeholder: their line is kept and ours is
        // not added. The 6 is the length of the word NOTIFY.
        if (const auto at = expected.find("NOTIFY"); at != std::string::npos)
            expected.replace(at, 6, f.installer->codexNotifyLine());
        EXPECT_EQ(f.home.read(".codex/config.toml"), expected);
        // A notify line of the user's does not hold back the hooks; all nine are written in every
        // case.
        EXPECT_EQ(f.json(".codex/hooks.json")["hooks"].size(), 9u);

        f.installer->disconnect(Agent::codex);
        // The expected text is the case's own final text if it has one, else the text before, else
        // nothing for a config.toml that was not there.
        EXPECT_EQ(f.home.read(".codex/config.toml"), c.disconnected.value_or(c.before.value_or("")));
    }
}

TEST(HookInstaller, GeminiHooksConfigIsEnabledOnce) {
    Fixture f;
    f.home.write(".gemini/settings.json", R"({"hooksConfig": {"enabled": false, "notifications": true}})");
    ASSERT_TRUE(f.installer->installGemini());
    OrderedJson config = f.json(".gemini/settings.json")["hooksConfig"];
    // An explicit install turns the user's false into true but leaves the neighbouring key as it
    // was.
    EXPECT_EQ(config, OrderedJson::parse(R"({"enabled": true, "notifications": true})"));

    // Wired already: the hourly pass leaves the user's "enabled": false alone.
    f.installer->disconnect(Agent::gemini);  // keeps "enabled"
    // Disconnecting set this opt-out. Left on, it could make the later pass skip Gemini and leave
    // "enabled" alone for the wrong reason.
    f.settings.setBool("hookOptOut.gemini", false);
    f.settings.setBool("hookConsent", true);
    f.installer->connect(Agent::gemini);
    OrderedJson root = f.json(".gemini/settings.json");
    // The user switches hooks off again while our entries stay in the file.
    root["hooksConfig"]["enabled"] = false;
    f.home.write(".gemini/settings.json", dumpJson(root));
    f.installer->autoWireNewAgents();
    EXPECT_EQ(f.json(".gemini/settings.json")["hooksConfig"]["enabled"], false);
}

TEST(HookInstaller, DisconnectRemovesOnlyOurCommands) {
    Fixture f;
    const std::string ours = f.installer->codexCommand();
    // One event for each shape that removal can meet: our command beside another, our command
    // alone, an entry with no commands at all, and a value that is not a list.
    OrderedJson root = {
        {"hooks",
         {{"Stop",
           {{{"hooks", {{{"type", "command"}, {"command", ours}}, {{"type", "command"}, {"command", "other"}}}}}}},
          {"SessionStart", {{{"hooks", {{{"type", "command"}, {"command", ours}}}}}}},
          {"Empty", {{{"hooks", OrderedJson::array()}}}},
          {"Odd", 7}}}};
    f.home.write(".codex/hooks.json", dumpJson(root));
    // The path is not the one of this fixture's tool. The line must still be known as ours.
    f.home.write(".codex/config.toml", "a = 1\n\nnotify = [\"/x/tarnwick-hook\", \"--codex-notify\"]\n\n[t]\nb = 2\n");
    f.installer->disconnect(Agent::codex);
    const OrderedJson hooks = f.json(".codex/hooks.json")["hooks"];
    // Stop loses one command and keeps the other. SessionStart is left with nothing and goes, and
    // so does the entry that was empty from the start. The number under Odd is not touched.
    EXPECT_EQ(hooks, OrderedJson::parse(R"({"Stop": [{"hooks": [{"type": "command", "command": "other"}]}],
                                            "Odd": 7})"));
    // The notify line goes together with its line feed. The blank lines before and after it stay,
    // so two now stand in a row.
    EXPECT_EQ(f.home.read(".codex/config.toml"), "a = 1\n\n\n[t]\nb = 2\n");
}

// Every Claude folder we wired loses our entries and only those, an
// account taken off the list too; connecting again wires the listed ones.
TEST(HookInstaller, DisconnectClaudeCleansEveryAccountFolder) {
    Fixture f;
    const std::string users = R"({
  "model": "opus",
  "hooks": {"Stop": [{"hooks": [{"type": "command", "command": "echo mine"}]}]},
  "env": {"A": "1"}
})";
    const std::vector<std::string> accountFiles = {".claude-2/settings.json", ".claude-old/settings.json"};
    for (const auto& file : accountFiles) f.home.write(file, users);
    // One folder is still listed and one has been taken off; both files start with the same text
    // from the user.
    f.accounts.claude = {f.home / ".claude-2"};
    f.accounts.formerClaude = {f.home / ".claude-old"};
    f.settings.setBool("hookConsent", true);
    f.installer->autoWireNewAgents();
    // Automatic wiring covers the home and the listed account, so the former one has to be wired
    // by hand for the disconnect to have something to remove.
    ASSERT_TRUE(f.installer->installClaude(f.home / ".claude-old"));  // wired while it was listed
    for (const auto& file : {".claude/settings.json", ".claude-2/settings.json", ".claude-old/settings.json"})
        ASSERT_EQ(ourEntries(f.json(file)["hooks"]["Stop"]), 1) << file;

    // One call has to clean all three files, the former account's included.
    f.installer->disconnect(Agent::claude);
    EXPECT_EQ(f.home.read(".claude/settings.json").find("tarnwick-hook"), std::string::npos);
    for (const auto& file : accountFiles) {
        SCOPED_TRACE(file);
        EXPECT_EQ(f.home.read(file).find("tarnwick-hook"), std::string::npos);
        EXPECT_EQ(f.json(file), parseJsonObject(users).value());
        // Key order is checked on its own, so the file must keep the user's layout as well as the
        // values.
        EXPECT_EQ(keysOf(f.json(file)), (std::vector<std::string>{"model", "hooks", "env"}));
    }

    EXPECT_TRUE(f.installer->connect(Agent::claude));
    EXPECT_EQ(f.json(".claude/settings.json")["hooks"].size(), 11u);
    EXPECT_EQ(f.json(".claude-2/settings.json")["hooks"].size(), 11u);
    // The former account was cleaned above and must not be wired again by connecting.
    EXPECT_EQ(f.home.read(".claude-old/settings.json").find("tarnwick-hook"), std::string::npos);
}

TEST(HookInstaller, RemovalWithNothingOfOursWritesNothing) {
    Fixture f;
    f.home.write(".claude/settings.json", "{\"hooks\": {\"Stop\": [{\"hooks\": [{\"command\": \"x\"}]}]}}");
    // The file has hooks but none of ours. A rewrite could change its spacing, which the snapshot
    // would show.
    const auto before = test::snapshot(f.home / ".claude/settings.json");
    f.installer->disconnect(Agent::claude);
    EXPECT_EQ(test::snapshot(f.home / ".claude/settings.json"), before);
}

TEST(HookInstaller, StatusFollowsTheFiles) {
    Fixture f(false);
    EXPECT_EQ(f.installer->status(), HookInstaller::Status{});
    f.home.mkdir(".codex");
    // A bare tool name under a single event is enough to count as installed; neither a path nor
    // the full set of events is needed.
    f.home.write(".codex/hooks.json", "{\"hooks\": {\"Stop\": [{\"hooks\": [{\"command\": \"tarnwick-hook\"}]}]}}");
    // The fields not named here keep their defaults, so the comparison also proves that Claude and
    // Gemini are not reported.
    EXPECT_EQ(f.installer->status(), (HookInstaller::Status{.codexDetected = true, .codexInstalled = true}));
}

TEST(HookInstaller, AutoWireNeedsConsentAndTheToolAndHonoursOptOuts) {
    {
        Fixture f;
        // The folders and the tool are there, but without consent nothing is written.
        f.installer->autoWireNewAgents();
        EXPECT_FALSE(f.home.exists(".claude/settings.json"));
    }
    {
        Fixture f;
        f.settings.setBool("hookConsent", true);
        // Consent is given, but the path names no file, and wiring it would put a dead command
        // into the settings.
        f.hook = f.home / "nowhere/tarnwick-hook";
        f.remake();
        f.installer->autoWireNewAgents();
        EXPECT_FALSE(f.home.exists(".claude/settings.json"));
    }
    {
        Fixture f;
        f.home.mkdir("account1");
        f.accounts.claude = {f.home / "account1"};
        f.settings.setBool("hookConsent", true);
        // The opt-out covers Claude's account folders as well as the home folder, and does not
        // stop the other two agents.
        f.settings.setBool("hookOptOut.claude", true);
        f.installer->autoWireNewAgents();
        EXPECT_FALSE(f.home.exists(".claude/settings.json"));
        EXPECT_FALSE(f.home.exists("account1/settings.json"));
        EXPECT_TRUE(f.home.exists(".codex/hooks.json"));
        EXPECT_TRUE(f.home.exists(".gemini/settings.json"));
    }
}

TEST(HookInstaller, LaunchCountsAnEarlierWiringAsConsent) {
    Fixture f;
    // No consent is stored here. A command naming the tool, even under one event, stands in for it
    // at launch.
    f.home.write(".codex/hooks.json", "{\"hooks\": {\"Stop\": [{\"hooks\": [{\"command\": \"'x/tarnwick-hook'\"}]}]}}");
    f.installer->autoWireAtLaunch();
    EXPECT_TRUE(f.settings.boolValue("hookConsent", false));
    // The consent taken from Codex's file also covers the other agents found.
    EXPECT_TRUE(f.home.exists(".claude/settings.json"));
}

// An agent installed after launch gets its hooks when its folder appears,
// not at the hourly pass; a folder moved into the home counts as made.
TEST(HookInstaller, AnAgentFolderAppearingAfterLaunchIsWiredAtOnce) {
    TARNWICK_SKIP_WITHOUT_INOTIFY();
    struct Case {
        const char* name;
        std::string folder, wiredFile;
        bool movedIn;
    };
    const Case cases[] = {
        {"claude made", ".claude", ".claude/settings.json", false},
        {"codex made", ".codex", ".codex/hooks.json", false},
        {"gemini moved in", ".gemini", ".gemini/settings.json", true},
    };
    // One home and one installer serve all cases, so the watch has to go on after the first folder
    // has been found.
    Fixture f(false);
    f.settings.setBool("hookConsent", true);
    // Started before any agent folder exists; a folder made earlier could be wired by a first pass
    // and would not test the watch.
    f.installer->startAutoWire();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Shows that the wiring seen below comes from the folder made in this round.
        EXPECT_FALSE(f.home.exists(c.wiredFile));
        if (c.movedIn) {
            f.home.mkdir("unpacked");
            // inotify reports a rename into a watched folder as a move, not as a creation, so this
            // case needs an event of its own.
            ASSERT_EQ(::rename((f.home / "unpacked").c_str(), (f.home / c.folder).c_str()), 0);
        } else {
            f.home.mkdir(c.folder);
        }
        // Looks at the content, since a file that merely exists need not hold our hooks.
        auto wired = [&] { return f.home.read(c.wiredFile).find("tarnwick-hook") != std::string::npos; };
        // The limit only bounds a failing wait; the tick wakes it to look.
        QElapsedTimer clock;
        // The wait runs Qt's event loop and does not sleep, so work queued on this thread can go
        // on.
        clock.start();
        QTimer tick;
        tick.start(50);
        while (!wired() && clock.elapsed() < 30000) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        EXPECT_TRUE(wired());
    }
}

// An extra account the user deleted is not brought back.
TEST(HookInstaller, AutoWireWiresExtraAccountsButSkipsDeletedOnes) {
    Fixture f;
    f.home.mkdir("accounts/work");
    // The second folder is still on the account list but does not exist on disk.
    f.accounts.claude = {f.home / "accounts/work", f.home / "accounts/deleted"};
    f.settings.setBool("hookConsent", true);
    f.installer->autoWireNewAgents();
    EXPECT_TRUE(f.home.exists("accounts/work/settings.json"));
    // Checks the folder and not just the settings file, since writing the file would first have to
    // create the folder.
    EXPECT_FALSE(f.home.exists("accounts/deleted"));
}

TEST(HookInstaller, LocatesTheHookToolBesideTheProgramElseInLibexec) {
    TempHome home;
    home.mkdir("usr/bin");
    // Neither place has the tool yet and the libexec path is still returned, so a result does not
    // prove that the file exists.
    EXPECT_EQ(HookInstaller::locateHookTool(home / "usr/bin"), home / "usr/libexec/tarnwick/tarnwick-hook");
    home.write("usr/bin/tarnwick-hook", "");
    // A tool beside the program takes precedence over the libexec path.
    EXPECT_EQ(HookInstaller::locateHookTool(home / "usr/bin"), home / "usr/bin/tarnwick-hook");
}
