// The file-system watcher on inotify and the git branch watcher over it.
#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "Support/Inotify.h"
#include "Support/TempFolder.h"
#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/Core/Watch/FSEventsWatcher.h"
#include "Tarnwick/Core/Watch/GitBranchWatcher.h"

using namespace tarnwick;
namespace fs = std::filesystem;

namespace {

using tarnwick::test::TempFolder;

// Runs the event loop until `done` or a generous bound (a wait, not a timing check).
template <typename F>
void pumpUntil(F done, int boundMs = 30000) {
    // Reaching the bound does not fail here: the loop just ends, and the expectation after the
    // call in each test reports the missing event.
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < boundMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Runs the full time whatever happens, so it serves to let a quiet spell pass or to give an
// unwanted callback its chance to show up.
void pumpFor(int ms) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// The installed callback holds this object's address, so a capture has to stay where it was built
// until its destructor removes the callback. The text is copied into a string because a
// string_view does not own what it points to.
struct LogCapture {
    std::vector<std::string> lines;
    LogCapture() {
        TWDebugLog::setCaptureForTesting([this](std::string_view l) { lines.emplace_back(l); });
    }
    ~LogCapture() { TWDebugLog::setCaptureForTesting(nullptr); }
};

// Counts refresh requests instead of running git. With replaying set it stands for a pane that a
// refresh pass must pass over.
struct FakePane : GitBranchPane {
    int refreshes = 0;
    bool replaying = false;
    void refreshBranch() override { ++refreshes; }
    bool keeperReplayActive() const override { return replaying; }
};

}  // namespace

TEST(FSEventsWatcher, NormalisedListsRestartNothing) {
    TARNWICK_SKIP_WITHOUT_INOTIFY();
    TempFolder dir;
    int changes = 0;
    FSEventsWatcher watcher([&] { ++changes; });
    const std::string p = dir.path();
    // The empty entry and the duplicate drop out, leaving {p}. The next call therefore asks for
    // what is already watched, and the start count stays at 1.
    watcher.watch({p, "", p});
    watcher.watch({p});
    EXPECT_EQ(watcher.streamsStarted(), 1);
    EXPECT_EQ(watcher.watchedPaths(), std::vector<std::string>{p});
    // An empty list stops the stream and forgets the paths, so asking for p again counts as a
    // second start.
    watcher.watch({});
    EXPECT_FALSE(watcher.running());
    watcher.watch({p});
    EXPECT_EQ(watcher.streamsStarted(), 2);
}

TEST(FSEventsWatcher, FailureIsLoggedAndRetried) {
    TARNWICK_SKIP_WITHOUT_INOTIFY();
    LogCapture log;
    FSEventsWatcher watcher([] {});
    watcher.watch({"/nonexistent/tw-watch"});
    EXPECT_FALSE(watcher.running());
    EXPECT_TRUE(watcher.watchedPaths().empty());
    // An assertion rather than an expectation, since the next line reads element 0.
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0], "fsevents: start failed for [\"/nonexistent/tw-watch\"]");
    // The failed start left no watched paths behind, so the same list is not taken for an
    // unchanged one and a second line is logged.
    watcher.watch({"/nonexistent/tw-watch"});
    EXPECT_EQ(log.lines.size(), 2u);  // tried again
}

TEST(FSEventsWatcher, ChangesBelowThePathsAndInNewFoldersArrive) {
    TARNWICK_SKIP_WITHOUT_INOTIFY();
    TempFolder dir;
    // Both levels exist before the watch starts, so the write to a/b/file shows that subfolders
    // already present are covered too.
    fs::create_directories(dir / "a/b");
    int changes = 0;
    FSEventsWatcher watcher([&] { ++changes; });
    watcher.watch({dir.path()});
    std::ofstream(dir / "a/b/file") << "x";
    pumpUntil([&] { return changes >= 1; });
    EXPECT_EQ(changes, 1);  // delivered at once after a quiet spell
    // Lets the quiet time after the first delivery pass, so that the next change is not merged
    // with it.
    pumpFor(400);
    fs::create_directories(dir / "new");
    pumpUntil([&] { return changes >= 2; });
    pumpFor(400);
    // Creating the folder may be reported more than once, so the baseline is read after things
    // settle and the last check asks for an increase, not for a fixed number.
    const int before = changes;
    std::ofstream(dir / "new/inside") << "y";
    pumpUntil([&] { return changes > before; });
    EXPECT_GT(changes, before);  // the new folder was watched
}

