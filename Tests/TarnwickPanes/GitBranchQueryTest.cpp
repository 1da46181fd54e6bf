/*
 * Runs the branch query against real repositories built by shell commands in temporary folders,
 * then checks the git arguments and the queue on their own. The queue tests replace the query with
 * a callback that stores its finish function, so each test decides when a query ends, and no git
 * process or event loop is involved.
 */
#include "Tarnwick/Core/Panes/GitBranchQuery.h"

#include <sys/stat.h>

#include <cstdlib>

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tarnwick::panes {
namespace {

// Returns void because ASSERT_EQ needs it. A failed script ends this helper but not the calling
// test, which goes on to its own checks.
void sh(const std::string& dir, const std::string& script) {
    // The parentheses make the redirection cover the whole script and not just its last command.
    const std::string cmd = "cd '" + dir + "' && (" + script + ") >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << script;
}

// Gives each commit an identity of its own, so the tests do not depend on the git configuration of
// the machine.
constexpr const char* gitc = "git -c user.name=t -c user.email=t@example.com";

bool exists(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0;
}

TEST(GitBranchQueryTest, BranchDirtyAheadAndBehind) {
    QTemporaryDir temp;
    const std::string repo = temp.path().toStdString();
    // The feature branch tracks main and has one commit more, hence ahead 1 and behind 0. The last
    // echo changes a tracked file without committing it, which makes the tree dirty.
    sh(repo, std::string("git init -q -b main . && echo a > a && git add a && ") + gitc + " commit -qm one && " +
                 "git checkout -q -b feature && git branch -q -u main && echo b > b && git add b && " + gitc +
                 " commit -qm two && echo changed > a");
    // A repository's own config could run a command from git status.
    sh(repo, "git config core.fsmonitor 'touch " + repo + "/RAN'");

    const BranchResult r = queryGitBranch(repo);
    EXPECT_EQ(r.state.branch, "feature");
    EXPECT_TRUE(r.state.dirty);
    EXPECT_EQ(r.state.ahead, 1);
    EXPECT_EQ(r.state.behind, 0);
    EXPECT_EQ(r.root, repo);
    EXPECT_FALSE(exists(repo + "/RAN"));
    EXPECT_EQ(branchText(r.state), "feature* ↑1");
}

TEST(GitBranchQueryTest, NoBranchOutsideARepositoryOrOnADetachedHead) {
    QTemporaryDir plain;
    QTemporaryDir detached;
    const std::string d = detached.path().toStdString();
    sh(d, std::string("git init -q -b main . && echo a > a && git add a && ") + gitc +
              " commit -qm one && git checkout -q --detach");
    QTemporaryDir noUpstream;
    const std::string n = noUpstream.path().toStdString();
    sh(n, std::string("git init -q -b main . && echo a > a && git add a && ") + gitc + " commit -qm one");
    struct Case {
        const char* name;
        std::string dir;
        std::optional<std::string> branch;
    };
    // A query that finds no branch yields an empty state, not an error. The last row does have a
    // branch, but without an upstream there is nothing to count against, so both counts stay 0.
    const Case cases[] = {
        {"not a repository", plain.path().toStdString(), std::nullopt},
        {"detached head", d, std::nullopt},
        {"a folder that does not exist", "/nonexistent/x", std::nullopt},
        {"no upstream: no counts", n, "main"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const BranchResult r = queryGitBranch(c.dir);
        EXPECT_EQ(r.state.branch, c.branch);
        EXPECT_FALSE(r.state.dirty);
        EXPECT_EQ(r.state.ahead, 0);
        EXPECT_EQ(r.state.behind, 0);
    }
}

TEST(GitBranchQueryTest, GitRunsWithFsmonitorOff) {
    // The order matters: git takes -c and -C as its own options only before the subcommand.
    const auto args = gitArguments("/r", {"status"});
    const std::vector<std::string> expected = {"-c",    "core.fsmonitor=false",
                                               "-c",    "core.hooksPath=/dev/null",
                                               "-c",    "credential.helper=",
                                               "-c",    "log.showSignature=false",
                                               "-C",    "/r",
                                               "status"};
    EXPECT_EQ(args, expected);
}

// One query at a time per pane; only the newest folder waits.
TEST(GitBranchQueryTest, QueueRunsOneQueryAndKeepsTheNewestWaiting) {
    std::vector<std::string> started;
    std::vector<BranchQueue::Finish> finishes;
    std::vector<std::string> done;
    BranchQueue queue([&](const std::string& cwd, const BranchResult&) { done.push_back(cwd); },
                      [&](const std::string& cwd, BranchQueue::Finish finish) {
                          started.push_back(cwd);
                          finishes.push_back(std::move(finish));
                      });
    // The request for /a starts at once. Those for /b, /c and /d arrive while it runs, and each
    // replaces the one waiting, so /b and /c are never started.
    for (const char* dir : {"/a", "/b", "/c", "/d"}) queue.request(dir);
    EXPECT_EQ(started, std::vector<std::string>{"/a"});
    EXPECT_EQ(queue.waiting(), "/d");

    // Finishing /a reports its result and starts /d within the same call, which empties the
    // waiting place.
    finishes.back()({});
    EXPECT_EQ(done, std::vector<std::string>{"/a"});
    EXPECT_EQ(started, (std::vector<std::string>{"/a", "/d"}));
    EXPECT_FALSE(queue.waiting());

    finishes.back()({});
    EXPECT_EQ(done, (std::vector<std::string>{"/a", "/d"}));
    EXPECT_FALSE(queue.running());
}

TEST(GitBranchQueryTest, AResultAfterTheQueueIsGoneIsDropped) {
    // Declared outside the block so that it outlives the queue, as a query still running would.
    BranchQueue::Finish finish;
    bool called = false;
    {
        BranchQueue queue([&](const std::string&, const BranchResult&) { called = true; },
                          [&](const std::string&, BranchQueue::Finish f) { finish = std::move(f); });
        queue.request("/a");
    }
    // The queue is destroyed by now, so this call must neither reach into it nor pass the result
    // on.
    finish({});
    EXPECT_FALSE(called);
}

}  // namespace
}  // namespace tarnwick::panes
