#include <gtest/gtest.h>

#include "Support/ScopedEnv.h"
#include "Tarnwick/Core/Secrets/Redactor.h"
#include "Tarnwick/Core/Secrets/SecretGuard.h"
#include "TestKeys.h"

namespace tarnwick {
namespace {

constexpr std::string_view home = "/home/ada";

TEST(Redactor, PlainFormReplacesEachSecretByItsPlaceholder) {
    const test::Keys k;
    const std::string pem = "-----BEGIN OPENSSH PRIVATE KEY-----\nAAAA\nBBBB\n-----END RSA PRIVATE KEY-----";
    struct Case {
        std::string name;
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        {"OpenAI key", "key " + k.openAI + " end", "key ⟨token⟩ end"},
        {"GitHub classic", k.githubClassic, "⟨token⟩"},
        {"GitHub fine-grained", k.githubFineGrained, "⟨token⟩"},
        {"AWS", k.aws, "⟨token⟩"},
        {"Slack", k.slack, "⟨token⟩"},
        {"JWT after Bearer stays a JWT", "Authorization: Bearer " + k.jwt, "Authorization: Bearer ⟨jwt⟩"},
        {"whole PEM block, end marker of another type", "a\n" + pem + "\nb", "a\n⟨key⟩\nb"},
        {"lone PEM begin marker", "-----BEGIN EC PRIVATE KEY-----\nMHc", "⟨key⟩\nMHc"},
        {"bearer keeps its case", "bEaReR " + k.bearer24, "bEaReR ⟨token⟩"},
        {"bearer with 23 characters stays", "Bearer " + k.bearer23, "Bearer " + k.bearer23},
        {"short password value", "password: abcde", "password: ⟨redacted⟩"},
        {"name ending in a key word", "MY_GITHUB_TOKEN=abc", "MY_GITHUB_TOKEN=⟨redacted⟩"},
        {"assignment holding a key", "api_key=" + k.openAI, "api_key=⟨redacted⟩"},
        {"commit hash", "at " + k.commit + ".", "at ⟨hex⟩."},
        {"hex glued to a letter stays", "x" + k.commit, "x" + k.commit},
        {"key of no known shape", "export KEY=x " + k.random, "export KEY=x ⟨token⟩"},
        {"key of no known shape at a line start", "first\n" + k.random + "\n", "first\n⟨token⟩\n"},
        {"home folder, also as a prefix", "cd /home/ada/src; ls /home/adam", "cd ~/src; ls ~m"},
        {"long path under home, not a key", "/home/ada/Qx7Kp2Zm9Rt4Vw8Ys3Lb6N", "~/Qx7Kp2Zm9Rt4Vw8Ys3Lb6N"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = Redactor::redact(c.text, home);
        EXPECT_EQ(out, c.expected);
    }
}

// The guard flags a random key by its entropy alone; both redactions used to
// hand it on unchanged.
TEST(Redactor, KeyTheGuardFlagsDoesNotSurviveRedaction) {
    const std::string key = test::randomKey();
    const std::string tail = "Deploying...\nusing key " + key + " now\ndone";
    const std::string line = "deploy --key " + key + " --env prod";
    ASSERT_TRUE(SecretGuard::containsSecret(tail));
    ASSERT_TRUE(SecretGuard::containsSecret(line));

    const std::string plain = Redactor::redact(tail, home);
    EXPECT_EQ(plain, "Deploying...\nusing key ⟨token⟩ now\ndone");
    EXPECT_FALSE(SecretGuard::containsSecret(plain));

    const auto indexed = Redactor::redactIndexed(line, home);
    EXPECT_EQ(indexed.text, "deploy --key ⟨token:1⟩ --env prod");
    EXPECT_EQ(indexed.secrets, (SecretMap{{"⟨token:1⟩", key}}));
    EXPECT_FALSE(SecretGuard::containsSecret(indexed.text));
}

TEST(Redactor, HomeFolderComesFromTheEnvironment) {
    test::ScopedEnv env("HOME", "/home/grace/");
    EXPECT_EQ(Redactor::redact("/home/grace/notes.txt"), "~/notes.txt");
    EXPECT_EQ(Redactor::redactIndexed("ls /home/grace").text, "ls ~");
    // A home of "/" would turn every slash into "~".
    test::ScopedEnv root("HOME", "/");
    EXPECT_EQ(Redactor::redact("/usr/bin"), "/usr/bin");
}

TEST(Redactor, IndexedFormNumbersSecretsByRuleThenPosition) {
    const test::Keys k;
    struct Case {
        std::string name;
        std::string text;
        std::string expected;
        SecretMap secrets;
    };
    const Case cases[] = {
        {"bearer value only",
         "curl -H 'Authorization: Bearer " + k.bearer24 + "' x",
         "curl -H 'Authorization: Bearer ⟨token:1⟩' x",
         {{"⟨token:1⟩", k.bearer24}}},
        {"rule order before position",
         k.commit + " " + k.openAI,
         "⟨token:2⟩ ⟨token:1⟩",
         {{"⟨token:1⟩", k.openAI}, {"⟨token:2⟩", k.commit}}},
        {"assignment value only", "PASSWORD=hunter2 make", "PASSWORD=⟨token:1⟩ make", {{"⟨token:1⟩", "hunter2"}}},
        {"same secret twice gets two numbers",
         k.aws + " " + k.aws,
         "⟨token:1⟩ ⟨token:2⟩",
         {{"⟨token:1⟩", k.aws}, {"⟨token:2⟩", k.aws}}},
        {"an earlier placeholder stays, counting restarts",
         "⟨token:1⟩ " + k.slack,
         "⟨token:1⟩ ⟨token:1⟩",
         {{"⟨token:1⟩", k.slack}}},
        {"PEM blocks are not masked", "-----BEGIN PRIVATE KEY-----", "-----BEGIN PRIVATE KEY-----", {}},
        {"key of no known shape numbered after the rules",
         k.random + " " + k.openAI,
         "⟨token:2⟩ ⟨token:1⟩",
         {{"⟨token:1⟩", k.openAI}, {"⟨token:2⟩", k.random}}},
        {"home folder", "ls /home/ada/x", "ls ~/x", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto out = Redactor::redactIndexed(c.text, home);
        EXPECT_EQ(out.text, c.expected);
        EXPECT_EQ(out.secrets, c.secrets);
    }
}

}  // namespace
}  // namespace tarnwick
