#include "TarnwickKeeper/OutputRing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarnwick::keeper {
namespace {

std::span<const std::uint8_t> bytes(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

std::string text(const std::vector<std::uint8_t>& v) { return std::string(v.begin(), v.end()); }

TEST(OutputRingTest, KeepsTheNewestBytesAndCountsTheRest) {
    struct Case {
        const char* name;
        std::vector<std::string> appends;
        std::string held;
        std::uint64_t dropped;
    };
    // Capacity 8 makes every wrap visible.
    const Case cases[] = {
        {"empty", {}, "", 0},
        {"fits", {"abc", "de"}, "abcde", 0},
        {"exactly full", {"abcd", "efgh"}, "abcdefgh", 0},
        {"wraps by two", {"abcdef", "ghij"}, "cdefghij", 2},
        {"wraps twice", {"abcdef", "ghij", "klmnop"}, "ijklmnop", 8},
        {"one append larger than the ring", {"ab", "0123456789"}, "23456789", 4},
        {"append exactly the capacity onto content", {"xyz", "01234567"}, "01234567", 3},
        {"empty append changes nothing", {"abc", ""}, "abc", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OutputRing ring(8);
        std::uint64_t total = 0;
        for (const auto& a : c.appends) {
            ring.append(bytes(a));
            total += a.size();
        }
        EXPECT_EQ(text(ring.snapshot()), c.held);
        EXPECT_EQ(ring.dropped(), c.dropped);
        EXPECT_EQ(ring.producedTotal(), total);
        EXPECT_EQ(ring.count(), c.held.size());
        EXPECT_EQ(ring.ringStart(), total - c.held.size());
        EXPECT_EQ(ring.dropped() + ring.count(), ring.producedTotal());
    }
}

TEST(OutputRingTest, ManySmallAppendsAcrossTheSeamStayInOrder) {
    OutputRing ring(7);
    std::string all;
    for (int i = 0; i < 50; ++i) {
        std::string piece = std::to_string(i % 10) + static_cast<char>('a' + i % 26);
        ring.append(bytes(piece));
        all += piece;
        ASSERT_EQ(text(ring.snapshot()), all.substr(all.size() > 7 ? all.size() - 7 : 0)) << "after append " << i;
    }
}

}  // namespace
}  // namespace tarnwick::keeper
