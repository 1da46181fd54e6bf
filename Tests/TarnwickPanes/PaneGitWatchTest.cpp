// A branch switch, commit or checkout made outside a pane reaches its header
// through the shared git watcher, in a fixture repository.
#include <algorithm>
#include <cstdlib>

#include <QTest>

#include <gtest/gtest.h>

#include "Support/TempFolder.h"
#include "Tarnwick/Core/Watch/GitBranchWatcher.h"
#include "Tarnwick/UI/Panes/Pane.h"
#include "Tarnwick/UI/Splits/Session.h"
#include "Tarnwick/UI/Window/TerminalWindowController.h"

namespace tarnwick {
namespace {

using Session = TerminalWindowController::Session;

// Generous: git and the watcher's debounce on a loaded machine.
constexpr int gitWaitMs = 15000;

// Passing the identity and the default branch on the command line frees the test from the user's
// git settings: the commit needs a name, and the test waits for a branch called main. Returns 0 on
// success.
int git(const test::TempFolder& repo, const std::string& args) {
    const std::string command = "git -C '" + repo.path() +
                                "' -c user.name=t -c user.email=t@example.invalid -c init.defaultBranch=main " + args +
                                " >/dev/null 2>&1";
    return std::system(command.c_str());
}

TEST(PaneGitWatch, ChangesOutsideThePaneReachItsHeader) {
    test::TempFolder repo;
    ASSERT_EQ(git(repo, "init -q"), 0);
    ASSERT_EQ(git(repo, "commit -q --allow-empty -m first"), 0);

    auto session = std::make_shared<Session>(nullptr, std::nullopt, false);
    auto pane = Pane::make(session.get(), Pane::Content::terminal);
    session->adopt(pane);
    pane->updateCwd(repo.path());
    // Before the first branch arrives this gives an empty string, so it can be polled from the
    // start.
    const auto branch = [&] { return pane->branchState().branch.value_or(""); };
    // Seeing main first proves that the folder was picked up. From here on the pane is told
    // nothing, so later changes can only arrive through the watcher.
    ASSERT_TRUE(QTest::qWaitFor([&] { return branch() == "main"; }, gitWaitMs));
    const auto watched = GitBranchWatcher::shared().watchedPaths();
    EXPECT_NE(std::find(watched.begin(), watched.end(), repo / ".git"), watched.end());

    ASSERT_EQ(git(repo, "checkout -q -b other"), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return branch() == "other"; }, gitWaitMs)) << "a checkout from outside";
    repo.write("new.txt", "x\n");
    // Staging changes the index inside .git, the path found among the watched ones above.
    ASSERT_EQ(git(repo, "add new.txt"), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return pane->branchState().dirty; }, gitWaitMs))
        << "a staged file marks it dirty";

    pane->shutdown();
}

}  // namespace
}  // namespace tarnwick
