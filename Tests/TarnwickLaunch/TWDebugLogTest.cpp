#include "Tarnwick/Core/Basics/TWDebugLog.h"

#include <regex>
#include <vector>

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

TEST(TWDebugLogTest, TicksCountFromTheProcessStartAndThePreviousTick) {
    std::vector<std::string> lines;
    TWDebugLog::setCaptureForTesting([&](std::string_view line) { lines.emplace_back(line); });
    // This test binary never marks a process start before this point.
    TWDebugLog::tick("early");
    TWDebugLog::markProcessStart();
    TWDebugLog::tick("first");
    TWDebugLog::setCaptureForTesting(nullptr);

    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "startup: early +-1ms (\xce\x94-1ms)");
    EXPECT_EQ(lines[1], "startup: process start");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[2], m, std::regex("startup: first \\+(\\d+)ms \\(\xce\x94(\\d+)ms\\)")))
        << lines[2];
    // The first tick after the start shows the same time twice.
    EXPECT_EQ(m[1], m[2]);
}

}  // namespace
}  // namespace tarnwick
