// The ready list keeps submission order while it wraps round its storage and
// grows, popped and taken whole.
#include <gtest/gtest.h>

#include <vector>

#include "Ansiloom/Host/TaskSchedule.h"

namespace ansiloom {
namespace {

TEST(TaskSchedule, ReadyWorkKeepsItsOrderThroughWrapsAndGrowth) {
    TaskSchedule schedule;
    std::vector<int> ran;
    int next = 0;
    auto push = [&](int n) {
        for (int i = 0; i < n; ++i) schedule.push([&ran, k = next++] { ran.push_back(k); });
    };
    auto pop = [&](int n) {
        for (int i = 0; i < n; ++i) (*schedule.popReady(TaskSchedule::Clock::now()))();
    };
    // Fills the first storage, wraps round it, then grows while wrapped.
    push(12);
    pop(10);
    push(14);
    pop(3);
    push(40);
    pop(20);
    for (auto& task : schedule.takeAll()) task();
    EXPECT_FALSE(schedule.popReady(TaskSchedule::Clock::now()));
    EXPECT_TRUE(schedule.empty());
    std::vector<int> expected(static_cast<std::size_t>(next));
    for (int i = 0; i < next; ++i) expected[static_cast<std::size_t>(i)] = i;
    EXPECT_EQ(ran, expected);
}

}  // namespace
}  // namespace ansiloom
