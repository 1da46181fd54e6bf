// A storm of updates costs one a frame and ends on the last one asked.
#include "Tarnwick/UI/Controls/FrameCoalescer.h"

#include <QObject>
#include <QTest>

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

TEST(FrameCoalescerTest, AStormRunsOnceAtOnceAndOnceMoreWithTheLastValue) {
    int value = 0;
    std::vector<int> applied;
    FrameCoalescer coalescer(nullptr, [&] { applied.push_back(value); });

    for (value = 1; value <= 50000; ++value) coalescer.request();
    value = 50000;
    EXPECT_EQ(applied, std::vector<int>{1});  // the first at once
    EXPECT_TRUE(coalescer.pending());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !coalescer.pending(); }));
    EXPECT_EQ(applied, (std::vector<int>{1, 50000}));  // the rest as one, the last value

    // A frame without requests ends the storm: the next one runs at once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !coalescer.active(); }));
    EXPECT_EQ(applied.size(), 2u);
    value = 7;
    coalescer.request();
    EXPECT_EQ(applied.back(), 7);
}

}  // namespace
}  // namespace tarnwick
