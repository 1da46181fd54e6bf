/*
 * Checks when GitCheckpointStore records a checkpoint of a working tree, what the record holds and
 * which entries stay. The tests edit a scratch repository through a shell, move a hand-set clock
 * and request captures, mostly through a helper that waits until none is in flight. The clock
 * matters because a folder is tried at most once a minute, so a test that wants a new attempt must
 * first move past that. Checkpoints are read back by repository root, newest first.
 */
#include "Tarnwick/Core/GitTree/GitCheckpointStore.h"

#include <gtest/gtest.h>

#include "ScriptedRepo.h"
#include "Tarnwick/Core/Basics/TWDebugLog.h"

namespace tarnwick {
namespace {

using namespace std::chrono_literals;
using test::ScriptedRepo;
using test::waitUntil;

class GitCheckpointStoreTest : public testing::Test {
protected:
    // Asks for a capture and waits for the attempt it started, if any.
    // Returns whether git was asked at all.
    bool capture(const std::optional<std::string>& cwd, const std::string& title = "claude") {
        store.captureIfNeeded(cwd, title);
        // Read before any waiting, so an attempt has to be counted by the time captureIfNeeded
        // returns; a request that is turned down leaves the count at 0.
        const bool attempted = store.capturesInFlight() > 0;
        EXPECT_TRUE(waitUntil([&] { return store.capturesInFlight() == 0; }));
        return attempted;
    }
    std::vector<std::string> labels(const std::string& root) const {
        std::vector<std::string> out;
        for (const auto& c : store.checkpoints(root)) out.push_back(c.label);
        return out;
    }

    test::GitIdentity identity;
    gittree::Time now{std::chrono::seconds(5000)};
    GitCheckpointStore store{[this] {
        GitCheckpointStore::Services s;
        // Reads the fixture's clock at the moment of the call, so adding to now takes effect at
        // once. now is declared above store and is therefore set before it and destroyed after it.
        s.now = [this] { return now; };
        return s;
    }()};
    ScriptedRepo repo;
};

TEST_F(GitCheckpointStoreTest, AnEditedTreeIsCapturedWithoutTouchingIt) {
    std::vector<std::string> logged;
    TWDebugLog::setCaptureForTesting([&](std::string_view line) { logged.emplace_back(line); });
    repo.run("echo edit >> a.txt && echo staged > s.txt && git add s.txt");
    EXPECT_TRUE(capture(repo.root()));
    TWDebugLog::setCaptureForTesting(nullptr);

    const auto list = store.checkpoints(repo.root());
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].label, "Before turn #1 · claude");
    EXPECT_EQ(list[0].repoRoot, repo.root());
    EXPECT_EQ(list[0].date, now);
    EXPECT_EQ(repo.out("git show " + list[0].id + ":a.txt"), "one\nedit");
    EXPECT_EQ(repo.out("git stash list"), "");
    EXPECT_EQ(repo.out("git status --porcelain"), " M a.txt\nA  s.txt");
    EXPECT_EQ(repo.folder().read("a.txt"), "one\nedit\n");
    EXPECT_EQ(logged,
              std::vector<std::string>{"git: checkpoint #1 " + list[0].id.substr(0, 8) + " repo=" + repo.root()});
}

TEST_F(GitCheckpointStoreTest, OneAttemptPerFolderAndMinute) {
    test::TempFolder plain;
    EXPECT_FALSE(capture(std::nullopt));
    EXPECT_TRUE(capture(plain.path()));  // tried, nothing recorded
    EXPECT_TRUE(capture(repo.root()));   // a clean tree records nothing
    repo.run("echo edit >> a.txt");
    now += 30s;
    EXPECT_FALSE(capture(repo.root()));  // within the minute: not tried
    // The added /. spells the same folder differently, which gives it a minute of its own. The
    // second call falls into that minute, so one capture is in flight, not two.
    store.captureIfNeeded(repo.root() + "/.", "claude");
    store.captureIfNeeded(repo.root() + "/.", "claude");
    EXPECT_EQ(store.capturesInFlight(), 1);  // each folder has its own minute
    ASSERT_TRUE(waitUntil([&] { return store.capturesInFlight() == 0; }));
    // 30 s and 31 s make 61 s since the last attempt on the plain root.
    now += 31s;
    EXPECT_TRUE(capture(repo.root()));  // the same tree again: the same commit, nothing new
    EXPECT_EQ(labels(repo.root()), std::vector<std::string>{"Before turn #1 · claude"});
    EXPECT_EQ(store.turnCounter(repo.root()), 1);
    EXPECT_TRUE(store.checkpoints(plain.path()).empty());
}

// A title's leading spinner or mark is the agent's state of the moment, not
// part of its name.
TEST_F(GitCheckpointStoreTest, TheLabelLeavesOutTheTitlesStateMark) {
    const std::pair<std::string, std::string> cases[] = {
        {"\u2733 Claude Code", "Claude Code"}, {"\u2810 Gemini", "Gemini"}, {"claude", "claude"}, {"\u2733", "\u2733"}};
    int turn = 0;
    for (const auto& [title, name] : cases) {
        SCOPED_TRACE(title);
        repo.run("echo " + std::to_string(++turn) + " >> a.txt");
        // Without the jump the next title would fall within the minute of the one before and not
        // be tried; without the edit its tree would match the one already recorded.
        now += 61s;
        EXPECT_TRUE(capture(repo.root(), title));
        EXPECT_EQ(labels(repo.root()).front(), "Before turn #" + std::to_string(turn) + " \u00B7 " + name);
    }
}

TEST_F(GitCheckpointStoreTest, TheTwentyFirstPushesOutTheOldest) {
    // Turn 21 pushes out turn 1: the list runs from #21 down to #2, which is 20 entries, while the
    // turn counter stays at 21 and does not follow the list's size.
    for (int i = 1; i <= 21; ++i) {
        repo.run("echo " + std::to_string(i) + " > a.txt");
        now += 61s;
        ASSERT_TRUE(capture(repo.root(), "codex"));
    }
    const auto list = labels(repo.root());
    ASSERT_EQ(list.size(), GitCheckpointStore::perRepoLimit);
    EXPECT_EQ(list.front(), "Before turn #21 · codex");
    EXPECT_EQ(list.back(), "Before turn #2 · codex");
    EXPECT_EQ(store.turnCounter(repo.root()), 21);
}

}  // namespace
}  // namespace tarnwick
