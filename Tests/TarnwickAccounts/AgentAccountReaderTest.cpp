/*
 * Checks how account names and plans are read from Claude's JSON and from the token in Codex's
 * login file. Small helpers encode claims into a token of the right shape, and tables of cases
 * feed the parsers directly. The last test goes through real files instead, steering modification
 * times to show when a cached result is reused.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "AccountsHome.h"
#include "Tarnwick/Core/Accounts/AgentAccountReader.h"

namespace tarnwick {
namespace {

using test::AccountsHome;
using Info = AgentAccountReader::Info;

// Three bytes make 24 bits, written as four characters of 6 bits. One byte left over gives two
// characters and two give three, so the 10 bytes of {"a":"bc"} become 12 + 2 = 14.
std::string base64url(const std::string& bytes) {
    static constexpr char table[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        // The casts matter where char is signed: a byte above 0x7F would otherwise be negative and
        // overwrite the higher bits of n.
        const unsigned n =
            (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8 | (unsigned char)bytes[i + 2];
        for (int shift : {18, 12, 6, 0}) out += table[(n >> shift) & 63];
    }
    const std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        const unsigned n = (unsigned char)bytes[i] << 16 | (rest == 2 ? (unsigned char)bytes[i + 1] << 8 : 0);
        out += table[(n >> 18) & 63];
        out += table[(n >> 12) & 63];
        if (rest == 2) out += table[(n >> 6) & 63];
    }
    return out;  // unpadded, as in a token
}

// The outer segments are filler; the claims travel in the middle one.
std::string token(const std::string& claims) { return "h." + base64url(claims) + ".sig"; }

TEST(AgentAccountReader, PlanNames) {
    struct Case {
        std::optional<std::string> tier, organization, plan;
    };
    // The tier is preferred: default_raven gives Raven although the organization says claude_max.
    // A tier that is empty after its prefix, as in default_claude_, falls back to the
    // organization. An organization of just claude_ yields an empty string, not an absent plan.
    const Case cases[] = {
        {"default_claude_max_20x", std::nullopt, "Max 20x"},
        {"default_raven", "claude_max", "Raven"},
        {std::nullopt, "claude_max", "Max"},
        {"default_claude_", "claude_team_plan", "Team Plan"},
        {"", std::nullopt, std::nullopt},
        {std::nullopt, "claude_", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tier.value_or("-") + "/" + c.organization.value_or("-"));
        EXPECT_EQ(AgentAccountReader::claudePlanName(c.tier, c.organization), c.plan);
    }
}

TEST(AgentAccountReader, ClaudeIdentity) {
    struct Case {
        const char* name;
        std::string json;
        std::optional<Info> info;
        std::optional<std::string> line;
    };
    // Control and direction characters are dropped one by one, so an escape sequence loses its ESC
    // but keeps the visible [31m. The email stands in when the display name is empty, or becomes
    // so after this. Half a surrogate pair turns into U+FFFD instead of failing the whole parse.
    const Case cases[] = {
        {"display name and tier",
         R"({"oauthAccount":{"displayName":"Ann","emailAddress":"a@x","organizationRateLimitTier":"default_claude_max_20x"}})",
         Info{.name = "Ann", .plan = "Max 20x"}, "Ann · Max 20x"},
        {"empty display name", R"({"oauthAccount":{"displayName":"","emailAddress":"a@x"}})", Info{.name = "a@x"},
         "a@x"},
        {"plan only", R"({"oauthAccount":{"organizationType":"claude_max"}})", Info{.plan = "Max"}, "Max"},
        {"controls and bidi overrides dropped",
         "{\"oauthAccount\":{\"displayName\":\"\\u202eAnn\\nLee\\u001b[31m\",\"organizationType\":\"claude_"
         "max\\r\\u2066\"}}",
         Info{.name = "AnnLee[31m", .plan = "Max"}, "AnnLee[31m · Max"},
        {"display name of controls alone", R"({"oauthAccount":{"displayName":"\u202e\n","emailAddress":"a@x\u0007"}})",
         Info{.name = "a@x"}, "a@x"},
        {"a name cut inside a surrogate pair", R"({"oauthAccount":{"displayName":"Ann \ud83d","emailAddress":"a@x"}})",
         Info{.name = "Ann \uFFFD"}, "Ann \uFFFD"},
        {"no oauth object", R"({"oauthAccount":"x"})", std::nullopt, std::nullopt},
        {"not an object", "[]", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto info = AgentAccountReader::parseClaude(c.json);
        EXPECT_EQ(info, c.info);
        // An absent identity has no line, so both sides are nullopt in those cases.
        EXPECT_EQ(info ? info->line() : std::nullopt, c.line);
    }
}

TEST(AgentAccountReader, TokenPayloadsOfEveryLengthDecode) {
    // Payload lengths 4n, 4n+2 and 4n+3 (4n+1 cannot come from whole bytes).
    for (const std::string claims : {R"({"a":"bc"})", R"({"a":"b"})", R"({"a":"bcd"})"}) {
        // The 10, 9 and 11 bytes encode to 14, 12 and 15 characters, so both kinds of unpadded
        // tail and the full group are decoded.
        SCOPED_TRACE(claims);
        const auto decoded = AgentAccountReader::jwtClaims(token(claims));
        ASSERT_TRUE(decoded);
        EXPECT_EQ(*decoded, nlohmann::json::parse(claims));
    }
    // Three ways to fail: no second segment, characters outside the alphabet, and a payload that
    // is valid JSON but an array.
    EXPECT_EQ(AgentAccountReader::jwtClaims("onesegment"), std::nullopt);
    EXPECT_EQ(AgentAccountReader::jwtClaims("h.$$$$.s"), std::nullopt);
    EXPECT_EQ(AgentAccountReader::jwtClaims("h." + base64url("[1]") + ".s"), std::nullopt);
}

TEST(AgentAccountReader, CodexIdentity) {
    const std::string claims = R"({"email":"c@x","https://api.openai.com/auth":{"chatgpt_plan_type":"pro plus"}})";
    // The token can be pasted into the JSON unescaped, since it holds just letters, digits, dots,
    // - and _.
    EXPECT_EQ(AgentAccountReader::parseCodex(R"({"tokens":{"id_token":")" + token(claims) + R"("}})"),
              (Info{.name = "c@x", .plan = "Pro Plus"}));
    const std::string hostile =
        R"({"email":"c@x\u202e\n","https://api.openai.com/auth":{"chatgpt_plan_type":"pro\u001b]0;x\u0007"}})";
    EXPECT_EQ(AgentAccountReader::parseCodex(R"({"tokens":{"id_token":")" + token(hostile) + R"("}})"),
              (Info{.name = "c@x", .plan = "Pro]0;x"}));
    // A token without segments and a login without tokens both give no identity, not an empty one.
    EXPECT_EQ(AgentAccountReader::parseCodex(R"({"tokens":{"id_token":"single"}})"), std::nullopt);
    EXPECT_EQ(AgentAccountReader::parseCodex(R"({"auth_mode":"apikey"})"), std::nullopt);
}

// A file is parsed again only when its modification time changes.
TEST(AgentAccountReader, ReadsAgainOnlyAfterTheFileChanged) {
    AccountsHome fx;
    const std::string path = fx.write("acc/.claude.json", R"({"oauthAccount":{"emailAddress":"one"}})");
    // This first read fills the cache that the next steps probe.
    EXPECT_EQ(AgentAccountReader::claude(fx / "acc")->name, "one");

    struct stat before {};
    ::stat(path.c_str(), &before);
    // "two" is as long as "one", so once the old time is put back neither size nor time shows the
    // change.
    fx.write("acc/.claude.json", R"({"oauthAccount":{"emailAddress":"two"}})");
    const timespec same[2] = {before.st_atim, before.st_mtim};
    ::utimensat(AT_FDCWD, path.c_str(), same, 0);
    EXPECT_EQ(AgentAccountReader::claude(fx / "acc")->name, "one");

    // Ten whole seconds ahead differs from the old time however coarse the file system's clock is.
    const timespec later[2] = {{before.st_mtim.tv_sec + 10, 0}, {before.st_mtim.tv_sec + 10, 0}};
    ::utimensat(AT_FDCWD, path.c_str(), later, 0);
    EXPECT_EQ(AgentAccountReader::claude(fx / "acc")->name, "two");

    ::unlink(path.c_str());
    // A deleted file gives no identity, even though "two" was read from it a moment before.
    EXPECT_EQ(AgentAccountReader::claude(fx / "acc"), std::nullopt);
}

}  // namespace
}  // namespace tarnwick
