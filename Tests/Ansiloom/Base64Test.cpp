/*
 * Checks a Base64 codec from both sides: decoding against a table of accepted and refused inputs,
 * then encoding by feeding its output back to the decoder. Both tests go through a local helper
 * that turns decoded bytes into a string and a refusal into nullopt, so empty output and failure
 * stay apart.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "Ansiloom/Terminal/Base64.h"

namespace ansiloom {
namespace {

std::optional<std::string> decode(std::string_view text) {
    auto bytes = decodeBase64(text);
    if (!bytes) return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
}

TEST(Base64Test, DecodesOnlyThePaddedStandardForm) {
    struct Case {
        std::string_view name;
        std::string_view input;
        std::optional<std::string> expected;
    };
    // Four symbols carry three bytes: "+/+/" is 62, 63, 62, 63, whose 24 bits regroup as fb ff bf.
    const Case cases[] = {
        {"empty", "", std::string()},
        {"two pads", "aA==", std::string("h")},
        {"one pad", "aGk=", std::string("hi")},
        {"no pad", "aGVsbG8h", std::string("hello!")},
        {"all alphabet ends", "+/+/", std::string("\xfb\xff\xbf", 3)},
        {"NUL bytes", "AAAA", std::string(3, '\0')},
        {"unpadded length", "aGk", std::nullopt},
        {"space inside", "aG k=", std::nullopt},
        {"line break", "aGVs\nbG8=", std::nullopt},
        {"url-safe alphabet", "-_-_", std::nullopt},
        {"pad in the middle", "aA==aA==", std::nullopt},
        {"three pads", "a===", std::nullopt},
        {"byte above 0x7f", "aGk\xff", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decode(c.input), c.expected);
    }
}

TEST(Base64Test, EncodingRoundTrips) {
    // The length 3 is needed because a literal starting with NUL would otherwise give an empty
    // string.
    for (std::string text : {std::string(), std::string("h"), std::string("hi"), std::string("hello"),
                             std::string("\0\xff\x10", 3)}) {
        SCOPED_TRACE(text.size());
        const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
        const std::string encoded = encodeBase64({p, text.size()});
        EXPECT_EQ(encoded.size() % 4, 0u);
        EXPECT_EQ(decode(encoded), text);
    }
    const std::uint8_t hello[] = {'h', 'e', 'l', 'l', 'o'};
    EXPECT_EQ(encodeBase64(hello), "aGVsbG8=");
}

}  // namespace
}  // namespace ansiloom
