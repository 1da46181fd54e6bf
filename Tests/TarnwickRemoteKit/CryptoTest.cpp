// Known answers for the digests and MACs, strict base64, and the signature
// form conversions.
#include <gtest/gtest.h>

#include "TarnwickRemoteKit/Base64.h"
#include "TarnwickRemoteKit/Crypto.h"

using namespace tarnwick::remotekit;

TEST(CryptoTest, KnownAnswers) {
    EXPECT_EQ(hexString(sha256("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // RFC 4231 case 2.
    EXPECT_EQ(hexString(hmacSha256("Jefe", "what do ya want for nothing?")),
              "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
    EXPECT_EQ(hexString(hmacSha256("", "")), "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad");
    EXPECT_EQ(hexString(Bytes{}), "");
    EXPECT_EQ(hexString(Bytes{0x00, 0x0f, 0xff}), "000fff");
}

TEST(CryptoTest, StandardBase64IsStrict) {
    struct Case {
        const char* text;
        std::optional<Bytes> bytes;
    };
    const Case cases[] = {
        {"", Bytes{}},          {"AQID", Bytes{1, 2, 3}}, {"AQI=", Bytes{1, 2}},   {"AQ==", Bytes{1}},
        {"AQ=", std::nullopt},  {"AQ", std::nullopt},     {" AQID", std::nullopt}, {"AQID\n", std::nullopt},
        {"A=ID", std::nullopt}, {"A===", std::nullopt},   {"====", std::nullopt},  {"AQ-_", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(decodeBase64(c.text), c.bytes) << c.text;
    EXPECT_EQ(decodeBase64Url("AQ-_"), (Bytes{0x01, 0x0f, 0xbf}));
    EXPECT_EQ(encodeBase64(Bytes{1, 2}), "AQI=");
    EXPECT_EQ(encodeBase64Url(Bytes{0xfb, 0xff}), "-_8");
}

TEST(CryptoTest, RawAndDerSignaturesConvertBothWays) {
    Bytes raw(64);
    raw[31] = 1;     // r = 1
    raw[32] = 0x80;  // s with its top bit set needs a DER sign byte
    Bytes der = rawSignatureToDer(raw);
    ASSERT_FALSE(der.empty());
    EXPECT_EQ(der[0], 0x30);
    EXPECT_EQ(*derSignatureToRaw(der), raw);
    EXPECT_TRUE(rawSignatureToDer(Bytes(63)).empty());
    EXPECT_FALSE(derSignatureToRaw(Bytes{0x30, 0x01}));
}
