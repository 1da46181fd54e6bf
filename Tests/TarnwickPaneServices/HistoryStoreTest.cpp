// The command history: recording, the denied list, suggestions and the
// importers of other shells' histories, over a temporary HOME.
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "Support/TempFolder.h"
#include "Tarnwick/Core/History/HistoryStore.h"
#include "Tarnwick/Core/PaneFormats/ShellHistoryImport.h"

using namespace tarnwick;
namespace fs = std::filesystem;

namespace {

// Stands in for a user's home folder, with the store's own files under app/ and the other shells'
// histories at their usual places.
struct Home {
    test::TempFolder root;
    Home() { root.mkdir("app"); }
    void write(const std::string& rel, const std::string& text) const { root.write(rel, text); }
    std::string read(const std::string& rel) const { return root.read(rel); }
    // No secret filter is set here. The test that needs one adds it to the returned copy before
    // building the store.
    HistoryStore::Config config() const { return {root / "app", root.path(), std::nullopt, {}}; }
};

// Writes a small Atuin database with the three columns given in the table below. A failed ASSERT
// in here returns from this helper, not from the calling test, which then goes on.
void makeAtuin(const fs::path& path, const std::vector<std::tuple<std::string, int, bool>>& rows) {
    fs::create_directories(path.parent_path());
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE history (command TEXT, timestamp INTEGER, deleted_at INTEGER)", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    for (const auto& [command, ts, deleted] : rows) {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO history VALUES (?, ?, ?)", -1, &st, nullptr);
        // SQLITE_TRANSIENT makes SQLite take its own copy of the text, so the binding does not
        // depend on how long the string lives.
        sqlite3_bind_text(st, 1, command.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(st, 2, ts);
        // A live row has NULL in deleted_at; any value there marks it as deleted.
        if (deleted) sqlite3_bind_int(st, 3, 1);
        else sqlite3_bind_null(st, 3);
        sqlite3_step(st);
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
}

}  // namespace

TEST(ShellHistoryImport, ZshForms) {
    Home home;
    // Extended lines, a command continued over two lines (dropped whole), and
    // a metafied byte (0x83 then 0xA9 ^ 0x20 stands for 0xA9: "é" is C3 A9).
    home.write(".zsh_history",
               ": 1700000000:0;git status\n"
               "echo one \\\n"
               "two\n"
               "plain\n"
               "caf\xC3\x83\x89\n"
               ": 1700000001:3;ls -la\n");
    // The importer returns lines in file order, oldest first. Extended lines lose their ":
    // time:duration;" prefix, and plain lines are accepted beside them in the same file.
    EXPECT_EQ(readZshHistory(home.root / ".zsh_history"),
              (std::vector<std::string>{"git status", "plain", "caf\xC3\xA9", "ls -la"}));
}

TEST(ShellHistoryImport, FishAndTail) {
    Home home;
    // In the file itself the first command reads a\\b, which decodes to a\b. The second holds the
    // escape \n, which decodes to a line break, and such a command is dropped, as is the empty
    // one.
    home.write("fish", "- cmd: echo a\\\\b\n  when: 1\n- cmd: printf 'x\\ny'\n- cmd: \n- cmd: ls\n");
    EXPECT_EQ(readFishHistory(home.root / "fish"), (std::vector<std::string>{"echo a\\b", "ls"}));
    // A history larger than the bound is read from its end, starting at a
    // whole line.
    home.write("bash", "first line\nsecond\nthird\n");
    // The file has 24 bytes, so the last 12 are "econd\nthird\n". The cut falls inside "second",
    // and that partial line is thrown away.
    EXPECT_EQ(readBashHistory(home.root / "bash", 12), (std::vector<std::string>{"third"}));
    EXPECT_TRUE(readBashHistory(home.root / "missing").empty());
}

