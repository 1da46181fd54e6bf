#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include "Support/TempFolder.h"
#include "Tarnwick/Core/Suggest/CommandIndex.h"

namespace tarnwick {
namespace {

using namespace std::chrono_literals;

TEST(CommandIndex, ScanListsEachVisibleNameOnce) {
    test::TempFolder root;
    root.write("a/gti", "", 0755);
    root.write("a/.hidden", "", 0755);
    root.write("a/notexec", "", 0644);  // every visible name counts
    root.write("b/gti", "", 0755);
    root.write("b/zz", "", 0755);
    const std::string path = root / "a" + ":" + root / "b" + "::" + root / "a" + ":" + root / "missing";
    const auto index = CommandIndex::scanFolders(path);
    auto names = [&](std::size_t length) {
        auto it = index.find(length);
        std::vector<std::string> out = it == index.end() ? std::vector<std::string>{} : it->second;
        std::erase_if(out,
                      [](const std::string& n) { return n != "gti" && n != "zz" && n != "notexec" && n[0] != '.'; });
        std::sort(out.begin(), out.end());
        return out;
    };
    EXPECT_EQ(names(3), std::vector<std::string>{"gti"});
    EXPECT_EQ(names(2), std::vector<std::string>{"zz"});
    EXPECT_EQ(names(7), std::vector<std::string>{"notexec"});
    for (const auto& [length, list] : index)
        for (const auto& name : list) EXPECT_NE(name.front(), '.') << name;
}

TEST(CommandIndex, StaleIndexIsServedWhileOneRefreshRuns) {
    auto now = std::chrono::steady_clock::time_point{} + 1000s;
    int scans = 0;
    CommandIndex::setForTesting([&] { return now; },
                                [&] {
                                    ++scans;
                                    return CommandIndex::ByLength{{3, {scans == 1 ? "old" : "new"}}};
                                });
    EXPECT_EQ(CommandIndex::pathCommandsByLength().at(3), std::vector<std::string>{"old"});
    EXPECT_EQ(scans, 1);  // the first use scans at once

    now += 600s;
    CommandIndex::pathCommandsByLength();
    EXPECT_FALSE(CommandIndex::isRefreshing());

    now += 1s;
    EXPECT_EQ(CommandIndex::pathCommandsByLength().at(3), std::vector<std::string>{"old"});
    EXPECT_TRUE(CommandIndex::isRefreshing());
    CommandIndex::pathCommandsByLength();  // starts no second refresh

    QElapsedTimer waited;
    waited.start();
    while (CommandIndex::isRefreshing() && waited.elapsed() < 5000) QCoreApplication::processEvents();
    EXPECT_FALSE(CommandIndex::isRefreshing());
    EXPECT_EQ(scans, 2);
    EXPECT_EQ(CommandIndex::pathCommandsByLength().at(3), std::vector<std::string>{"new"});
    CommandIndex::setForTesting({}, {});
}

TEST(CommandIndex, EditDistances) {
    struct Case {
        std::string_view a, b;
        int bounded;  // limit 2
        int plain;
    };
    const Case cases[] = {
        {"gti", "git", 1, 2},   {"sl", "ls", 1, 2},      {"biuld", "build", 1, 2},
        {"tset", "test", 1, 2}, {"abc", "abcdef", 3, 3}, {"", "ab", 2, 2},
        {"git", "git", 0, 0},   {"café", "cafe", 1, 1},  {"kitten", "sitting", 3, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + std::string(c.b));
        EXPECT_EQ(CommandIndex::editDistance(c.a, c.b, 2), c.bounded);
        EXPECT_EQ(CommandIndex::editDistance(c.a, c.b), c.plain);
    }
}

TEST(CommandIndex, ReadsNamesFromOutput) {
    using Opt = std::optional<std::string>;
    EXPECT_EQ(CommandIndex::notFoundName("zsh: command not found: gti"), Opt("gti"));
    EXPECT_EQ(CommandIndex::notFoundName("bash: gti: command not found"), Opt("gti"));
    EXPECT_EQ(CommandIndex::notFoundName("command not found"), std::nullopt);

    EXPECT_EQ(
        CommandIndex::attestedWord("git: 'stauts' is not a git command.\n\nThe most similar command is\n\tstatus"),
        Opt("status"));
    EXPECT_EQ(CommandIndex::attestedWord("The most similar commands are\n\tstash\n\tstatus"), std::nullopt);
    EXPECT_EQ(CommandIndex::attestedWord("error: did you mean `build`?"), Opt("build"));
    EXPECT_EQ(CommandIndex::attestedWord("Did you mean “install”?"), Opt("install"));
    EXPECT_EQ(CommandIndex::attestedWord("Did you mean run?"), Opt("run"));
    EXPECT_EQ(CommandIndex::attestedWord("unknown flag"), std::nullopt);
}

TEST(CommandIndex, SingleTokenSwap) {
    struct Case {
        std::string_view line, word;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"git stauts", "status", "git status"},   {"git checkout mian", "main", "git checkout main"},
        {"git  stauts", "status", "git  status"},  // runs of spaces survive
        {"cp stat stap", "stab", std::nullopt},    // two near tokens
        {"ls -stauts", "status", std::nullopt},    // options are never swapped
        {"git status", "status", std::nullopt},    // already there
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(CommandIndex::singleTokenSwap(c.line, c.word), c.expected);
    }
}

TEST(CommandIndex, IsHeadOnlyEdit) {
    EXPECT_TRUE(CommandIndex::isHeadOnlyEdit("git status", "gti status"));
    EXPECT_FALSE(CommandIndex::isHeadOnlyEdit("git stash", "git status"));
    EXPECT_TRUE(CommandIndex::isHeadOnlyEdit("ls", "sl"));
    EXPECT_FALSE(CommandIndex::isHeadOnlyEdit("sl", "ls -la"));
    EXPECT_TRUE(CommandIndex::isHeadOnlyEdit("  git  a  b", "gti  a  b "));
}

}  // namespace
}  // namespace tarnwick
