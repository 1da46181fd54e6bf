#include "Tarnwick/Remote/RemoteHostIdentity.h"

#include <gtest/gtest.h>

#include "RemoteTestSupport.h"
#include "Tarnwick/Core/Cloud/Keychain.h"
#include "Tarnwick/Remote/RemoteSecret.h"
#include "TarnwickRemoteKit/DeviceIdentity.h"
#include "TarnwickRemoteKit/Pairing.h"

namespace tarnwick {
namespace {

using test::RemoteFixture;

TEST(RemoteHostIdentityTest, KeySurvivesARestartAndADamagedItemIsReplaced) {
    RemoteFixture f;
    const auto first = RemoteHostIdentity::publicKeyX963();
    ASSERT_EQ(first.size(), 65u);
    auto signature = RemoteHostIdentity::sign("hostAuth|a|b|c");
    ASSERT_TRUE(signature);
    EXPECT_TRUE(remotekit::DeviceAuth::verify(*signature, "hostAuth|a|b|c", first));
    // The item holds the 32-byte scalar, never the text of anything else.
    const auto stored = Keychain::getItem(RemoteHostIdentity::service, RemoteHostIdentity::account);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->size(), 44u);  // base64 of 32 bytes

    RemoteHostIdentity::resetCacheForTesting();
    EXPECT_EQ(RemoteHostIdentity::publicKeyX963(), first);
    EXPECT_FALSE(f.logged("unreadable"));

    for (const char* damaged : {"not base64!", "AAAA", "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA="}) {
        SCOPED_TRACE(damaged);
        Keychain::setItem(RemoteHostIdentity::service, RemoteHostIdentity::account, damaged);
        RemoteHostIdentity::resetCacheForTesting();
        const auto replaced = RemoteHostIdentity::publicKeyX963();
        EXPECT_EQ(replaced.size(), 65u);
        EXPECT_NE(replaced, first);
        EXPECT_TRUE(f.logged("remote: host key in Keychain unreadable, regenerating"));
        EXPECT_NE(Keychain::getItem(RemoteHostIdentity::service, RemoteHostIdentity::account), damaged);
    }
}

TEST(RemoteSecretTest, MadeOnceKeptAndRegenerated) {
    RemoteFixture f;
    const std::string secret = RemoteSecret::current();
    EXPECT_EQ(secret.size(), 32u);
    EXPECT_EQ(secret.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(RemoteSecret::current(), secret);
    EXPECT_TRUE(f.logged("remote: generated pairing secret sessionId=" + remotekit::Pairing::deriveSessionId(secret)));
    // The secret itself never reaches the log.
    EXPECT_FALSE(f.logged(secret));

    const std::string next = RemoteSecret::regenerate();
    EXPECT_NE(next, secret);
    EXPECT_EQ(RemoteSecret::current(), next);
    EXPECT_TRUE(f.logged("remote: regenerated pairing secret sessionId="));
    // Kept under its own service, apart from the cloud items.
    EXPECT_EQ(Keychain::getItem(RemoteSecret::service, RemoteSecret::account), next);
    EXPECT_EQ(Keychain::get(RemoteSecret::account), std::nullopt);
}

}  // namespace
}  // namespace tarnwick
