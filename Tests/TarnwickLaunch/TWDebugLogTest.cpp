#include "Tarnwick/Core/Basics/TWDebugLog.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <thread>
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

// Lines logged at once from many threads all reach the file, each thread's in
// its order, by the time flush() returns; no thread waits on another to log.
TEST(TWDebugLogTest, LinesFromManyThreadsAllReachTheFileInEachThreadsOrder) {
    const auto folder = std::filesystem::temp_directory_path() / ("twdebuglog-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    ::setenv("XDG_STATE_HOME", folder.c_str(), 1);
    ::setenv("TARNWICK_DEBUG", "1", 1);
    // Whether the log is on is read once a process; run alone, it is this test's.
    if (!TWDebugLog::enabled()) GTEST_SKIP() << "the log was found off before this test set it on";

    constexpr int threads = 8;
    constexpr int lines = 400;
    std::vector<std::thread> loggers;
    for (int t = 0; t < threads; ++t)
        loggers.emplace_back([t] {
            for (int i = 0; i < lines; ++i) TWDebugLog::log("burst " + std::to_string(t) + " " + std::to_string(i));
        });
    for (auto& l : loggers) l.join();
    TWDebugLog::flush();

    std::ifstream in(TWDebugLog::logPath());
    ASSERT_TRUE(in) << TWDebugLog::logPath();
    std::map<int, std::vector<int>> seen;
    const std::regex line(".*burst (\\d+) (\\d+)$");
    for (std::string text; std::getline(in, text);) {
        std::smatch m;
        if (std::regex_match(text, m, line)) seen[std::stoi(m[1])].push_back(std::stoi(m[2]));
    }
    ASSERT_EQ(seen.size(), static_cast<std::size_t>(threads));
    for (const auto& [t, order] : seen) {
        ASSERT_EQ(order.size(), static_cast<std::size_t>(lines)) << "thread " << t;
        for (int i = 0; i < lines; ++i) ASSERT_EQ(order[static_cast<std::size_t>(i)], i) << "thread " << t;
    }
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace tarnwick
