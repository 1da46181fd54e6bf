/*
 * Checks encodeWithin against encode: a limit equal to the length of the whole stream must give
 * the same bytes, and one byte less must give no result. The limits come from encode itself, so a
 * better compressor does not break the tests.
 */
#include <gtest/gtest.h>

#include <random>

#include "LZFSE/Lzfse.h"

namespace lzfse {
namespace {

// A fixed seed makes mt19937 give the same bytes on every run and platform.
std::vector<uint8_t> noise(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> out(n);
    for (auto& b : out) b = uint8_t(rng());
    return out;
}

TEST(EncodeWithinTest, GivesUpOnlyWhenTheStreamWouldNotFit) {
    std::vector<uint8_t> text;
    for (int i = 0; i < 20000; ++i) {
        const std::string line = "line " + std::to_string(i) + "\n";
        text.insert(text.end(), line.begin(), line.end());
    }
    struct Case {
        const char* name;
        std::vector<uint8_t> data;
        Method method;
    };
    const Case cases[] = {
        {"compressible, LZFSE blocks", text, Method::automatic},
        {"compressible, LZVN blocks", text, Method::lzvn},
        {"incompressible, raw blocks", noise(600000, 7), Method::automatic},
        {"empty", {}, Method::automatic},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto whole = encode(c.data, c.method);
        auto exact = encodeWithin(c.data, whole.size(), c.method);
        ASSERT_TRUE(exact);
        EXPECT_EQ(*exact, whole);
        // The limit covers the end marker as well, so even empty input has a stream longer than
        // zero and the subtraction cannot wrap.
        EXPECT_FALSE(encodeWithin(c.data, whole.size() - 1, c.method));
        auto back = decode(*exact, c.data.size());
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, c.data);
    }
}

TEST(EncodeWithinTest, StopsBeforeCompressingPastTheLimit) {
    // Far more noise than the limit: the first segments already pass it.
    const auto data = noise(size_t(8) << 20, 11);
    EXPECT_FALSE(encodeWithin(data, 1000));
    EXPECT_FALSE(encodeWithin(data, 0));
}

}  // namespace
}  // namespace lzfse
