// Device records, the registration proof and the auth signatures.
#include <gtest/gtest.h>

#include "TarnwickRemoteKit/Base64.h"
#include "TarnwickRemoteKit/DeviceIdentity.h"

using namespace tarnwick::remotekit;

namespace {

P256SigningKey freshKey() {
    auto key = P256SigningKey::generate();
    EXPECT_TRUE(key);
    return std::move(*key);
}

Bytes offCurve(Bytes key) {
    key[64] ^= 0x01;  // Y no longer matches X
    return key;
}

}  // namespace

TEST(DeviceIdentityTest, WellFormedKeyIsUncompressedAndOnTheCurve) {
    Bytes good = freshKey().publicKey();
    ASSERT_EQ(good.size(), 65u);
    Bytes compressed(good.begin(), good.begin() + 33);
    compressed[0] = static_cast<std::uint8_t>(0x02 + (good[64] & 1));
    struct Case {
        const char* name;
        Bytes key;
        bool wellFormed;
    };
    const Case cases[] = {
        {"fresh key", good, true},
        {"64 bytes without 0x04", Bytes(good.begin() + 1, good.end()), false},
        {"66 bytes",
         [&] {
             Bytes k = good;
             k.push_back(0);
             return k;
         }(),
         false},
        {"33-byte compressed", compressed, false},
        {"empty", {}, false},
        {"off the curve", offCurve(good), false},
        {"wrong leading byte",
         [&] {
             Bytes k = good;
             k[0] = 0x06;
             return k;
         }(),
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ((DeviceDescriptor{.deviceId = "d", .publicKey = c.key}).hasWellFormedKey(), c.wellFormed);
    }
}

TEST(DeviceIdentityTest, SignaturesVerifyOnlyInRawFormForTheirRole) {
    P256SigningKey key = freshKey();
    Bytes pub = key.publicKey();
    std::string auth = DeviceAuth::authMessage(DeviceAuth::Role::auth, "hn", "vn", "sid");
    auto signature = DeviceAuth::sign(auth, key);
    ASSERT_TRUE(signature);
    ASSERT_EQ(signature->size(), 64u);
    EXPECT_TRUE(DeviceAuth::verify(*signature, auth, pub));

    Bytes longer = *signature, shorter(signature->begin(), signature->end() - 1);
    longer.push_back(0);
    EXPECT_FALSE(DeviceAuth::verify(rawSignatureToDer(*signature), auth, pub));
    EXPECT_FALSE(DeviceAuth::verify(shorter, auth, pub));
    EXPECT_FALSE(DeviceAuth::verify(longer, auth, pub));
    EXPECT_FALSE(
        DeviceAuth::verify(*signature, DeviceAuth::authMessage(DeviceAuth::Role::hostAuth, "hn", "vn", "sid"), pub));
    EXPECT_FALSE(DeviceAuth::verify(*signature, auth, offCurve(pub)));
    EXPECT_FALSE(DeviceAuth::verify(*signature, auth, freshKey().publicKey()));
}

TEST(DeviceIdentityTest, KeyRestoredFromItsScalarSignsForTheSamePublicKey) {
    P256SigningKey key = freshKey();
    auto restored = P256SigningKey::fromPrivateScalar(key.privateScalar());
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->publicKey(), key.publicKey());
    auto sig = restored->sign("m");
    ASSERT_TRUE(sig);
    EXPECT_TRUE(DeviceAuth::verify(*sig, "m", key.publicKey()));
    EXPECT_FALSE(P256SigningKey::fromPrivateScalar(Bytes(32, 0)));
    EXPECT_FALSE(P256SigningKey::fromPrivateScalar(Bytes(31, 1)));
}

TEST(DeviceIdentityTest, MessagesAreJoinedUnescaped) {
    EXPECT_EQ(DeviceAuth::authMessage(DeviceAuth::Role::auth, "", "", ""), "auth|||");
    EXPECT_EQ(DeviceAuth::registrationMessage("h|n", "v", "d", {}), "register|h|n|v|d|");
    const Bytes key{0x04, 0xab, 0x00};
    EXPECT_EQ(DeviceAuth::registrationMessage("h", "v", "d", key), "register|h|v|d|04ab00");
}

TEST(DeviceIdentityTest, RegistrationProofComparesExactly) {
    DeviceDescriptor device{.deviceId = "dev", .publicKey = freshKey().publicKey(), .name = "n", .model = "m"};
    std::string proof = DeviceAuth::registrationProof("secret", "hn", "vn", device);
    ASSERT_EQ(proof.size(), 64u);
    std::string upper = proof;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_TRUE(DeviceAuth::verifyRegistrationProof(proof, "secret", "hn", "vn", device));
    EXPECT_FALSE(DeviceAuth::verifyRegistrationProof(upper, "secret", "hn", "vn", device));
    EXPECT_FALSE(DeviceAuth::verifyRegistrationProof(proof.substr(1), "secret", "hn", "vn", device));
    DeviceDescriptor other = device;
    other.publicKey[10] ^= 1;
    EXPECT_NE(other, device);
    EXPECT_FALSE(DeviceAuth::verifyRegistrationProof(proof, "secret", "hn", "vn", other));
}

TEST(DeviceIdentityTest, RegisteredDeviceJson) {
    RegisteredDevice device{.descriptor = {.deviceId = "d", .publicKey = {1, 2, 3}, .name = "Phone", .model = "X"},
                            .registeredAt = 700000000.25,
                            .lastSeenAt = std::nullopt,
                            .revoked = false};
    auto text = device.encode();
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, R"({"descriptor":{"deviceId":"d","publicKey":"AQID","name":"Phone","model":"X"},)"
                     R"("registeredAt":700000000.25,"revoked":false})");
    EXPECT_EQ(*RegisteredDevice::decode(*text), device);
    device.lastSeenAt = 700000100.5;
    EXPECT_EQ(*RegisteredDevice::decode(*device.encode()), device);

    const std::string descriptor = R"({"deviceId":"d","publicKey":"AQID","name":"n","model":"m"})";
    struct Case {
        std::string json;
        bool reads;
    };
    const Case cases[] = {
        {R"({"descriptor":)" + descriptor + R"(,"registeredAt":1,"lastSeenAt":null,"revoked":true})", true},
        {R"({"descriptor":)" + descriptor + R"(,"registeredAt":1})", false},
        {R"({"descriptor":)" + descriptor + R"(,"registeredAt":"1","revoked":true})", false},
        {R"({"descriptor":{"deviceId":"d","publicKey":"AQ I=","name":"n","model":"m"},"registeredAt":1,"revoked":true})",
         false},
        {R"({"descriptor":{"deviceId":"d","publicKey":"AQID","name":"n"},"registeredAt":1,"revoked":true})", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(RegisteredDevice::decode(c.json).hasValue(), c.reads);
    }
}
