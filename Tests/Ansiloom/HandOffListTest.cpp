// Calls handed to one consumer thread: every call runs once, in each
// poster's order, while posters and the consumer race; the nodes go back to
// the thread that posted, also when that thread has ended; what a call
// captured is destroyed once, whether it ran or was dropped.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <memory>
#include <numeric>
#include <thread>
#include <vector>

#include "Ansiloom/Host/HandOffList.h"
#include "Ansiloom/Host/InlineCall.h"

namespace ansiloom {
namespace {

TEST(HandOffList, PostsFromManyThreadsRunOnceEachInPostersOrderWhileTheConsumerRuns) {
    HandOffList list;
    constexpr int threads = 6;
    constexpr int posts = 5000;
    // Written by the consumer only.
    std::vector<std::vector<int>> ran(threads);
    std::atomic<int> wakes{0};
    std::atomic<int> posted{0};
    std::vector<std::thread> posters;
    for (int t = 0; t < threads; ++t)
        posters.emplace_back([&, t] {
            for (int i = 0; i < posts; ++i) {
                // A shared pointer makes the closure one std::function would
                // have put on the heap.
                auto token = std::make_shared<int>(i);
                if (list.push([&ran, t, token] { ran[static_cast<std::size_t>(t)].push_back(*token); })) ++wakes;
                ++posted;
            }
        });
    std::size_t total = 0;
    while (total < static_cast<std::size_t>(threads * posts)) {
        list.runAll();
        total = 0;
        for (const auto& r : ran) total += r.size();
    }
    for (auto& p : posters) p.join();
    list.runAll();
    std::vector<int> expected(posts);
    std::iota(expected.begin(), expected.end(), 0);
    for (const auto& r : ran) EXPECT_EQ(r, expected);
    // Only a push onto an empty list asks for a run.
    EXPECT_GE(wakes.load(), 1);
    EXPECT_LE(wakes.load(), posted.load());
}

TEST(HandOffList, PushReportsAnEmptyListOnlyAndWorkPostedWhileRunningWaits) {
    HandOffList list;
    std::vector<int> order;
    EXPECT_TRUE(list.push([&] {
        order.push_back(1);
        // Onto the emptied list: the caller would ask for another run.
        EXPECT_TRUE(list.push([&] { order.push_back(3); }));
    }));
    EXPECT_FALSE(list.push([&] { order.push_back(2); }));
    list.runAll();
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    list.runAll();
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

// The nodes of calls run elsewhere come back to their maker's cache, up to
// its limit; a backlog beyond that is freed rather than kept.
TEST(HandOffList, NodesGoBackToThePostersCacheWithinItsLimit) {
    struct Case {
        const char* name;
        std::size_t posts;
        std::size_t cachedAfterOneMore;
    };
    const std::array cases{
        Case{"a few", 10, 9},
        Case{"a backlog", HandOffList::cachedNodesLimit + 100, HandOffList::cachedNodesLimit - 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::thread([&] {
            HandOffList list;
            for (std::size_t i = 0; i < c.posts; ++i) list.push([] {});
            // Run on another thread, as on the window thread.
            std::thread([&] { list.runAll(); }).join();
            EXPECT_EQ(HandOffList::cachedOnThisThread(), 0u);
            list.push([] {});
            EXPECT_EQ(HandOffList::cachedOnThisThread(), c.cachedAfterOneMore);
            list.runAll();
        }).join();
    }
}

// A poster that has ended leaves its calls to run and its nodes to be freed
// by the last of them (the sanitizers see a leak or a use after free).
TEST(HandOffList, CallsOfAPosterThatEndedStillRunAndDropped) {
    auto list = std::make_unique<HandOffList>();
    int ran = 0;
    auto kept = std::make_shared<int>(0);
    std::thread([&] {
        for (int i = 0; i < 20; ++i) list->push([&ran, kept] { ++ran; });
    }).join();
    list->runAll();
    EXPECT_EQ(ran, 20);
    std::thread([&] {
        for (int i = 0; i < 20; ++i) list->push([&ran, kept] { ++ran; });
    }).join();
    EXPECT_EQ(kept.use_count(), 21);
    list.reset();  // dropped unrun, what they captured let go
    EXPECT_EQ(ran, 20);
    EXPECT_EQ(kept.use_count(), 1);
}

// What a call captured is destroyed once, after moves, whether it was kept
// in place or (too large) on the heap.
// A thread local made before the thread's first post is destroyed after the
// thread's node cache; what it posts then still runs.
struct PostsWhenDestroyed {
    HandOffList* list = nullptr;
    std::atomic<int>* ran = nullptr;
    ~PostsWhenDestroyed() {
        if (list) list->push([ran = ran] { ++*ran; });
    }
};

TEST(HandOffList, PostsMadeWhileAThreadsLocalsAreTornDownStillRun) {
    HandOffList list;
    std::atomic<int> ran{0};
    std::atomic<bool> firstRan{false};
    std::thread poster([&] {
        thread_local PostsWhenDestroyed atExit;
        atExit.list = &list;
        atExit.ran = &ran;
        list.push([&ran] { ++ran; });
        // Its node back home first, so nothing else keeps the cache alive.
        while (!firstRan.load()) std::this_thread::yield();
    });
    while (ran.load() == 0) list.runAll();
    firstRan = true;
    poster.join();
    list.runAll();
    EXPECT_EQ(ran.load(), 2);
}

TEST(InlineCall, CapturesAreDestroyedOnceInPlaceOrOnTheHeap) {
    struct Large {
        std::array<char, InlineCall::inlineSize * 2> bytes{};
    };
    static_assert(InlineCall::fitsInline<std::shared_ptr<int>>());
    static_assert(!InlineCall::fitsInline<Large>());
    auto token = std::make_shared<int>(0);
    int calls = 0;
    {
        InlineCall small([token, &calls] { ++calls; });
        InlineCall large([token, &calls, large = Large{}] { calls += 1 + large.bytes[0]; });
        EXPECT_EQ(token.use_count(), 3);
        InlineCall movedSmall(std::move(small));
        InlineCall movedLarge;
        movedLarge = std::move(large);
        EXPECT_FALSE(small);
        EXPECT_FALSE(large);
        EXPECT_EQ(token.use_count(), 3);
        movedSmall();
        movedLarge();
        movedSmall.reset();
        EXPECT_EQ(token.use_count(), 2);
    }
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(token.use_count(), 1);
}

}  // namespace
}  // namespace ansiloom
