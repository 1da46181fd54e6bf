/*
 * Checks the quota records themselves: settling windows whose reset time has passed, reading and
 * summarising reset credits, and converting to and from JSON. The helpers build records around one
 * fixed time that is passed in explicitly, so results do not depend on when the tests run. Most
 * tests are tables in which each case applies one method and compares the outcome. Encoding and
 * decoding must use the same epoch, because dates are written as offsets from it.
 */
#include <gtest/gtest.h>

#include "Tarnwick/Core/Quota/QuotaRecords.h"

namespace tarnwick {
namespace {

using json = nlohmann::json;

// Seconds since 1970. A record fetched at now - 100 is therefore encoded as 1799999900 with epoch
// 0.
constexpr QuotaDate now = 1'800'000'000;

// Every field is filled, and use and severity are away from their settled values, so a test can
// see which fields settling changes and which it keeps.
QuotaLimit window(std::string kind, std::optional<QuotaDate> resetsAt, double used = 0.9) {
    return QuotaLimit{.kind = std::move(kind),
                      .used = used,
                      .resetsAt = resetsAt,
                      .windowMinutes = 300,
                      .severity = "warning",
                      .scopeName = "Opus"};
}

// The fetch time lies 100 seconds before now, so a method that restamped the record would be
// noticed. The sign-in mode stays at its default, which encodes as subscription.
AgentQuota record(std::string agent, std::vector<QuotaLimit> limits) {
    return AgentQuota{.agent = std::move(agent), .limits = std::move(limits), .fetchedAt = now - 100};
}

TEST(QuotaRecords, SettlingExpiredWindows) {
    struct Case {
        const char* name;
        AgentQuota quota;
        std::optional<std::vector<std::string>> kindsLeft;  // nothing: the record is dropped
    };
    AgentQuota codexWithCredits = record("codex", {window("primary", now - 1)});
    codexWithCredits.resetCredits = 2;
    // A window has expired once its reset time is at or before now, and one without a reset time
    // stays. For codex and tarnwick records the expired windows are removed. The record goes with
    // its last window unless reset credits remain, in which case it stays with an empty list.
    const Case cases[] = {
        {"codex window one second past, no credits", record("codex", {window("primary", now - 1)}), std::nullopt},
        {"the same with two credits keeps an empty list", codexWithCredits, std::vector<std::string>{}},
        {"reset time equal to now has expired", record("codex", {window("primary", now)}), std::nullopt},
        {"no reset time never expires", record("codex", {window("primary", std::nullopt)}),
         std::vector<std::string>{"primary"}},
        {"cloud loses the passed daily window, keeps the monthly",
         record("tarnwick", {window("daily", now - 5), window("monthly", now + 5)}),
         std::vector<std::string>{"monthly"}},
        {"cloud with both passed", record("tarnwick", {window("daily", now - 5), window("monthly", now - 1)}),
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto settled = c.quota.settlingExpiredWindows(now);
        // Compared before the contents, because a dropped record and a record with no windows are
        // different outcomes.
        ASSERT_EQ(settled.has_value(), c.kindsLeft.has_value());
        if (!settled) continue;
        std::vector<std::string> kinds;
        for (const auto& l : settled->limits) kinds.push_back(l.kind);
        EXPECT_EQ(kinds, *c.kindsLeft);
        // Settling is not a fetch, so the age of the record must not change.
        EXPECT_EQ(settled->fetchedAt, c.quota.fetchedAt);
    }
}

TEST(QuotaRecords, ClaudeWindowsSettleToZeroUse) {
    // Expired Claude windows are reset in place and not removed. The session goes from 0.9 and
    // warning to 0 and normal, and loses its reset time so that it cannot expire again. Its length
    // and scope name stay.
    const AgentQuota quota = record("claude", {window("session", now - 60), window("weekly_all", now + 60)});
    auto settled = quota.settlingExpiredWindows(now);
    ASSERT_TRUE(settled);
    ASSERT_EQ(settled->limits.size(), 2u);
    const QuotaLimit& session = settled->limits[0];
    EXPECT_EQ(session.used, 0);
    EXPECT_EQ(session.severity, "normal");
    EXPECT_FALSE(session.resetsAt);
    EXPECT_EQ(session.windowMinutes, 300);
    EXPECT_EQ(session.scopeName, "Opus");
    EXPECT_EQ(settled->limits[1].used, 0.9);  // the running window is untouched
    EXPECT_EQ(quota.limits[0].used, 0.9);     // the receiver is unchanged
}

TEST(QuotaRecords, ApplyResetCredits) {
    struct Case {
        const char* name;
        json value;
        std::optional<int> credits;
        std::optional<std::vector<QuotaDate>> expirations;
        std::optional<QuotaDate> expire;
    };
    // Equal to the record's own fetch time. A credit expiring at exactly this moment is left out,
    // since the expiry has to be strictly later.
    const QuotaDate fetched = now - 100;
    // The count must be a whole number of zero or more; otherwise all three fields stay unset. In
    // the long case, five credits shrink to two dates, sorted to now + 20 and now + 50, and the
    // first becomes the expiry. The count stays 3 as reported and is not recomputed from the list.
    // A count of 0 keeps the list but sets no expiry.
    const Case cases[] = {
        {"negative count", {{"availableCount", -1}}, std::nullopt, std::nullopt, std::nullopt},
        {"fractional count", {{"availableCount", 2.5}}, std::nullopt, std::nullopt, std::nullopt},
        {"not an object", json::array({1}), std::nullopt, std::nullopt, std::nullopt},
        {"count without credits", {{"availableCount", 3}}, 3, std::nullopt, std::nullopt},
        {"only available and later than fetchedAt, ascending",
         {{"availableCount", 3},
          {"credits",
           {{{"status", "available"}, {"expiresAt", now + 50}},
            {{"status", "used"}, {"expiresAt", now + 10}},
            {{"status", "available"}, {"expiresAt", fetched}},
            {{"status", "available"}},
            {{"status", "available"}, {"expiresAt", now + 20}}}}},
         3,
         std::vector<QuotaDate>{now + 20, now + 50},
         now + 20},
        {"zero available keeps the list, no expiry",
         {{"availableCount", 0}, {"credits", {{{"status", "available"}, {"expiresAt", now + 20}}}}},
         0,
         std::vector<QuotaDate>{now + 20},
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AgentQuota quota = record("codex", {});
        quota.applyResetCredits(&c.value);
        EXPECT_EQ(quota.resetCredits, c.credits);
        EXPECT_EQ(quota.resetCreditExpirations, c.expirations);
        EXPECT_EQ(quota.resetCreditsExpire, c.expire);
    }
    AgentQuota untouched = record("codex", {});
    // A null pointer is accepted and leaves the record as it was.
    untouched.applyResetCredits(nullptr);
    EXPECT_FALSE(untouched.resetCredits);
}

TEST(QuotaRecords, ResetCreditSummary) {
    struct Case {
        const char* name;
        std::optional<int> credits;
        std::optional<std::vector<QuotaDate>> expirations;
        std::optional<QuotaDate> expire;
        std::optional<QuotaResetCreditSummary> expected;
    };
    const std::vector<QuotaDate> pastPastFuture{now - 20, now - 10, now + 30};
    // With a list, the lapsed dates are subtracted from the count: 3 - 2 leaves 1 credit expiring
    // at now + 30. With 2 - 2 the summary is still present but shows zero and no expiry, although
    // a future date is in the list. Without a list the single expiry decides, and a credit past it
    // gives no summary, while a count of 0 gives one with zero.
    const Case cases[] = {
        {"no credits", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"three credits, two lapsed", 3, pastPastFuture, std::nullopt, QuotaResetCreditSummary{1, now + 30}},
        {"two credits, two lapsed: present with zero", 2, pastPastFuture, std::nullopt,
         QuotaResetCreditSummary{0, std::nullopt}},
        {"no list, zero credits, past expiry", 0, std::nullopt, now - 5, QuotaResetCreditSummary{0, std::nullopt}},
        {"no list, one credit, past expiry", 1, std::nullopt, now - 5, std::nullopt},
        {"no list, one credit, future expiry", 1, std::nullopt, now + 5, QuotaResetCreditSummary{1, now + 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AgentQuota quota = record("codex", {});
        // The fields are set directly and not through applyResetCredits, so combinations it does
        // not produce, such as dates without a first expiry, can be tested too.
        quota.resetCredits = c.credits;
        quota.resetCreditExpirations = c.expirations;
        quota.resetCreditsExpire = c.expire;
        EXPECT_EQ(quota.resetCreditSummary(now), c.expected);
    }
}

TEST(QuotaRecords, JsonRoundTripKeepsFieldsAndEpochs) {
    AgentQuota quota = record("codex", {window("primary", now + 60)});
    quota.plan = "pro";
    quota.account = "work";
    quota.resetCredits = 2;
    quota.resetCreditsExpire = now + 10;
    quota.resetCreditExpirations = std::vector<QuotaDate>{now + 10, now + 20};
    // Encoding subtracts the epoch from each date and decoding adds it back, so both epochs must
    // lead to the same times in memory.
    for (double epoch : {epoch1970, epoch2001}) {
        SCOPED_TRACE(epoch);
        const json encoded = toJson(quota, epoch);
        EXPECT_DOUBLE_EQ(encoded["fetchedAt"].get<double>(), quota.fetchedAt - epoch);
        auto back = agentQuotaFromJson(encoded, epoch);
        ASSERT_TRUE(back);
        // Encoding the decoded record again compares all written fields at once, including the
        // plan and account that have no check of their own.
        EXPECT_EQ(toJson(*back, epoch), encoded);
        EXPECT_DOUBLE_EQ(back->limits[0].resetsAt.value(), now + 60);
        EXPECT_EQ(back->resetCreditExpirations, quota.resetCreditExpirations);
    }
    // Optional fields without a value are left out of the JSON and not written as null, which
    // keeps this record down to the four required keys.
    const json bare = toJson(record("claude", {QuotaLimit{.kind = "session", .used = 0.1, .severity = "normal"}}), 0);
    EXPECT_EQ(bare, json::parse(R"({"agent":"claude","auth":"subscription","fetchedAt":1799999900.0,
        "limits":[{"kind":"session","used":0.1,"severity":"normal"}]})"));

    AgentUsage usage{.agent = "codex", .todayTokens = 5, .weekTokens = 9, .fetchedAt = now};
    auto usageBack = agentUsageFromJson(toJson(usage, epoch2001), epoch2001);
    ASSERT_TRUE(usageBack);
    EXPECT_EQ(usageBack->weekTokens, 9);
    EXPECT_FALSE(usageBack->lifetimeTokens);
    EXPECT_DOUBLE_EQ(usageBack->fetchedAt, now);
}

TEST(QuotaRecords, DecodingRequiresTheListedKeys) {
    struct Case {
        const char* name;
        const char* text;
        bool decodes;
    };
    // agent, auth, limits and fetchedAt are required. An optional field may be missing or null,
    // but a wrong type there rejects the whole record, as does one incomplete window. Agent names
    // are open ("x" decodes), while auth must be one of the known values.
    const Case cases[] = {
        {"minimal", R"({"agent":"claude","auth":"apiKey","limits":[],"fetchedAt":1})", true},
        {"nulls read as absent", R"({"agent":"claude","auth":"cloud","limits":[],"fetchedAt":1,"plan":null,
            "resetCredits":null})",
         true},
        {"unknown keys ignored", R"({"agent":"x","auth":"unknown","limits":[],"fetchedAt":1,"extra":[1]})", true},
        {"no fetchedAt", R"({"agent":"claude","auth":"subscription","limits":[]})", false},
        {"unknown auth", R"({"agent":"claude","auth":"oauth","limits":[],"fetchedAt":1})", false},
        {"date as text", R"({"agent":"claude","auth":"apiKey","limits":[],"fetchedAt":"2026-01-01T00:00:00Z"})", false},
        {"plan of the wrong type", R"({"agent":"claude","auth":"apiKey","limits":[],"fetchedAt":1,"plan":3})", false},
        {"window without severity",
         R"({"agent":"claude","auth":"apiKey","limits":[{"kind":"session","used":0.5}],"fetchedAt":1})", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto quota = agentQuotaFromJson(json::parse(c.text), epoch1970);
        EXPECT_EQ(quota.has_value(), c.decodes);
        if (quota) {
            EXPECT_FALSE(quota->plan || quota->account || quota->resetCredits || quota->resetCreditsExpire ||
                         quota->resetCreditExpirations);
        }
    }
    EXPECT_EQ(authModeFromRaw("apiKey"), AgentAuthMode::apiKey);
    // Raw values are matched with their letter case, so a different capital gives nothing and not
    // unknown.
    EXPECT_FALSE(authModeFromRaw("ApiKey"));
}

}  // namespace
}  // namespace tarnwick
