// Command completion over a temporary folder tree and repository.
#include <sys/stat.h>
#include <utime.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "Support/ScopedEnv.h"
#include "Support/TempFolder.h"
#include "Tarnwick/Core/Completion/Completions.h"
#include "Tarnwick/Core/Strings/L10n.h"

using namespace tarnwick;
namespace fs = std::filesystem;

namespace {

struct Tree {
    tarnwick::test::TempFolder root;
    Tree() { Completions::resetBranchCacheForTesting(); }
    void file(const std::string& rel, const std::string& text = "") const { root.write(rel, text); }
    void folder(const std::string& rel, long mtime = 0) const {
        const std::string path = root.mkdir(rel);
        if (mtime) {
            struct utimbuf times {mtime, mtime};
            ::utime(path.c_str(), &times);
        }
    }
    std::string cwd() const { return root.path(); }
};

std::vector<std::string> displays(const std::vector<Completions::Candidate>& cs) {
    std::vector<std::string> out;
    for (const auto& c : cs) out.push_back(c.display);
    return out;
}

}  // namespace

TEST(Completions, RecentSubfoldersAndPaths) {
    Tree t;
    t.folder("old", 1000);
    t.folder("new", 2000);
    t.folder(".hidden", 3000);
    t.folder("with space", 4000);
    t.file("notes.txt");
    t.file("note");
    t.file(".env");
    t.file("it's");

    auto cd = Completions::candidates("cd ", t.cwd());
    EXPECT_EQ(displays(cd), (std::vector<std::string>{"new/", "old/"}));
    EXPECT_EQ(cd[0].completedLine, "cd new/");
    EXPECT_EQ(cd[0].matched, "");
    EXPECT_TRUE(Completions::candidates("ls ", t.cwd()).empty());

    struct Case {
        std::string_view name, line;
        std::vector<std::string> expected;
    } cases[] = {
        {"files and folders by length", "vim no", {"note", "notes.txt"}},
        {"exact name not offered", "vim note", {"notes.txt"}},
        {"hidden only for a dot", "cat .", {".env", ".hidden/"}},
        {"folders only for cd", "cd n", {"new/"}},
        {"option", "ls -l", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(displays(Completions::candidates(c.line, t.cwd())), c.expected);
    }
    auto vim = Completions::candidates("vim no", t.cwd());
    EXPECT_EQ(vim[1].completedLine, "vim notes.txt");
    EXPECT_EQ(vim[1].detail, "File");
    auto root = Completions::candidates("cd /", t.cwd());
    for (const auto& c : root) EXPECT_EQ(c.display.back(), '/');
    EXPECT_FALSE(root.empty());
}

TEST(Completions, CommandsGitMakeScriptsAndHosts) {
    Tree t;
    Completions::setPathCommandsForTesting(std::vector<std::string>{"make", "mak", "makeinfo", "sudo", "s"});
    t.file("Makefile", "build: deps\n\tcc x\n.PHONY: build\nbuild-all:\nX = y:\n$(OUT): z\ntest:\n");
    t.file("package.json", R"({"scripts": {"test": "x", "build": "y", "bundle": "z"}})");
    struct Case {
        std::string_view name, line;
        std::vector<std::string> expected;
    } cases[] = {
        {"one character command", "m", {}},
        {"command names shortest first", "ma", {"mak", "make", "makeinfo"}},
        {"sudo alone is a command", "sud", {"sudo"}},
        {"git subcommands shortest first", "git ch", {"checkout", "cherry-pick"}},
        {"sudo make targets", "sudo make bu", {"build", "build-all"}},
        {"yarn scripts", "yarn b", {"build", "bundle"}},
        {"npm run scripts", "npm run b", {"build", "bundle"}},
        {"npm without run falls back to paths", "npm pa", {"package.json"}},
        {"yarn run falls back to paths", "yarn run Ma", {"Makefile"}},
        {"ssh with empty word", "ssh ", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(displays(Completions::candidates(c.line, t.cwd())), c.expected);
    }
    Completions::setPathCommandsForTesting(std::nullopt);

    t.file("ssh_config", "Host alpha beta\n  HostName x\nhost gamma *.corp\nHostKeyAlgorithms y\n# Host nope\nHost al?\n");
    EXPECT_EQ(Completions::sshHostsIn(t.root / "ssh_config"), (std::vector<std::string>{"alpha", "beta", "gamma"}));
}

TEST(Completions, BranchesFromLinkedWorktreesAndBoundedRefs) {
    Tree t;
    const std::string repo = t.root / "repo";
    const std::string setup = "git init -q -b main " + repo + " && cd " + repo +
                              " && git -c user.email=a@b -c user.name=a commit -q --allow-empty -m x"
                              " && git branch feature/one && git branch master2 && git worktree add -q ../wt -b wtb";
    ASSERT_EQ(std::system(setup.c_str()), 0);
    EXPECT_EQ(Completions::gitBranches(t.root / "wt"),
              (std::vector<std::string>{"feature/one", "main", "master2", "wtb"}));
    auto out = Completions::candidates("git checkout ma", t.root / "wt");
    EXPECT_EQ(displays(out), (std::vector<std::string>{"main", "master2"}));
    // No branch matches: the path candidates instead.
    t.file("wt/zeta.txt");
    EXPECT_EQ(displays(Completions::candidates("git checkout ze", t.root / "wt")),
              (std::vector<std::string>{"zeta.txt"}));
    // A link loop inside refs/heads is not followed.
    fs::create_directory_symlink(".", t.root / "repo/.git/refs/heads/loop");
    Completions::resetBranchCacheForTesting();
    EXPECT_EQ(Completions::gitBranches(repo).size(), 4u);
    Completions::resetBranchCacheForTesting();
    EXPECT_TRUE(Completions::gitBranches(std::string("/")).empty());
}

TEST(Completions, PrefersContext) {
    struct Case {
        std::string_view line;
        bool expected;
    } cases[] = {{"cd", false}, {"cd x", true}, {"sudo vim x", true}, {"git status", false}, {"sudo ", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(Completions::prefersContext(c.line), c.expected);
    }
}

TEST(Completions, DetailsFollowTheInterfaceLanguage) {
    Tree t;
    t.folder("src");
    t.file("src.txt");
    t.file("Makefile", "build:\n");
    t.file("package.json", R"({"scripts": {"build": "x"}})");
    t.file(".git/refs/heads/main");
    t.file(".ssh/config", "Host buildbox\n");
    tarnwick::test::ScopedEnv home("HOME", t.cwd());
    Completions::setPathCommandsForTesting(std::vector<std::string>{"gitk"});
    struct Case {
        std::string_view line, english, japanese;
    } cases[] = {
        {"cd sr", "directory", "ディレクトリ"},  {"vim src.", "File", "ファイル"},
        {"git", "command", "コマンド"},          {"git sta", "subcommand", "サブコマンド"},
        {"git switch ma", "branch", "ブランチ"}, {"ssh bu", "host", "ホスト"},
        {"make bu", "target", "ターゲット"},     {"npm run bu", "script", "スクリプト"},
    };
    for (const auto& [language, japanese] : {std::pair{"en", false}, std::pair{"ja", true}}) {
        L10n::shared().apply(std::string(language), false);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(language) + " " + std::string(c.line));
            const auto out = Completions::candidates(c.line, t.cwd());
            ASSERT_FALSE(out.empty());
            EXPECT_EQ(out[0].detail, japanese ? c.japanese : c.english);
        }
    }
    L10n::shared().apply(std::string("en"), false);
    Completions::setPathCommandsForTesting(std::nullopt);
}
