// The Qt main queue: work posted from any thread runs on the application's
// thread, every task once, in each poster's order, however the posts meet.
#include <QCoreApplication>
#include <QEvent>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <numeric>
#include <thread>
#include <vector>

#include "Ansiloom/View/QtMainQueue.h"

namespace ansiloom::view {
namespace {

// Runs the event loop until `done` or five seconds have passed.
bool pumpUntil(const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

TEST(QtMainQueue, PostsFromManyThreadsRunOnceEachInPostersOrderOnTheMainThread) {
    QtMainQueue queue;
    constexpr int threads = 6;
    constexpr int posts = 3000;
    std::vector<std::vector<int>> ran(threads);
    std::atomic<int> offMain{0};
    std::vector<std::thread> posters;
    for (int t = 0; t < threads; ++t) {
        posters.emplace_back([&, t] {
            for (int i = 0; i < posts; ++i)
                queue.post([&, t, i] {
                    if (!queue.isMainThread()) ++offMain;
                    ran[static_cast<std::size_t>(t)].push_back(i);
                });
        });
    }
    // The main thread posts too, between the others.
    std::vector<int> mine;
    for (int i = 0; i < posts; ++i) queue.post([&mine, i] { mine.push_back(i); });
    for (auto& p : posters) p.join();
    ASSERT_TRUE(pumpUntil([&] {
        if (mine.size() < posts) return false;
        for (const auto& r : ran)
            if (r.size() < posts) return false;
        return true;
    }));
    EXPECT_EQ(offMain.load(), 0);
    std::vector<int> expected(posts);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(mine, expected);
    for (const auto& r : ran) EXPECT_EQ(r, expected);
}

// A task that posts runs the new work after itself, not within it, and the
// work still runs when the list was emptied in between.
TEST(QtMainQueue, WorkPostedWhileRunningRunsAfterwards) {
    QtMainQueue queue;
    std::vector<int> order;
    queue.post([&] {
        order.push_back(1);
        queue.post([&] { order.push_back(3); });
        order.push_back(2);
    });
    ASSERT_TRUE(pumpUntil([&] { return order.size() == 3; }));
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    queue.post([&] { order.push_back(4); });
    ASSERT_TRUE(pumpUntil([&] { return order.size() == 4; }));
}

// Counts the queued calls Qt delivers on the application's thread.
class MetaCallCounter : public QObject {
public:
    MetaCallCounter() { QCoreApplication::instance()->installEventFilter(this); }
    ~MetaCallCounter() override { QCoreApplication::instance()->removeEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::MetaCall) ++count;
        return false;
    }
};

// Other threads wake the list without posting a Qt event (whose list lock a
// preempted poster would hold against the window thread); the application's
// own posts still run with its posted events.
TEST(QtMainQueue, OtherThreadsWakeTheListWithoutQtEvents) {
    QtMainQueue queue;
    MetaCallCounter calls;
    int ran = 0;
    std::thread poster([&] {
        for (int i = 0; i < 500; ++i) queue.post([&] { ++ran; });
    });
    poster.join();
    ASSERT_TRUE(pumpUntil([&] { return ran == 500; }));
    EXPECT_EQ(calls.count, 0);

    bool mine = false;
    queue.post([&] { mine = true; });
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(mine);
    EXPECT_EQ(calls.count, 1);
}

// An empty task is dropped where it is posted: run, it would throw.
TEST(QtMainQueue, EmptyTasksAreDropped) {
    QtMainQueue queue;
    bool ran = false;
    queue.post(Task{});
    queue.post(InlineCall{});
    queue.post([&] { ran = true; });
    EXPECT_TRUE(pumpUntil([&] { return ran; }));
}

}  // namespace
}  // namespace ansiloom::view
