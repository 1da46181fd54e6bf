/*
 * Pins the summary computed from latency samples, its rounding, and the reading of counters stored
 * as text. The samples are given out of order, so the expected ranks hold only if stats sorts
 * them.
 */
#include "Tarnwick/Core/TestDriver/LatencyStats.h"

#include <numeric>

#include <gtest/gtest.h>

namespace tarnwick::latency {
namespace {

using nlohmann::json;

TEST(LatencyStats, RanksAndRounding) {
    EXPECT_EQ(stats({}), json({{"n", 0}}));
    EXPECT_EQ(stats({3.004, 1.0, 2.0}), json({{"n", 3}, {"min", 1.0}, {"median", 2.0}, {"p90", 3.0}, {"max", 3.0}}));
    EXPECT_EQ(stats({4.5}), json({{"n", 1}, {"min", 4.5}, {"median", 4.5}, {"p90", 4.5}, {"max", 4.5}}));
    // n = 10: the median is rank 5 (the sixth smallest), p90 rank 8.
    std::vector<double> ten(10);
    // The reverse iterators store 10 first and 1 last.
    std::iota(ten.rbegin(), ten.rend(), 1.0);
    EXPECT_EQ(stats(ten), json({{"n", 10}, {"min", 1.0}, {"median", 6.0}, {"p90", 9.0}, {"max", 10.0}}));
    // Halves go away from zero.
    EXPECT_DOUBLE_EQ(roundedToHundredths(0.125), 0.13);
    // 0.125 is exact in binary, so this is a true half: rounding to even would give -0.12.
    EXPECT_DOUBLE_EQ(roundedToHundredths(-0.125), -0.13);
    EXPECT_DOUBLE_EQ(roundedToHundredths(2.004), 2.0);
}

TEST(LatencyStats, CountersAreUnsigned64BitText) {
    // "damage" holds the largest 64-bit value and "over" is one more, which must give nullopt and
    // not wrap to 0. An absent key gives nullopt too.
    const std::map<std::string, std::string> d = {{"damage", "18446744073709551615"},
                                                  {"over", "18446744073709551616"},
                                                  {"negative", "-1"},
                                                  {"word", "12ab"},
                                                  {"empty", ""}};
    EXPECT_EQ(counter(d, "damage"), 18446744073709551615ULL);
    for (const char* bad : {"over", "negative", "word", "empty", "missing"})
        EXPECT_EQ(counter(d, bad), std::nullopt) << bad;
}

}  // namespace
}  // namespace tarnwick::latency