TEST(FSEventsWatcher, BurstsAreCoalesced) {
    TARNWICK_SKIP_WITHOUT_INOTIFY();
    TempFolder dir;
    int changes = 0;
    FSEventsWatcher watcher([&] { ++changes; });
    watcher.watch({dir.path()});
    // Each temporary stream is closed at the end of its statement, and the event loop does not run
    // in between. All 50 files are therefore on disk before the first callback can be delivered.
    for (int i = 0; i < 50; ++i) std::ofstream(dir / ("f" + std::to_string(i))) << i;
    pumpFor(700);
    EXPECT_GE(changes, 1);
    EXPECT_LE(changes, 2);  // the first at once, the rest as one
}

TEST(FSEventsWatcher, NotFollowingLinksAndStoppingOnDestruction) {
    TARNWICK_SKIP_WITHOUT_INOTIFY();
    TempFolder dir, elsewhere;
    // The link is in place before the watch starts. One watch is the folder itself; following the
    // link would make it two.
    fs::create_directory_symlink(elsewhere.path(), dir / "link");
    int changes = 0;
    {
        FSEventsWatcher watcher([&] { ++changes; });
        watcher.watch({dir.path()});
        EXPECT_EQ(watcher.watchCount(), 1u);
    }
    // The watcher is destroyed by now while the counter is still alive, so a callback left over
    // from it would be counted here.
    std::ofstream(dir / "after") << "z";
    pumpFor(100);
    EXPECT_EQ(changes, 0);
}

TEST(GitBranchWatcher, RegistersRootsAndRefreshesEveryLivePane) {
    TARNWICK_SKIP_WITHOUT_INOTIFY();
    TempFolder one, two;
    fs::create_directories(one / ".git");
    fs::create_directories(two / ".git");
    GitBranchWatcher watcher;
    auto a = std::make_shared<FakePane>(), b = std::make_shared<FakePane>(), c = std::make_shared<FakePane>(),
         replaying = std::make_shared<FakePane>();
    replaying->replaying = true;
    watcher.note(a, one.path());
    watcher.note(b, one.path());
    watcher.note(c, two.path());
    watcher.note(replaying, two.path());
    std::vector<std::string> expected{one / ".git", two / ".git"};
    // The watcher reports its paths sorted, while the names of the two temporary folders come in
    // no known order.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(watcher.watchedPaths(), expected);
    LogCapture log;
    watcher.refreshNow();
    // Two panes in the first repository and one in the second make 3. The replaying pane is
    // registered like the others but is left out of both the refreshes and the count in the log
    // line.
    EXPECT_EQ(a->refreshes + b->refreshes + c->refreshes, 3);
    EXPECT_EQ(replaying->refreshes, 0);
    EXPECT_EQ(log.lines.back(), "gitwatch: 外部変化 → 3 ペイン再取得");

    watcher.note(c, one.path());          // moved to the other repository
    replaying.reset();                    // gone without unregistering
    watcher.note(a, std::nullopt);
    watcher.note(b, std::nullopt);
    // Noting a pane with another root moves it, with no need to unregister it first. The first
    // repository now stays watched for c alone, and the second is dropped because its last pane
    // has been destroyed: the watcher does not keep panes alive.
    EXPECT_EQ(watcher.watchedPaths(), std::vector<std::string>{one / ".git"});
    watcher.note(c, std::nullopt);
    EXPECT_TRUE(watcher.watchedPaths().empty());
}

TEST(GitBranchWatcher, ChangesPushTheRefreshBack) {
    TARNWICK_SKIP_WITHOUT_INOTIFY();
    TempFolder repo;
    fs::create_directories(repo / ".git");
    GitBranchWatcher watcher;
    // Changes come 100 ms apart; the debounce is far longer so a busy
    // machine's pauses between them do not let the pass through early.
    watcher.setDebounceForTesting(std::chrono::milliseconds(800));
    auto pane = std::make_shared<FakePane>();
    watcher.note(pane, repo.path());
    for (int i = 0; i < 4; ++i) {
        watcher.gitChanged();
        pumpFor(100);
    }
    // The four notifications have refreshed nothing yet; the wait that follows ends with one
    // refresh for all of them.
    EXPECT_EQ(pane->refreshes, 0);
    pumpUntil([&] { return pane->refreshes > 0; });
    EXPECT_EQ(pane->refreshes, 1);
    // A real change inside .git reaches the pass through the file watcher.
    std::ofstream(repo / ".git/HEAD") << "ref: refs/heads/x\n";
    pumpUntil([&] { return pane->refreshes > 1; });
    EXPECT_EQ(pane->refreshes, 2);
}
