// An agent's turn in a real pane over a real pty leaves a checkpoint of the
// repository it works in: a stand-in "claude" that shows Claude Code's busy
// title, in a fixture repository with an edited file.
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <QTemporaryDir>
#include <QTest>

#include "Ansiloom/View/TerminalView.h"
#include "ShownPane.h"
#include "Tarnwick/Core/GitTree/GitCheckpointStore.h"
#include "Tarnwick/UI/Panes/Pane.h"
#include "Tarnwick/UI/Panes/Terminal/TerminalPaneBody.h"
#include "Tarnwick/UI/Terminal/SuggestingTerminalView.h"
#include "Tarnwick/UI/Window/TerminalWindowController.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

constexpr int waitMs = 15000;

void writeFile(const std::string& path, const std::string& text, mode_t mode = 0644) {
    std::ofstream(path) << text;
    ::chmod(path.c_str(), mode);
}

int git(const std::string& repo, const std::string& args) {
    return std::system(("git -C '" + repo + "' -c user.name=t -c user.email=t@t " + args + " >/dev/null 2>&1").c_str());
}

TEST(PaneTurnCheckpoint, AnAgentTurnInARepositoryRecordsOne) {
    QTemporaryDir dir;
    const std::string base = std::filesystem::canonical(dir.path().toStdString()).string();
    const std::string repo = base + "/repo";
    std::filesystem::create_directories(repo);
    ASSERT_EQ(git(repo, "init -q"), 0);
    writeFile(repo + "/notes.txt", "first\n");
    ASSERT_EQ(git(repo, "add notes.txt"), 0);
    ASSERT_EQ(git(repo, "commit -q -m start"), 0);
    writeFile(repo + "/notes.txt", "edited before the turn\n");

    // Named claude, it is detected as Claude Code; the Braille spinner in its
    // title is Claude Code's busy mark, so the turn starts at once.
    const std::string claude = base + "/claude";
    writeFile(claude, "#!/bin/sh\nprintf '\\033]0;\\342\\240\\202 Working\\007'\nsleep 60\n", 0755);

    test::ShownPane shown(repo);
    ASSERT_TRUE(shown.ready(repo));
    auto& pane = shown.pane;

    GitCheckpointStore& store = GitCheckpointStore::shared();
    ASSERT_TRUE(store.checkpoints(repo).empty());
    static_cast<ansiloom::view::TerminalView&>(*TerminalPaneBody::viewOf(*pane)).send(claude + "\r");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !store.checkpoints(repo).empty(); }, waitMs));
    const auto checkpoints = store.checkpoints(repo);
    ASSERT_EQ(checkpoints.size(), 1u);
    EXPECT_EQ(checkpoints[0].repoRoot, repo);
    EXPECT_EQ(checkpoints[0].label.rfind("Before turn #1 · ", 0), 0u) << checkpoints[0].label;
    EXPECT_EQ(git(repo, "cat-file -e " + checkpoints[0].id), 0) << "a commit object the user can restore";
}

}  // namespace
}  // namespace tarnwick
