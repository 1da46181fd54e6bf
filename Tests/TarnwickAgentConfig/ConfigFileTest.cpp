/*
 * Tries out reading a configuration file for editing, replacing it atomically, and the text
 * helpers for shell words, TOML strings and marked blocks. The file tests build a TempHome,
 * prepare files in it, call readForEdit, writeFileAtomically or updateFile, and look at the
 * returned kind as well as the bytes left on disk. The stamp taken by a read can travel into the
 * write, which then refuses the rename if the file has changed since; updateFile answers the same
 * situation by computing the text again. The quoting and line helpers work on plain strings and
 * are checked with tables of cases.
 */
#include "Tarnwick/Core/AgentConfig/ConfigFile.h"
#include "Tarnwick/Core/AgentConfig/QuotedText.h"
#include "Tarnwick/Core/AgentConfig/TextLines.h"
#include "TempHome.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>

using namespace tarnwick;
using tarnwick::test::LogCapture;
using tarnwick::test::TempHome;

TEST(ConfigFile, ReadForEditSortsFilesIntoMissingUnreadableAndText) {
    TempHome home;
    home.write("empty", "");
    home.write("text", "{\"a\": 1}\n");
    // The byte e9 opens a three-byte UTF-8 sequence, but a line feed follows where a continuation
    // byte has to stand, so the text is not UTF-8.
    home.write("latin1", "caf\xe9\n");
    // These two bytes are an overlong spelling of "/" (0x2f). Their bit patterns look like a lead
    // and a continuation byte, so a check of the patterns alone would let them through.
    home.write("overlong", "\xc0\xaf");
    // One byte over the limit is refused and exactly the limit is read, so the bound is inclusive.
    home.write("big", std::string(maxConfigFileBytes + 1, 'x'));
    home.write("exact", std::string(maxConfigFileBytes, 'x'));
    home.mkdir("folder");
    ::symlink("text", (home / "link").c_str());
    ::symlink("nowhere", (home / "dangling").c_str());
    // A dangling link sorts with the absent file, which fits the write test below, where writing
    // through such a link creates its target. A folder does exist, so it is unreadable and not
    // missing.
    struct Case {
        const char* name;
        EditRead::Kind kind;
    } cases[] = {
        {"absent", EditRead::Kind::missing},   {"dangling", EditRead::Kind::missing},
        {"empty", EditRead::Kind::text},       {"text", EditRead::Kind::text},
        {"link", EditRead::Kind::text},        {"exact", EditRead::Kind::text},
        {"latin1", EditRead::Kind::unreadable}, {"overlong", EditRead::Kind::unreadable},
        {"big", EditRead::Kind::unreadable},   {"folder", EditRead::Kind::unreadable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(readForEdit(home / c.name).kind, c.kind);
    }
    EXPECT_EQ(readForEdit(home / "link").text, "{\"a\": 1}\n");
}

TEST(ConfigFile, WriteGoesThroughLinksAndKeepsTheMode) {
    TempHome home;
    home.mkdir("dotfiles");
    home.mkdir(".claude");
    // 0640 differs from the 0600 that a new file gets further down, so the check can tell a kept
    // mode from a default one.
    home.write("dotfiles/settings.json", "{}", 0640);
    ::symlink("../dotfiles/settings.json", (home / ".claude/settings.json").c_str());

    // A rename onto the given path would replace the link itself. The write has to find the link's
    // target first and do its rename there.
    ASSERT_TRUE(writeFileAtomically(home / ".claude/settings.json", "{\"env\": {}}\n").ok());
    // lstat does not follow links, so this fails if a regular file has taken the link's place.
    EXPECT_TRUE(S_ISLNK(home.lstat(".claude/settings.json").st_mode));
    EXPECT_EQ(home.read("dotfiles/settings.json"), "{\"env\": {}}\n");
    EXPECT_EQ(home.stat("dotfiles/settings.json").st_mode & 07777, 0640u);

    // A link to a file not yet there creates the target, not a file over the link.
    ::symlink("../dotfiles/new.json", (home / ".claude/new.json").c_str());
    ASSERT_TRUE(writeFileAtomically(home / ".claude/new.json", "x").ok());
    EXPECT_TRUE(S_ISLNK(home.lstat(".claude/new.json").st_mode));
    EXPECT_EQ(home.read("dotfiles/new.json"), "x");
    // There is no earlier file to take a mode from, so the new one is open to its owner alone.
    EXPECT_EQ(home.stat("dotfiles/new.json").st_mode & 07777, 0600u);
}

TEST(ConfigFile, WriteLeavesNoTemporaryBehind) {
    TempHome home;
    home.write("a.json", "old");
    ASSERT_TRUE(writeFileAtomically(home / "a.json", "new").ok());
    ASSERT_TRUE(writeFileAtomically(home / "a.json", "newer").ok());
    std::vector<std::string> names;
    // The whole folder is listed, so a leftover fails the test whatever its name is.
    for (const auto& entry : std::filesystem::directory_iterator(home.path()))
        names.push_back(entry.path().filename().string());
    // directory_iterator promises no order.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.json"}));
    EXPECT_EQ(home.read("a.json"), "newer");
}

TEST(ConfigFile, AStaleStampRefusesTheRename) {
    TempHome home;
    home.write("a.toml", "one\n");
    const EditRead read = readForEdit(home / "a.toml");
    // The new text is longer than the one read, so the sizes differ even where both writes get the
    // same file time.
    home.write("a.toml", "one\ntwo, by the agent\n");
    // With a stamp the write is conditional. The calls above pass none and replace what is there.
    const WriteResult w = writeFileAtomically(home / "a.toml", "ours\n", read.stamp);
    EXPECT_EQ(w.kind, WriteResult::Kind::changedMeanwhile);
    EXPECT_EQ(home.read("a.toml"), "one\ntwo, by the agent\n");
}

// An agent that edits the file between our read and our rename keeps its edit:
// the change is computed again on the new text.
TEST(ConfigFile, UpdateMergesAnEditMadeWhileComputing) {
    TempHome home;
    home.write("a.toml", "user = 1\n");
    int calls = 0;
    const UpdateResult r = updateFile(home / "a.toml", [&](const EditRead& read) -> std::optional<std::string> {
        // Just the first call changes the file. Its result, "user = 1" and "ours = 3", is then out
        // of date and must be dropped; the second call reads the agent's line too and adds ours
        // after it.
        if (++calls == 1) home.write("a.toml", "user = 1\nagent = 2\n");
        return read.text + "ours = 3\n";
    });
    EXPECT_EQ(r.kind, UpdateResult::Kind::written);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(home.read("a.toml"), "user = 1\nagent = 2\nours = 3\n");
}

TEST(ConfigFile, UpdateGivesUpWhenTheFileKeepsChanging) {
    TempHome home;
    LogCapture log;
    home.write("a.toml", "0\n");
    int calls = 0;
    const UpdateResult r = updateFile(home / "a.toml", [&](const EditRead& read) -> std::optional<std::string> {
        // The file changes during each call, after it was read, so no attempt ends with a matching
        // stamp. The counter makes every text different from the one before.
        home.write("a.toml", std::to_string(++calls) + " by the agent, and longer\n");
        return std::string("ours\n");
    });
    EXPECT_EQ(r.kind, UpdateResult::Kind::failed);
    // The number in the text shows how many attempts were made: two calls, then failure, with the
    // agent's last text left in place.
    EXPECT_EQ(home.read("a.toml"), "2 by the agent, and longer\n");
    EXPECT_TRUE(log.contains("tarnwick: gave up rewriting " + (home / "a.toml")));
}

TEST(ConfigFile, UpdateWritesOnlyOnChangeAndNeverOverAnUnreadableFile) {
    TempHome home;
    home.write("same", "x\n");
    home.write("binary", "\xff\xfe");
    // The snapshot is compared because a needless rewrite would leave the same text.
    const auto before = test::snapshot(home / "same");
    EXPECT_EQ(updateFile(home / "same", [](const EditRead& r) { return std::optional(r.text); }).kind,
              UpdateResult::Kind::unchanged);
    EXPECT_EQ(test::snapshot(home / "same"), before);
    // The callback offers a new text, but ff cannot occur in UTF-8, so the file is unreadable and
    // the offer is not used.
    EXPECT_EQ(updateFile(home / "binary", [](const EditRead&) { return std::optional<std::string>("y"); }).kind,
              UpdateResult::Kind::skipped);
    EXPECT_EQ(home.read("binary"), "\xff\xfe");
}

TEST(QuotedText, ShellQuotingSurvivesTheShell) {
    struct Case {
        const char* name;
        std::string path;
    } cases[] = {
        {"plain", "/opt/tarnwick/tarnwick-hook"},
        {"space", "/Users/a b/tarnwick-hook"},
        {"dollar and backtick", "/tmp/$HOME/`id`/tarnwick-hook"},
        {"quotes and backslash", "/tmp/it's \"q\" \\ x/tarnwick-hook"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string command = shellQuote(c.path) + " --agent codex";
        // The arguments added above prove that the word ends at its closing quote.
        EXPECT_EQ(firstShellWord(command), c.path);
        // What the shell itself makes of it.
        const std::string echo = "printf '%s' " + shellQuote(c.path);
        // popen hands its string to a shell, which starts a second one for the inner command, so
        // the path passes through two layers of quoting. The fixed '%s' format prints the path as
        // it is, with no line feed added.
        FILE* pipe = ::popen(("sh -c " + shellQuote(echo)).c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        char buffer[256] = {};
        const std::size_t n = std::fread(buffer, 1, sizeof buffer - 1, pipe);
        ::pclose(pipe);
        EXPECT_EQ(std::string(buffer, n), c.path);
    }
}

// Inside double quotes a backslash before a dollar sign is dropped: "/a\$b/tarnwick-hook" reads as
// /a$b/tarnwick-hook. An open quote and a text of blanks hold no complete word and give nullopt.
TEST(QuotedText, FirstShellWordReadsTheOlderDoubleQuotedForm) {
    struct Case {
        const char* command;
        std::optional<std::string> word;
    } cases[] = {
        {"\"/Applications/T.app/tarnwick-hook\" --agent gemini", "/Applications/T.app/tarnwick-hook"},
        {"\"/a\\$b/tarnwick-hook\"", "/a$b/tarnwick-hook"},
        {"/bare/tarnwick-hook --x", "/bare/tarnwick-hook"},
        {"'unclosed", std::nullopt},
        {"\"unclosed", std::nullopt},
        {"   ", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(firstShellWord(c.command), c.word);
    }
}

TEST(QuotedText, TomlStringsRoundTrip) {
    for (const std::string& text : std::vector<std::string>{"/plain/path", "/a \"b\" \\c", "tab\there\x01", "\xe9\x81\xb8"}) {
        SCOPED_TRACE(text);
        // What follows the closing quote is the rest of a notify array. The reader must stop at
        // that quote and not reject the remainder.
        EXPECT_EQ(tomlUnescapeString("\"" + tomlEscape(text) + "\", \"--codex-notify\"]"), text);
    }
    // Code point U+00E9 becomes the two UTF-8 bytes c3 a9.
    EXPECT_EQ(tomlUnescapeString("\"\\u00e9\""), "\xc3\xa9");
    // TOML has no \q escape. The whole string is refused, with no attempt to keep the two
    // characters.
    EXPECT_EQ(tomlUnescapeString("\"bad \\q\""), std::nullopt);
    EXPECT_EQ(tomlUnescapeString("\"open"), std::nullopt);
}

TEST(TextLines, MarkedBlocksAreFoundOnlyWhenWellFormed) {
    struct Case {
        const char* name;
        const char* text;
        MarkedBlock::Kind kind;
    } cases[] = {
        {"none", "text\n", MarkedBlock::Kind::absent},
        {"block", "a\n<B>\nx\n<E>\nb\n", MarkedBlock::Kind::found},
        {"end first", "<E>\na\n<B>\nx\n<E>\n", MarkedBlock::Kind::malformed},
        {"begin alone", "a\n<B>\nb\n", MarkedBlock::Kind::malformed},
        {"end alone", "a\n<E>\n", MarkedBlock::Kind::malformed},
    };
    // In "end first" a proper pair follows the stray end marker, yet the text as a whole counts as
    // malformed, so no block is picked out of doubtful markers.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(findMarkedBlock(c.text, "<B>", "<E>").kind, c.kind);
    }
    const MarkedBlock b = findMarkedBlock("a\n<B>\nx\n<E>\nb\n", "<B>", "<E>");
    // The range starts at the begin marker and stops after the end marker's last character, before
    // its line feed: here begin is 2 and end is 11.
    EXPECT_EQ(std::string("a\n<B>\nx\n<E>\nb\n").substr(b.begin, b.end - b.begin), "<B>\nx\n<E>");
    // The empty line and the final line feed both survive, so splitting and joining alone does not
    // alter a file.
    EXPECT_EQ(joinLines(splitLines("a\n\nb\n")), "a\n\nb\n");
}
