#include <gtest/gtest.h>

#include "Tarnwick/Core/Secrets/SecretGuard.h"
#include "TestKeys.h"

namespace tarnwick {
namespace {

TEST(SecretGuard, FlagsKnownShapesAndRandomTokens) {
    const test::Keys k;
    const std::string distinct32 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdef";  // entropy exactly 5
    const std::string twice16 = "ABCDEFGHIJKLMNOPABCDEFGHIJKLMNOP";     // entropy exactly 4
    struct Case {
        std::string name;
        std::string text;
        bool expected;
    };
    const Case cases[] = {
        {"OpenAI key", "export OPENAI=" + k.openAI, true},
        {"GitHub classic token", "git clone https://" + k.githubClassic + "@github.com/x", true},
        {"GitHub fine-grained token", k.githubFineGrained, true},
        {"AWS access key id", "id " + k.aws, true},
        {"Slack token", "post " + k.slack, true},
        {"JSON Web Token", "jwt " + k.jwt, true},
        {"PEM begin marker", "-----BEGIN RSA PRIVATE KEY-----", true},
        {"PEM begin marker without a key type", "-----BEGIN PRIVATE KEY-----", true},
        {"bearer with 23 characters", "Authorization: Bearer " + k.bearer23, false},
        {"bearer with 24 characters", "Authorization: Bearer " + k.bearer24, true},
        {"bearer in capitals", "BEARER " + k.bearer24, true},
        {"password of five characters", "password: abcde", false},
        {"password of six characters", "password: abcdef", true},
        {"commit hash", "git show " + k.commit, false},
        {"32 distinct characters", "x " + distinct32, true},
        {"16 characters twice", "x " + twice16, false},
        {"random key of no known shape", "export KEY=" + std::string(" ") + k.random, true},
        {"random key in quotes", "curl -H \"X-Key: " + k.random + "\"", true},
        {"random token of 512 characters", test::randomFrom(test::base64, 512, 20), true},
        {"random token of 513 characters", test::randomFrom(test::base64, 513, 21), false},
        {"token holding a dot", k.random.substr(0, 20) + "." + k.random.substr(20), false},
        {"token holding a non-ASCII letter", k.random + "é", false},
        {"token glued to a line break", "x\n" + k.random, false},
        {"kebab-case name after a word ending in sk", "task-runner-configuration", true},
        {"empty", "", false},
        {"prose", "the quick brown fox jumps over the lazy dog", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SecretGuard::suspectsSecret(c.text), c.expected);
        EXPECT_EQ(SecretGuard::containsSecret(c.text), c.expected);
    }
}

}  // namespace
}  // namespace tarnwick
