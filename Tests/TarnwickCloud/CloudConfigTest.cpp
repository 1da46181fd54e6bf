/*
 * Tests which override URLs the cloud configuration accepts and how the texts of the sign-in proof
 * are formed. The URL tests run tables through the two override functions, where an empty result
 * means refused, and trace the URL so that a failing row names itself. The proof test compares one
 * challenge with a known hash and checks the random texts for length, alphabet and change between
 * calls.
 */
#include "Tarnwick/Core/Cloud/CloudConfig.h"

#include <gtest/gtest.h>

#include "Tarnwick/Core/Cloud/CloudAccount.h"

namespace tarnwick {
namespace {

TEST(CloudConfigTest, OverrideOnlyWhereTheBearerCannotBeReadOnTheWay) {
    struct Case {
        const char* url;
        bool accepted;
    };
    // https passes with a remote host, http needs loopback. 127.0.0.1.example.test merely begins
    // like a loopback address, so a prefix match on the host would let it through; a user and
    // password rule out even https.
    const Case cases[] = {
        {"https://cloud.example.test", true},
        {"http://127.0.0.1:8080", true},
        {"http://[::1]:9", true},
        {"http://localhost:1", true},
        {"http://LOCALHOST:1", true},
        {"http://10.0.0.1", false},
        {"http://127.0.0.1.example.test", false},
        {"http://example.test", false},
        {"ftp://127.0.0.1", false},
        {"https://user:pw@example.test", false},
        {"not a url", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(!CloudConfig::acceptedOverride(QString::fromUtf8(c.url)).isEmpty(), c.accepted);
    }
}

// The relay's test URL receives the pairing secret: plain ws only to loopback.
TEST(CloudConfigTest, RelayOverrideOnlyToLoopback) {
    struct Case {
        const char* url;
        bool accepted;
    };
    // Here wss to a remote host is refused, unlike https in the table above.
    const Case cases[] = {
        {"ws://127.0.0.1:8080", true},
        {"ws://localhost:1", true},
        {"ws://[::1]:2", true},
        {"ws://10.0.0.1:1", false},
        {"wss://relay.example.test", false},
        {"http://127.0.0.1:1", false},
        {"ws://u:p@127.0.0.1:1", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(!CloudConfig::acceptedRelayOverride(QString::fromUtf8(c.url)).isEmpty(), c.accepted);
    }
}

TEST(CloudAccountTest, ProofKeyTexts) {
    // SHA-256 of "abc" (ba7816bf...), base64url without padding; the "-" and
    // "_" show the URL alphabet.
    EXPECT_EQ(CloudAccount::challenge("abc"), "ungWv48Bz-pBQUDeXa4iI7ADYaOWF3qctBD_YfIAFa0");
    for (int count : {32, 16}) {
        // Base64 carries 6 bits per character and the padding is dropped: 32 bytes are 256 bits,
        // so 43 characters; 16 bytes are 128 bits, so 22.
        const std::string text = CloudAccount::randomURLBase64(count);
        EXPECT_EQ(text.size(), count == 32 ? 43u : 22u);
        EXPECT_EQ(text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
                  std::string::npos);
        EXPECT_NE(text, CloudAccount::randomURLBase64(count));
    }
}

}  // namespace
}  // namespace tarnwick
