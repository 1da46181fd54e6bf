// Nonces, proofs over both nonces, and the constant-time comparison.
#include <gtest/gtest.h>

#include "TarnwickRemoteKit/LocalAuth.h"

using namespace tarnwick::remotekit;

namespace {

bool isLowerHex(const std::string& s) { return s.find_first_not_of("0123456789abcdef") == std::string::npos; }

}  // namespace

TEST(LocalAuthTest, ConstantTimeEquals) {
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    };
    const Case cases[] = {
        {"", "", true}, {"", "a", false}, {"abc", "abd", false}, {"abc", "abc", true}, {"abc", "ab", false},
    };
    for (const auto& c : cases) EXPECT_EQ(LocalAuth::constantTimeEquals(c.a, c.b), c.equal) << c.a << "/" << c.b;
}

TEST(LocalAuthTest, ProofBindsLabelNonceOrderAndSecretCase) {
    using L = LocalAuth::Label;
    std::string p = LocalAuth::proof("secret", L::viewer, "h", "v");
    EXPECT_EQ(p.size(), 64u);
    EXPECT_TRUE(isLowerHex(p));
    EXPECT_EQ(p, LocalAuth::proof("secret", L::viewer, "h", "v"));
    EXPECT_NE(p, LocalAuth::proof("secret", L::host, "h", "v"));
    EXPECT_NE(p, LocalAuth::proof("secret", L::viewer, "v", "h"));
    EXPECT_NE(p, LocalAuth::proof("Secret", L::viewer, "h", "v"));
    EXPECT_TRUE(LocalAuth::verify(p, "secret", L::viewer, "h", "v"));
    std::string upper = p;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_FALSE(LocalAuth::verify(upper, "secret", L::viewer, "h", "v"));
    EXPECT_FALSE(LocalAuth::verify("", "secret", L::viewer, "h", "v"));
}

TEST(LocalAuthTest, NoncesAreFreshLowerHex) {
    auto a = LocalAuth::generateNonce(), b = LocalAuth::generateNonce();
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->size(), 32u);
    EXPECT_TRUE(isLowerHex(*a));
    EXPECT_NE(*a, *b);
}

TEST(LocalAuthTest, LabelsReadOnlyTheirExactText) {
    EXPECT_EQ(LocalAuth::labelFromRaw("host"), LocalAuth::Label::host);
    EXPECT_EQ(LocalAuth::labelFromRaw("Host"), std::nullopt);
    EXPECT_EQ(LocalAuth::labelFromRaw(""), std::nullopt);
}