// The ranks are own file, zsh, fish, Atuin, bash, with the newest line first within each. "own
// new" is also the newest Atuin row, but it appears once, at the better rank. "bad cmd" is in the
// zsh history and is held back by the denied list.
TEST(HistoryStore, LoadsSourcesInRankOrderWithoutDeniedOrSecretLines) {
    Home home;
    home.write("app/history.txt", "own old\nown new\n");
    home.write("app/denied.txt", "bad cmd\n");
    home.write(".zsh_history", "zsh old\nbad cmd\nzsh new\n");
    home.write(".local/share/fish/fish_history", "- cmd: fish one\n");
    makeAtuin(home.root / ".local/share/atuin/history.db",
              {{"atuin old", 1, false}, {"atuin new", 2, false}, {"atuin gone", 3, true}, {"own new", 4, false}});
    home.write(".bash_history", "bash one\nexport TOKEN=s3cret\n");
    auto config = home.config();
    // Has to be set before the store is built, because the constructor already loads and filters
    // the histories.
    config.isSecret = [](std::string_view line) { return line.find("TOKEN=") != std::string_view::npos; };
    HistoryStore store(config);
    EXPECT_EQ(store.commands(), (std::vector<std::string>{"own new", "own old", "zsh new", "zsh old", "fish one",
                                                          "atuin new", "atuin old", "bash one"}));
    // A typed secret line is refused as well and never reaches the file.
    store.record("export TOKEN=typed");
    EXPECT_FALSE(store.contains("export TOKEN=typed"));
    EXPECT_EQ(home.root.read("app/history.txt").find("TOKEN="), std::string::npos);
}

TEST(HistoryStore, RecordingKeepsOneCopyAtTheFrontAndAppendsToTheFile) {
    Home home;
    HistoryStore store(home.config());
    // A line that begins with a space is not recorded at all, in memory or in the file.
    store.record("  leading space");
    store.record("make test \t");
    store.record("ls");
    // Repeating a command moves it to the front of the list, but the file just gets another line.
    // That is why commands() has two entries and the file three.
    store.record("make test");
    EXPECT_EQ(store.commands(), (std::vector<std::string>{"make test", "ls"}));
    EXPECT_EQ(home.read("app/history.txt"), "make test\nls\nmake test\n");
    struct stat st {};
    ASSERT_EQ(::stat((home.root / "app/history.txt").c_str(), &st), 0);
    // The store created this file itself, and it must be readable and writable by its owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // "make test" was recorded twice, yet the first number is 1 and not 2.
    EXPECT_EQ(store.commandNameStats().at("make"), (HistoryStore::CommandNameStat{1, 0}));
}

TEST(HistoryStore, CommandNotFoundIsForgottenUntilItSucceeds) {
    // By shell convention 127 means the command was not found and 126 that it was found but could
    // not be run. Both are treated alike.
    for (int status : {127, 126}) {
        SCOPED_TRACE(status);
        Home home;
        home.write(".zsh_history", "gti status\nls\n");
        {
            HistoryStore store(home.config());
            store.record("cd /x");
            store.record("gti status");
            // This undoes the recording everywhere: the command leaves the list, its line leaves
            // history.txt, it is written to denied.txt, and it stops being a successor of "cd /x".
            store.noteExit("gti status", status);
            EXPECT_FALSE(store.contains("gti status"));
            EXPECT_EQ(home.read("app/history.txt"), "cd /x\n");
            EXPECT_EQ(home.read("app/denied.txt"), "gti status\n");
            // The entry for "cd /x" remains, with no successors in it, so the pointer is not null.
            ASSERT_NE(store.transitions("cd /x"), nullptr);
            EXPECT_TRUE(store.transitions("cd /x")->empty());
        }
        // A second store on the same folder starts from the files, as after a restart. The denied
        // list has to hold back the line that the zsh history would bring in again.
        HistoryStore again(home.config());
        EXPECT_FALSE(again.contains("gti status"));  // the zsh history still holds it
        // A successful run lifts the denial, and denied.txt no longer lists the command.
        again.noteExit("gti status", 0);
        EXPECT_EQ(home.read("app/denied.txt"), "");
    }
}

