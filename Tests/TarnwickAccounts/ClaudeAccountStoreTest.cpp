/*
 * Exercises the list of extra Claude accounts, the locks on their folders, and the search for the
 * claude and codex programs. The store and the locks are called without an instance and keep their
 * state between calls, so the tests start from a fresh AccountsHome or release what they took. A
 * deletion finishes later and reports through the Qt event loop, which deleteAndWait turns into a
 * blocking call. The fake programs record how they were called, so a test can tell whether a
 * sign-out ran and for which folder.
 */
#include <sys/stat.h>

#include <filesystem>

#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include "AccountsHome.h"
#include "Tarnwick/Core/Accounts/AccountFiles.h"
#include "Tarnwick/Core/Accounts/AgentPrograms.h"
#include "Tarnwick/Core/Accounts/ClaudeAccountLocks.h"
#include "Tarnwick/Core/Accounts/ClaudeAccountStore.h"
#include "Tarnwick/Core/Launch/LoginShellPath.h"
#include "Tarnwick/Core/Quota/CodexQuotaSource.h"

namespace tarnwick {
namespace {

using test::AccountsHome;
using Kind = ClaudeAccountStore::AddResult::Kind;

// Keeps the order of the list, so comparing names also checks the order.
std::vector<std::string> names(const std::vector<ClaudeAccount>& list) {
    std::vector<std::string> out;
    for (const auto& a : list) out.push_back(a.name);
    return out;
}

// Waits on the event loop for a deletion to report back.
bool deleteAndWait(const std::string& name) {
    QEventLoop loop;
    bool finished = false;
    // The callback captures local variables by reference, which is why this function waits for it
    // before returning.
    const bool started = ClaudeAccountStore::removeAndDelete(name, [&] {
        finished = true;
        loop.quit();
    });
    // The callback may already have run by now. Calling quit on a loop that is not running has no
    // effect on a later exec, so the flag decides whether to wait at all.
    if (started && !finished) {
        // Ends the wait after 30 seconds, so a callback that never comes fails the check below
        // instead of hanging the test run.
        QTimer::singleShot(30000, &loop, &QEventLoop::quit);
        loop.exec();
    }
    // Covers both outcomes: a deletion that started must have reported back, and a refused one
    // must not have called the callback.
    EXPECT_EQ(started, finished);
    return started;
}

TEST(ClaudeAccountStore, NamesOutsideTheRuleAreRefused) {
    AccountsHome fx;
    // In turn: nothing, only a blank, the two dot names, 33 characters where 32 is the limit, a
    // path separator, a letter outside ASCII and a blank in the middle.
    for (const std::string& name :
         std::vector<std::string>{"", " ", ".", "..", std::string(33, 'a'), "a/b", "é", "a b"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(ClaudeAccountStore::add(name).kind, Kind::invalidName);
    }
    // A refused name must leave no entry behind.
    EXPECT_TRUE(ClaudeAccountStore::extras().empty());
    EXPECT_EQ(ClaudeAccountStore::add(std::string(32, 'a')).kind, Kind::added);
}

TEST(ClaudeAccountStore, AddTrimsCreatesAPrivateFolderAndRefusesADuplicate) {
    AccountsHome fx;
    // The surrounding blank and newline are cut off before the name is checked, so they neither
    // make it invalid nor end up in the folder's name.
    auto result = ClaudeAccountStore::add(" work\n");
    ASSERT_EQ(result.kind, Kind::added);
    EXPECT_EQ(result.account.name, "work");
    EXPECT_EQ(result.account.dir, fx / ".claude-work");
    EXPECT_FALSE(result.alreadyLoggedIn);
    struct stat st {};
    ASSERT_EQ(::stat(result.account.dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    const auto stored = ClaudeAccountStore::extras();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].dir, result.account.dir);
    // The difference is in seconds, so the tolerance is one millisecond: the time read back from
    // the store need not match to the last digit.
    EXPECT_NEAR(std::chrono::duration<double>(stored[0].addedAt - result.account.addedAt).count(), 0, 1e-3);
    // The first add stored the trimmed name, so the plain "work" is a duplicate of " work\n".
    EXPECT_EQ(ClaudeAccountStore::add("work").kind, Kind::exists);
}

TEST(ClaudeAccountStore, AddingAgainTakesTheFolderOffTheIgnoreListAndReportsItsLogin) {
    AccountsHome fx;
    // The folder and its login are there before the add, which must take them over as they are:
    // hence new=false in the log line.
    fx.write(".claude-x/.claude.json", test::loggedInClaudeJSON("U1"));
    ClaudeAccountStore::setIgnoredDirs({fx / ".claude-x", fx / ".claude-y"});
    test::DebugLines log;
    auto result = ClaudeAccountStore::add("x");
    EXPECT_TRUE(result.alreadyLoggedIn);
    // Only the entry of the added folder goes; the one for .claude-y has to survive.
    EXPECT_EQ(ClaudeAccountStore::ignoredDirs(), std::vector<std::string>{fx / ".claude-y"});
    EXPECT_TRUE(log.contains("loggedIn=true new=false"));
}

TEST(ClaudeAccountStore, NextAutoNameFillsTheFirstGapFromTwo) {
    AccountsHome fx;
    EXPECT_EQ(ClaudeAccountStore::nextAutoName(), "2");
    ClaudeAccountStore::add("2");
    ClaudeAccountStore::add("4");
    // With 2 and 4 taken the answer is 3, not 5: the search goes up from 2 and stops at the first
    // free number.
    EXPECT_EQ(ClaudeAccountStore::nextAutoName(), "3");
}

TEST(ClaudeAccountStore, ImportAdoptsLoggedInFoldersInNameOrderOnly) {
    AccountsHome fx;
    // Folder b is written before a, so the order a, b in the result has to come from sorting.
    fx.write(".claude-b/.claude.json", test::loggedInClaudeJSON("B"));
    fx.write(".claude-a/.claude.json", test::loggedInClaudeJSON("A"));
    fx.write(".claude-reg/.claude.json", test::loggedInClaudeJSON("R"));
    fx.write(".claude-ign/.claude.json", test::loggedInClaudeJSON("I"));
    // None of these three may be adopted: a plain file where a folder is expected, a login whose
    // oauthAccount holds just an emailAddress, and a folder whose name has a blank in it.
    fx.write(".claude-file", test::loggedInClaudeJSON("F"));
    fx.write(".claude-nouuid/.claude.json", R"({"oauthAccount":{"emailAddress":"e"}})");
    fx.write(".claude-a b/.claude.json", test::loggedInClaudeJSON("S"));
    // The registered account has another folder than .claude-reg, so it is the name "reg" that
    // keeps that folder from being adopted a second time.
    ClaudeAccountStore::setExtras({{.name = "reg", .dir = fx / "elsewhere"}});
    ClaudeAccountStore::setIgnoredDirs({fx / ".claude-ign"});

    EXPECT_EQ(names(ClaudeAccountStore::importExistingDirectories()), (std::vector<std::string>{"a", "b"}));
    // Adopted accounts go to the end of the list, after those already registered.
    EXPECT_EQ(names(ClaudeAccountStore::extras()), (std::vector<std::string>{"reg", "a", "b"}));
    EXPECT_TRUE(ClaudeAccountStore::importExistingDirectories().empty());

    // Forgotten alone it comes back; forgotten and ignored it never does.
    ClaudeAccountStore::remove("a");
    ClaudeAccountStore::removeAndIgnore("b");
    EXPECT_EQ(names(ClaudeAccountStore::importExistingDirectories()), std::vector<std::string>{"a"});
    // Removing and ignoring changes only the lists; the folder stays on disk.
    EXPECT_TRUE(std::filesystem::exists(fx / ".claude-b"));
}

TEST(ClaudeAccountStore, DuplicatesOfOneAnthropicAccountAreHidden) {
    AccountsHome fx;
    fx.write(".claude.json", test::loggedInClaudeJSON("DEFAULT"));
    fx.write("d1/.claude.json", test::loggedInClaudeJSON("DEFAULT"));
    fx.write("s1/.claude.json", test::loggedInClaudeJSON("SHARED"));
    fx.write("s2/.claude.json", test::loggedInClaudeJSON("SHARED"));
    // d1 has the same login as the default account and is hidden. s1 and s2 share a login, so the
    // first in the list stays and s2 goes. The folder "none" has no account file, so there is no
    // login to compare and it stays visible.
    ClaudeAccountStore::setExtras({{.name = "d1", .dir = fx / "d1"},
                                   {.name = "s1", .dir = fx / "s1"},
                                   {.name = "none", .dir = fx / "none"},
                                   {.name = "s2", .dir = fx / "s2"}});
    EXPECT_EQ(names(ClaudeAccountStore::visibleExtras()), (std::vector<std::string>{"s1", "none"}));
    // The argument has a name but no folder, so the answer must come from the entry stored under
    // that name.
    EXPECT_TRUE(ClaudeAccountStore::isHiddenDuplicate({.name = "s2"}));
    EXPECT_FALSE(ClaudeAccountStore::isHiddenDuplicate({.name = "s1"}));
}

TEST(ClaudeAccountStore, AccountFileOfTheDefaultFolderDependsOnTheEnvironment) {
    AccountsHome fx;
    // For the default folder the account file lies beside it in the home; for any other folder it
    // lies inside.
    EXPECT_EQ(ClaudeAccountStore::claudeJSONPath(fx / ".claude"), fx / ".claude.json");
    EXPECT_EQ(ClaudeAccountStore::claudeJSONPath(fx / ".claude-w"), fx / ".claude-w/.claude.json");
    // Once the variable names the default folder explicitly, that folder is treated like the
    // others and its file is looked for inside it.
    test::ScopedEnv configured("CLAUDE_CONFIG_DIR", fx / ".claude");
    EXPECT_EQ(ClaudeAccountStore::claudeJSONPath(fx / ".claude"), fx / ".claude/.claude.json");
}

TEST(ClaudeAccountStore, KeychainServiceHashesThePrecomposedPath) {
    const std::string precomposed = "/Users/r\xC3\xA9mi/.claude-w";  // é
    const std::string decomposed = "/Users/re\xCC\x81mi/.claude-w";  // e + combining acute
    // Both spellings show the same letter but differ in their bytes, so hashing them as they are
    // would give two service names for one folder.
    EXPECT_EQ(ClaudeAccountStore::keychainService(precomposed), ClaudeAccountStore::keychainService(decomposed));
    EXPECT_TRUE(ClaudeAccountStore::keychainService("/x").starts_with("Claude Code-credentials-"));
    // The part that depends on the path is 8 characters long.
    EXPECT_EQ(ClaudeAccountStore::keychainService("/x").size(), std::string("Claude Code-credentials-").size() + 8);
}

// The account folder links to the default account's shared folders: a
// delete that followed them emptied the default account.
TEST(ClaudeAccountStore, DeleteSignsOutAndRemovesLinksAsLinks) {
    AccountsHome fx;
    // The fake claude prints the last argument as its output and records its own arguments
    // followed by the value of CLAUDE_CONFIG_DIR.
    fx.fakeProgram("claude", "CLAUDE_CONFIG_DIR", "Successfully logged out");
    fx.write(".claude/skills/mine/SKILL.md", "keep me\n");
    fx.write(".claude/agents/a.md", "keep me too\n");
    ASSERT_EQ(ClaudeAccountStore::add("work").kind, Kind::added);
    // Without this link the test would prove nothing about following links.
    ASSERT_TRUE(std::filesystem::is_symlink(fx / ".claude-work/skills"));
    // A link to a file of the default account, made by hand.
    std::filesystem::create_symlink(fx / ".claude/agents/a.md", fx / ".claude-work/a.md");
    test::DebugLines log;

    EXPECT_TRUE(deleteAndWait("work"));
    // symlink_status does not follow links, so even a dangling link left at this path would be
    // noticed.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(fx / ".claude-work")));
    EXPECT_EQ(fx.read(".claude/skills/mine/SKILL.md"), "keep me\n");
    EXPECT_EQ(fx.read(".claude/agents/a.md"), "keep me too\n");
    // The comparison is with the whole record, so the sign-out ran exactly once, and for the
    // account's own folder.
    EXPECT_EQ(fx.calls("claude"), "auth logout " + (fx / ".claude-work") + "\n");
    EXPECT_TRUE(log.contains("claudeAccounts: work をログアウトして削除(logout: Successfully logged out)"));
    EXPECT_TRUE(ClaudeAccountStore::extras().empty());
    // By the time the callback has run, the deletion must have given back its lock.
    EXPECT_TRUE(ClaudeAccountLocks::held().empty());
}

TEST(ClaudeAccountStore, DeleteRefusesALockedOrUnexpectedFolder) {
    AccountsHome fx;
    fx.fakeProgram("claude", "CLAUDE_CONFIG_DIR");
    ClaudeAccountStore::add("busy");
    // The key goes through lockKeyDir, so that it equals the key the deletion asks for. As long as
    // the login holds it, the deletion is refused and the account stays in the list.
    ASSERT_TRUE(ClaudeAccountLocks::tryAcquire({{.dir = accounts::lockKeyDir(fx / ".claude-busy")}}, "login:busy"));
    EXPECT_FALSE(deleteAndWait("busy"));
    EXPECT_TRUE(ClaudeAccountStore::account("busy"));
    ClaudeAccountLocks::release("login:busy");

    std::filesystem::create_directory(fx.folder() / "outside");
    ClaudeAccountStore::setExtras({{.name = "out", .dir = fx.folder() / "outside"}});
    EXPECT_FALSE(deleteAndWait("out"));
    // Unlike the locked account, one whose folder is not the folder its name stands for is dropped
    // from the list, while the folder itself is left alone.
    EXPECT_FALSE(ClaudeAccountStore::account("out"));
    EXPECT_TRUE(std::filesystem::is_directory(fx.folder() / "outside"));
    EXPECT_TRUE(ClaudeAccountLocks::held().empty());
    EXPECT_EQ(fx.calls("claude"), "");
    EXPECT_FALSE(deleteAndWait("nobody"));

    // An edited list whose name climbs out of the account folders.
    std::filesystem::create_directory(fx / ".claude-");
    fx.write("victim/keep.txt", "keep me\n");
    // Here the folder does equal ".claude-" plus the name, so comparing the two would not stop the
    // deletion. It has to be the rule for names that refuses it.
    ClaudeAccountStore::setExtras({{.name = "/../victim", .dir = fx / ".claude-/../victim"}});
    EXPECT_FALSE(deleteAndWait("/../victim"));
    EXPECT_EQ(fx.read("victim/keep.txt"), "keep me\n");
    EXPECT_EQ(fx.calls("claude"), "");
    EXPECT_TRUE(ClaudeAccountLocks::held().empty());
}

TEST(ClaudeAccountLocks, ConflictRule) {
    using Key = ClaudeAccountLocks::Key;
    // A key without a sessionId covers the whole folder; one with a sessionId covers that session
    // alone. So "login:a" is refused below, and so is a second owner for s1, while s2 in the same
    // folder is free.
    ASSERT_TRUE(ClaudeAccountLocks::tryAcquire({Key{.dir = "/d", .sessionId = "s1"}}, "switch:1"));
    EXPECT_FALSE(ClaudeAccountLocks::tryAcquire({Key{.dir = "/d"}}, "login:a"));
    EXPECT_FALSE(ClaudeAccountLocks::tryAcquire({Key{.dir = "/d", .sessionId = "s1"}}, "switch:2"));
    EXPECT_TRUE(ClaudeAccountLocks::tryAcquire({Key{.dir = "/d", .sessionId = "s2"}}, "switch:2"));
    // An owner does not conflict with its own keys, but the whole folder also takes in s2, which
    // "switch:2" holds. Asking again for s1 alone works.
    EXPECT_FALSE(ClaudeAccountLocks::tryAcquire({Key{.dir = "/d"}}, "switch:1"));
    EXPECT_TRUE(ClaudeAccountLocks::tryAcquire({Key{.dir = "/d", .sessionId = "s1"}}, "switch:1"));
    // All or nothing: the free key is not taken when another conflicts.
    EXPECT_FALSE(ClaudeAccountLocks::tryAcquire({Key{.dir = "/e"}, Key{.dir = "/d"}}, "delete:x"));
    EXPECT_TRUE(ClaudeAccountLocks::tryAcquire({Key{.dir = "/e"}}, "login:e"));
    EXPECT_TRUE(ClaudeAccountLocks::tryAcquire({}, "anyone"));
    // One release call per owner gives back what that owner holds. "anyone" needs none, because an
    // empty request succeeds without leaving an entry.
    ClaudeAccountLocks::release("switch:1");
    ClaudeAccountLocks::release("switch:2");
    ClaudeAccountLocks::release("login:e");
    EXPECT_TRUE(ClaudeAccountLocks::held().empty());
}

TEST(ClaudeAccountLogin, RunClaudeKeepsTheOutputsTailAndGivesUpOnASlowProgram) {
    AccountsHome fx;
    fx.fakeProgram("claude", "CLAUDE_CONFIG_DIR", std::string(150, 'a') + std::string(150, 'b') + "\n\n");
    // The output is 300 letters and two newlines. The newlines are cut first, and then the last
    // 200 characters are kept: 50 of a and 150 of b. Cutting in the other order would leave only
    // 48 of a.
    EXPECT_EQ(ClaudeAccountLogin::runClaude({"x"}, "/cfg", 15), std::string(50, 'a') + std::string(150, 'b'));
    // With exec the sleep takes the place of the shell, so stopping the program leaves no child
    // process running.
    fx.folder().write("bin/claude", "#!/bin/sh\nexec sleep 30\n", 0755);
    EXPECT_EQ(ClaudeAccountLogin::runClaude({"x"}, "/cfg", 0.5), std::nullopt);
}

// A relative PATH entry names a folder below whatever folder is current.
TEST(ClaudeAccountLogin, RelativePathEntriesAreNotSearched) {
    AccountsHome fx;
    fx.folder().write("rel/claude", "#!/bin/sh\n", 0755);
    fx.folder().write("rel/codex", "#!/bin/sh\n", 0755);
    const auto cwd = std::filesystem::current_path();
    // The current folder is changed so that "rel" really leads to the two programs. It applies to
    // the whole process, so the results are collected first and the old folder is restored before
    // they are checked.
    std::filesystem::current_path(fx.folder().path());
    test::ScopedEnv path("PATH", "rel:" + fx.binDir());
    const auto claude = ClaudeAccountLogin::claudeExecutable();
    const auto codex = CodexQuotaSource::executable();
    // Only now is there a claude in the absolute folder, which shows that the search goes on past
    // the relative entry to the next one.
    fx.fakeProgram("claude", "X");
    const auto absolute = ClaudeAccountLogin::claudeExecutable();
    std::filesystem::current_path(cwd);
    EXPECT_NE(claude, "rel/claude");
    EXPECT_NE(codex, "rel/codex");
    EXPECT_EQ(absolute, fx.binDir() + "/claude");
}

// Of two installs the one earlier on the user's PATH runs; the extra
// folders come after every folder of the PATH.
TEST(ClaudeAccountLogin, AgentsAreFoundInTheOrderOfTheUsersPath) {
    AccountsHome fx;
    for (const char* folder : {"mine", "system", "extra"}) fx.folder().write(std::string(folder) + "/codex", "", 0755);
    // The name matches, but mode 0644 has no execute bit, so the search must go on.
    fx.folder().write("plain/codex", "", 0644);
    const std::string mine = fx.folder() / "mine", system = fx.folder() / "system", extra = fx.folder() / "extra",
                      plain = fx.folder() / "plain", empty = fx.folder().mkdir("empty");
    struct Case {
        const char* name;
        std::string path;
        std::optional<std::string> found;
    };
    // The path in the third case also has an empty entry between its two colons, which must be
    // skipped as well. In the last case the PATH holds no codex, so the extra folder gets its
    // turn.
    const Case cases[] = {
        {"the user's folder first", mine + ":" + system, mine + "/codex"},
        {"the user's order, not a fixed one", system + ":" + mine, system + "/codex"},
        {"a file that does not run is passed over", plain + "::" + system, system + "/codex"},
        {"the extra folders last", empty, extra + "/codex"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(findAgentProgram("codex", c.path, {extra}), c.found);
    }
    EXPECT_EQ(findAgentProgram("codex", empty, {}), std::nullopt);
    // The login shell's PATH comes before the application's own.
    EXPECT_EQ(findAgentProgram("codex", LoginShellPath::childPath(system, mine), {}), system + "/codex");
}

// As the application searches: the login shell's PATH, then its own, and
// only then the install folders (~/.local/bin among them).
TEST(ClaudeAccountLogin, InstallFoldersComeAfterTheUsersPath) {
    AccountsHome fx;
    const std::string login = fx.folder().mkdir("login");
    // A login shell that answers with its own PATH.
    const std::string shell = fx.folder().write("shell", "#!/bin/sh\nprintf %s '" + login + "'\n", 0755);
    // Clearing TARNWICK_PATH_ONLY brings the login shell and the install folders back into the
    // search, and SHELL points to the script above.
    test::ScopedEnv env({{"TARNWICK_PATH_ONLY", std::nullopt}, {"TARNWICK_CODEX_BIN", std::nullopt}, {"SHELL", shell}});
    for (const char* name : {"claude", "codex"}) {
        fx.write(std::string(".local/bin/") + name, "#!/bin/sh\n");
        std::filesystem::permissions(fx / (std::string(".local/bin/") + name), std::filesystem::perms::owner_all);
        fx.fakeProgram(name, "X");
    }
    // codex now lies in all three places and claude in two. That way codex shows that the login
    // shell's PATH comes first, and claude that the application's PATH comes before ~/.local/bin.
    fx.folder().write("login/codex", "#!/bin/sh\n", 0755);
    EXPECT_EQ(LoginShellPath::loginPath(), login);
    EXPECT_EQ(CodexQuotaSource::executable(), login + "/codex");
    EXPECT_EQ(ClaudeAccountLogin::claudeExecutable(), fx.binDir() + "/claude");
}

// The fixture searches PATH alone: an agent in an install folder or on the
// login shell's PATH is not found, so the machine's own agents stay out.
TEST(ClaudeAccountLogin, WithPathOnlyTheAgentsComeFromPathAlone) {
    AccountsHome fx;
    fx.write(".local/bin/claude", "#!/bin/sh\n");
    fx.write(".npm-global/bin/codex", "#!/bin/sh\n");
    std::filesystem::permissions(fx / ".local/bin/claude", std::filesystem::perms::owner_all);
    std::filesystem::permissions(fx / ".npm-global/bin/codex", std::filesystem::perms::owner_all);
    // Both programs exist and can be run, but neither folder is on PATH, so nothing may be found
    // until the fakes are added below.
    EXPECT_EQ(ClaudeAccountLogin::claudeExecutable(), std::nullopt);
    EXPECT_EQ(CodexQuotaSource::executable(), std::nullopt);
    EXPECT_EQ(LoginShellPath::loginPath(), std::nullopt);
    EXPECT_EQ(LoginShellPath::childPath(), fx.binDir());
    fx.fakeProgram("claude", "X");
    fx.fakeProgram("codex", "X");
    EXPECT_EQ(ClaudeAccountLogin::claudeExecutable(), fx.binDir() + "/claude");
    EXPECT_EQ(CodexQuotaSource::executable(), fx.binDir() + "/codex");
}

}  // namespace
}  // namespace tarnwick
