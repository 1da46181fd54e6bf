/*
 * Checks appendUtf8 around the code points where the encoded length grows, into a string and into
 * a byte vector alike, and utf8() on a whole char32_t string. Values that are no scalar come out
 * as U+FFFD, EF BF BD, instead of failing.
 */
#include "TarnwickBase/Utf8.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace tarnwick::base {
namespace {

TEST(Utf8, EncodesEachLengthAndReplacesWhatIsNoScalar) {
    struct Case {
        char32_t in;
        std::string bytes;
    };
    const Case cases[] = {
        {U'A', "A"},
        {0x7F, "\x7F"},
        {0x80, "\xC2\x80"},
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {0xFFFD, "\xEF\xBF\xBD"},
        {0x10000, "\xF0\x90\x80\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
        // Not scalar values: a lone surrogate, past the last plane.
        {0xD800, "\xEF\xBF\xBD"},
        {0xDFFF, "\xEF\xBF\xBD"},
        {0x110000, "\xEF\xBF\xBD"},
        {0xFFFFFFFF, "\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        // Cast to a plain integer because C++20 deletes the stream output of char32_t to a narrow
        // stream.
        SCOPED_TRACE(static_cast<std::uint32_t>(c.in));
        std::string s;
        appendUtf8(s, c.in);
        EXPECT_EQ(s, c.bytes);
        std::vector<std::uint8_t> v;
        appendUtf8(v, c.in);
        EXPECT_EQ(std::string(v.begin(), v.end()), c.bytes);
    }
    EXPECT_EQ(utf8(U"a\u00e9\u4e2d\U0001F600"), "a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80");
}

}  // namespace
}  // namespace tarnwick::base