TEST(HistoryStore, Suggestions) {
    Home home;
    HistoryStore store(home.config());
    // The second argument is the folder the command ran in. The command from /B is the newer of
    // the two, so "a" can win in the first row below through its folder alone.
    store.record("git push origin a", std::string("/A"));
    store.record("git push origin b", std::string("/B"));
    struct Case {
        std::string_view name, prefix;
        std::optional<std::string> cwd, expected;
    } cases[] = {
        {"folder match wins", "git p", "/A", "git push origin a"},
        {"newest otherwise", "git p", "/C", "git push origin b"},
        {"one character", "g", std::nullopt, std::nullopt},
        {"leading space", " git", std::nullopt, std::nullopt},
        {"never itself", "git push origin b", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(store.suggest(c.prefix, c.cwd), c.expected);
    }
    // With "b" failed, the older "a" is suggested instead. Status 130 is 128 plus signal 2, an
    // interrupt, and does not count as a failure. Once "a" fails too, neither is preferred and the
    // newest is suggested again.
    store.noteExit("git push origin b", 1);
    EXPECT_EQ(store.suggest("git p"), "git push origin a");
    store.noteExit("git push origin a", 130);  // interrupted: no change
    EXPECT_EQ(store.suggest("git p"), "git push origin a");
    store.noteExit("git push origin a", 2);
    EXPECT_EQ(store.suggest("git p"), "git push origin b");  // both failed: the first
}

TEST(HistoryStore, NextCommand) {
    Home home;
    HistoryStore store(home.config());
    // Recording these two in a row makes "ls" the known successor of "mkdir".
    store.record("mkdir");
    store.record("ls");
    struct Case {
        std::string_view name, after;
        std::optional<std::string> expected;
    } cases[] = {
        {"mkdir", "mkdir -p src/app", "cd src/app"},
        {"clone", "git clone -q https://host/org/repo.git", "cd repo"},
        {"mkdir alone uses transitions", "mkdir", "ls"},
        {"nothing known", "true", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(store.suggestNext(c.after), c.expected);
    }
}

// Own lines and bash lines together exceed the cap, so something must go, and it is the oldest of
// the bash lines, the source with the lowest rank.
TEST(HistoryStore, CapKeepsOwnLinesAndCutsBashFirst) {
    Home home;
    std::string own, bash;
    for (int i = 0; i < 100; ++i) own += "own " + std::to_string(i) + "\n";
    for (int i = 0; i < 25000; ++i) bash += "bash " + std::to_string(i) + "\n";
    home.write("app/history.txt", own);
    home.write(".bash_history", bash);
    HistoryStore store(home.config());
    ASSERT_EQ(store.commands().size(), HistoryStore::maxCommands);
    EXPECT_EQ(store.commands().front(), "own 99");
    // The 100 own lines take indexes 0 to 99, so index 100 is the newest bash line.
    EXPECT_EQ(store.commands()[100], "bash 24999");
    EXPECT_FALSE(store.contains("bash 0"));
}

TEST(HistoryStore, OversizedOwnHistoryIsRewrittenKeepingTheNewest) {
    Home home;
    std::string own;
    int lines = 0;
    // Stops at the first size above the threshold, which is what makes the store rewrite the file
    // when it loads it.
    while (own.size() <= static_cast<std::size_t>(HistoryStore::ownHistoryRewriteBytes))
        own += "command number " + std::to_string(lines++) + "\n";
    home.write("app/history.txt", own);
    HistoryStore store(home.config());
    const auto size = fs::file_size(home.root / "app/history.txt");
    EXPECT_LE(size, static_cast<std::uintmax_t>(HistoryStore::ownHistoryKeepBytes));
    // lines was raised after each use, so the last command written carries lines - 1. It must
    // survive, since the cut is made at the old end of the file.
    EXPECT_EQ(store.commands().front(), "command number " + std::to_string(lines - 1));
}
