// Pairing: the secret's rule, the compact code and JSON payload parsers, the
// host key and the relay URLs.
#include <gtest/gtest.h>

#include "TarnwickRemoteKit/Pairing.h"

using namespace tarnwick::remotekit;

namespace {

const std::string secret = "0123456789abcdef0123456789abcdef";

}  // namespace

TEST(PairingTest, ParsesCodesAndPayloads) {
    const std::string named =
        PairingPayload{.v = 1, .u = "x", .s = secret, .n = "Mäc ✓", .k = std::nullopt}.compactCode();
    struct Case {
        const char* name;
        std::string text;
        std::optional<std::string> json;  // encodedJSON of the result
    };
    const std::string plain = R"({"s":")" + secret + R"(","u":"wss://d","v":1})";
    const Case cases[] = {
        {"code with spaces and line breaks", " \t\n" + named + "\r\n ",
         R"({"n":"Mäc ✓","s":")" + secret + R"(","u":"wss://d","v":1})"},
        {"no-break and ideographic spaces", "\u00a0\u3000TW1." + secret + "\u2028", plain},
        {"lower-case prefix", "tw1." + secret, std::nullopt},
        {"only dots", "TW1....", std::nullopt},
        {"nothing after the prefix", "TW1.", std::nullopt},
        {"dots before the secret", "TW1..." + secret, plain},
        {"trailing dot", "TW1." + secret + ".", plain},
        {"name piece not base64url", "TW1." + secret + ".abc.def", plain},
        {"name piece with one character over", "TW1." + secret + ".abcde", plain},
        {"31 characters", "TW1." + secret.substr(1), std::nullopt},
        {"33 characters", "TW1." + secret + "0", std::nullopt},
        {"upper-case digit", "TW1." + secret.substr(1) + "A", std::nullopt},
        {"JSON 31 characters", R"({"v":1,"u":"wss://r","s":")" + secret.substr(1) + R"("})", std::nullopt},
        {"JSON upper-case digit", R"({"v":1,"u":"wss://r","s":")" + secret.substr(1) + R"(F"})", std::nullopt},
        {"JSON version 2", R"({"v":2,"u":"wss://r","s":")" + secret + R"("})",
         R"({"s":")" + secret + R"(","u":"wss://r","v":2})"},
        {"JSON without u", R"({"v":1,"s":")" + secret + R"("})", std::nullopt},
        {"JSON with null n", R"({"v":1,"u":"wss://r","s":")" + secret + R"(","n":null})",
         R"({"s":")" + secret + R"(","u":"wss://r","v":1})"},
        {"JSON v as text", R"({"v":"1","u":"wss://r","s":")" + secret + R"("})", std::nullopt},
        {"broken JSON", "{TW1." + secret, std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto payload = PairingPayload::parse(c.text, "wss://d");
        ASSERT_EQ(payload.has_value(), c.json.has_value());
        if (payload) {
            EXPECT_EQ(*payload->encodedJSON(), *c.json);
        }
    }
}

TEST(PairingTest, SecretRuleCountsFullWidthDigitsButNotUpperCase) {
    // Full-width "０" (U+FF10) and "ａ" (U+FF41) are hexadecimal digits.
    std::string fullWidth = secret.substr(2) + "\uFF10\uFF41";
    PairingPayload p{.v = 1, .u = "u", .s = fullWidth, .n = std::nullopt, .k = std::nullopt};
    EXPECT_TRUE(p.isValid());
    EXPECT_NE(p.sessionId(), Pairing::deriveSessionId(secret.substr(2) + "0a"));
    p.s = secret.substr(1) + "\uFF21";  // full-width "Ａ"
    EXPECT_FALSE(p.isValid());
    p.s = secret.substr(1) + "0\u0301";  // a digit with a combining accent is no digit
    EXPECT_FALSE(p.isValid());
}

TEST(PairingTest, CompactCodeAndEncodedJson) {
    PairingPayload p{.v = 1, .u = "wss://r", .s = secret, .n = std::nullopt, .k = std::nullopt};
    EXPECT_EQ(p.compactCode(), "TW1." + secret);
    p.n = "";
    EXPECT_EQ(p.compactCode(), "TW1." + secret);
    p.n = "Mac";
    EXPECT_EQ(p.compactCode(), "TW1." + secret + ".TWFj");
    p.k = "AAAA";
    EXPECT_EQ(*p.encodedJSON(), R"({"k":"AAAA","n":"Mac","s":")" + secret + R"(","u":"wss://r","v":1})");
}

TEST(PairingTest, HostPublicKeyNeedsSixtyFiveBytes) {
    Bytes key(65, 0x04);
    for (std::size_t i = 1; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i * 3);
    const std::string unpadded = PairingPayload::encodeKey(key);
    EXPECT_EQ(unpadded.find('='), std::string::npos);
    struct Case {
        std::optional<std::string> k;
        bool present;
    };
    const Case cases[] = {
        {unpadded, true},
        {unpadded + "=", true},  // padded form still decodes
        {PairingPayload::encodeKey(Bytes(64, 1)), false},
        {PairingPayload::encodeKey(Bytes(66, 1)), false},
        {"***", false},
        {std::nullopt, false},
    };
    for (const auto& c : cases) {
        PairingPayload p{.v = 1, .u = "u", .s = secret, .n = std::nullopt, .k = c.k};
        auto bytes = p.hostPublicKey();
        EXPECT_EQ(bytes.has_value(), c.present) << c.k.value_or("(absent)");
        if (bytes) {
            EXPECT_EQ(*bytes, key);
        }
    }
}

TEST(PairingTest, Base64UrlTextDecodesWithReplacement) {
    EXPECT_EQ(PairingPayload::encodeBase64URL("\xff\xfe?>"), "__4_Pg");
    EXPECT_EQ(PairingPayload::decodeBase64URL("__4_Pg"), "\uFFFD\uFFFD?>");
    EXPECT_EQ(PairingPayload::decodeBase64URL("TWFj"), "Mac");
    EXPECT_EQ(PairingPayload::decodeBase64URL("TW Fj"), std::nullopt);
    EXPECT_EQ(PairingPayload::decodeBase64URL("TWFjY"), std::nullopt);
}

TEST(PairingTest, RelayUrls) {
    const std::string sid = Pairing::deriveSessionId(secret);
    struct Case {
        const char* base;
        std::optional<std::string> signaling;
        std::optional<std::string> turn;
    };
    const Case cases[] = {
        {"wss://relay.example", "wss://relay.example/v1/term/" + sid + "/ws?role=host",
         "https://relay.example/v1/term/" + sid + "/turn-credentials"},
        {"WSS://h/", "WSS://h//v1/term/" + sid + "/ws?role=host", "https://h//v1/term/" + sid + "/turn-credentials"},
        {"ws://127.0.0.1:8080", "ws://127.0.0.1:8080/v1/term/" + sid + "/ws?role=host",
         "http://127.0.0.1:8080/v1/term/" + sid + "/turn-credentials"},
        {"https://h", "https://h/v1/term/" + sid + "/ws?role=host", "https://h/v1/term/" + sid + "/turn-credentials"},
        {"wss://bad host", std::nullopt, std::nullopt},
        {"wss://h/%zz", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.base);
        PairingPayload p{.v = 1, .u = c.base, .s = secret, .n = std::nullopt, .k = std::nullopt};
        EXPECT_EQ(p.signalingURL("host"), c.signaling);
        EXPECT_EQ(p.turnCredentialsURL(), c.turn);
    }
}

TEST(PairingTest, SecretsAreFreshAndDeriveStableSessionIds) {
    auto a = Pairing::generateSecret(), b = Pairing::generateSecret();
    ASSERT_TRUE(a && b);
    EXPECT_NE(*a, *b);
    PairingPayload p{.v = 1, .u = "u", .s = *a, .n = std::nullopt, .k = std::nullopt};
    EXPECT_TRUE(p.isValid());
    EXPECT_EQ(p.sessionId(), Pairing::deriveSessionId(*a));
    EXPECT_EQ(p.sessionId().size(), 32u);
}
