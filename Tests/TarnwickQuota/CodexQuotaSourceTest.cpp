/*
 * Tests the Codex source at three levels: calls to a fake codex executable, reading the sign-in
 * mode from auth.json, and parsing results that are already in memory. The fixture installs the
 * fake through TARNWICK_CODEX_BIN and steers it with files in codex-home, where the command lines
 * of its runs are also collected. Answers must be written before the source is called, and the
 * collected lines are read afterwards to prove whether a child was started.
 */
#include <QDate>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include "QuotaTestKit.h"
#include "Tarnwick/Core/Quota/CodexQuotaSource.h"

namespace tarnwick {
namespace {

using json = nlohmann::json;

// These names are both the methods asked for and the keys of the canned answers and of the
// results, so all three have to agree.
const std::string rateLimits = "account/rateLimits/read";
const std::string usage = "account/usage/read";

class CodexFake : public testing::Test {
protected:
    test::QuotaHome home;
    std::string codexHome;
    void SetUp() override {
        // Mode 0755 makes the written file executable; without it the source could not start it.
        home.set("TARNWICK_CODEX_BIN", home.folder().write("bin/codex", test::fakeCodex, 0755));
        codexHome = home.folder().mkdir("codex-home");
    }
    // Writes how the fake delivers its replies, the reply for each method, and the sign-in mode
    // that fetchQuota checks first. A second call overwrites these three files but leaves the
    // calls file alone, so the recorded lines add up within a test.
    void answers(const std::string& mode, const json& byMethod, const char* authMode = "chatgpt") {
        home.folder().write("codex-home/mode", mode);
        home.folder().write("codex-home/answers.json", byMethod.dump());
        home.folder().write("codex-home/auth.json", json{{"auth_mode", authMode}}.dump());
    }
    std::string calls() const { return home.folder().read("codex-home/calls"); }
};

// Replies carry their payload under "result". call removes that layer, which is why its results go
// straight into parseQuota and parseUsage.
const json limitsAnswer = {
    {"result",
     {{"rateLimits",
       {{"planType", "plus"},
        {"primary", {{"usedPercent", 42}, {"resetsAt", 1800000000}, {"windowDurationMins", 300}}}}}}}};
const json usageAnswer = {{"result", {{"summary", {{"lifetimeTokens", 7}}}}}};

TEST_F(CodexFake, AnswersSplitOrTogetherAreBothTaken) {
    for (const char* mode : {"split", "together"}) {
        SCOPED_TRACE(mode);
        answers(mode, {{rateLimits, limitsAnswer}, {usage, usageAnswer}});
        QElapsedTimer clock;
        clock.start();
        auto results = CodexQuotaSource::call({rateLimits, usage}, codexHome, false, 20);
        EXPECT_LT(clock.elapsed(), 10000);  // ends once both are in, not at the deadline
        ASSERT_EQ(results.count(rateLimits), 1u);
        ASSERT_EQ(results.count(usage), 1u);
        auto quota = CodexQuotaSource::parseQuota(&results[rateLimits]);
        ASSERT_TRUE(quota);
        EXPECT_EQ(quota->plan, "plus");
        EXPECT_EQ(CodexQuotaSource::parseUsage(&results[usage])->lifetimeTokens, 7);
    }
    // Both methods share one child process, so two passes of the loop leave two lines and not
    // four.
    EXPECT_EQ(calls(), "app-server\napp-server\n");
}

TEST_F(CodexFake, AnErrorForOneMethodWaitsForTheDeadline) {
    answers("together", {{rateLimits, {{"error", {{"code", -1}, {"message", "no"}}}}}, {usage, usageAnswer}});
    QElapsedTimer clock;
    clock.start();
    // An error reply is not stored and does not count as an answer, so the call waits out its 1
    // second deadline and then returns the usage result alone. The upper bound of 8 seconds leaves
    // room for a slow process start and stop.
    auto results = CodexQuotaSource::call({rateLimits, usage}, codexHome, true, 1);
    EXPECT_GE(clock.elapsed(), 1000);
    EXPECT_LT(clock.elapsed(), 8000);
    EXPECT_EQ(results.count(rateLimits), 0u);
    EXPECT_EQ(results.count(usage), 1u);
    // Passing true as the third argument puts the credentials store option ahead of app-server;
    // with false the command is app-server alone.
    EXPECT_EQ(calls(), "-c cli_auth_credentials_store=\"file\" app-server\n");
}

TEST_F(CodexFake, FetchStartsNoChildForOtherSignIns) {
    for (const char* mode : {"apikey", "ChatGPT"}) {
        SCOPED_TRACE(mode);
        answers("together", {{rateLimits, limitsAnswer}}, mode);
        EXPECT_FALSE(CodexQuotaSource::fetchQuota(codexHome, true));
    }
    // Read before the accepted sign-in below, which does start a child. That later success with
    // the same answer shows that the sign-in mode caused the refusals.
    EXPECT_EQ(calls(), "");
    answers("together", {{rateLimits, limitsAnswer}});
    auto quota = CodexQuotaSource::fetchQuota(codexHome, true);
    ASSERT_TRUE(quota);
    EXPECT_EQ(quota->limits.at(0).windowMinutes, 300);
    EXPECT_EQ(quota->limits.at(0).resetsAt, 1800000000.0);
}

TEST(CodexAuthMode, FromAuthFile) {
    struct Case {
        const char* name;
        std::optional<std::string> file;
        AgentAuthMode mode;
    };
    // The mode is matched exactly, letter case included. A wrong type, a wrong document shape or a
    // missing file gives unknown and not an error.
    const Case cases[] = {
        {"chatgpt", R"({"auth_mode":"chatgpt"})", AgentAuthMode::subscription},
        {"apikey", R"({"auth_mode":"apikey"})", AgentAuthMode::apiKey},
        {"other letter case", R"({"auth_mode":"ChatGPT"})", AgentAuthMode::unknown},
        {"not a string", R"({"auth_mode":1})", AgentAuthMode::unknown},
        {"not an object", R"(["chatgpt"])", AgentAuthMode::unknown},
        {"no file", std::nullopt, AgentAuthMode::unknown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case, so the case without a file cannot find one left by an
        // earlier case.
        test::TempFolder folder;
        if (c.file) folder.write("auth.json", *c.file);
        EXPECT_EQ(CodexQuotaSource::authMode(folder.path()), c.mode);
    }
}

TEST(CodexParse, WindowSeverity) {
    struct Case {
        double percent;
        double used;
        const char* severity;
    };
    // The percentage is divided by 100 and not capped, so 150 becomes 1.5. Both thresholds are
    // inclusive: 80 is already a warning and 95 already critical, while 79.99 is still normal.
    const Case cases[] = {
        {80, 0.8, "warning"}, {79.99, 0.7999, "normal"}, {95, 0.95, "critical"}, {150, 1.5, "critical"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.percent);
        const json result = {{"rateLimits", {{"secondary", {{"usedPercent", c.percent}}}}}};
        auto quota = CodexQuotaSource::parseQuota(&result);
        ASSERT_TRUE(quota);
        ASSERT_EQ(quota->limits.size(), 1u);
        EXPECT_EQ(quota->limits[0].kind, "secondary");
        EXPECT_NEAR(quota->limits[0].used, c.used, 1e-9);
        EXPECT_EQ(quota->limits[0].severity, c.severity);
        EXPECT_FALSE(quota->limits[0].resetsAt || quota->limits[0].windowMinutes);
    }
}

TEST(CodexParse, CreditsWithoutWindows) {
    // A plan name alone is not worth a record; it takes a window or, as below, a reset credit.
    const json planOnly = {{"rateLimits", {{"planType", "plus"}}}};
    EXPECT_FALSE(CodexQuotaSource::parseQuota(&planOnly));
    json withCredits = planOnly;
    withCredits["rateLimitResetCredits"] = {{"availableCount", 1}};
    auto quota = CodexQuotaSource::parseQuota(&withCredits);
    ASSERT_TRUE(quota);
    EXPECT_TRUE(quota->limits.empty());
    EXPECT_EQ(quota->resetCredits, 1);
    const json empty = json::object();
    EXPECT_FALSE(CodexQuotaSource::parseQuota(&empty));
    EXPECT_FALSE(CodexQuotaSource::parseQuota(nullptr));
}

TEST(CodexParse, UsageBuckets) {
    const QDate today = QDate::currentDate();
    auto day = [&](int back) { return today.addDays(-back).toString("yyyy-MM-dd").toStdString(); };
    json buckets = json::array();
    // Powers of two make a wrongly included or missing day visible in the sum: today is 1,
    // yesterday 2, and seven days back 128.
    for (int back = 0; back <= 7; ++back) buckets.push_back({{"startDate", day(back)}, {"tokens", 1 << back}});
    buckets.push_back({{"startDate", day(0)}, {"tokens", 1000}});  // a later bucket for today replaces the first
    buckets.push_back({{"startDate", "yesterday"}, {"tokens", 5000}});
    // A bucket without tokens is skipped and does not replace yesterday's 2.
    buckets.push_back({{"startDate", day(1)}});
    const json result = {{"dailyUsageBuckets", buckets},
                         {"summary", {{"peakDailyTokens", 9}, {"lifetimeTokens", "x"}}}};
    auto u = CodexQuotaSource::parseUsage(&result);
    ASSERT_TRUE(u);
    EXPECT_EQ(u->todayTokens, 1000);
    EXPECT_EQ(u->weekTokens, 1000 + 2 + 4 + 8 + 16 + 32 + 64);  // the eighth day (128) left out
    EXPECT_EQ(u->peakDailyTokens, 9);
    // Text where a number belongs loses only that field; the peak next to it is still read.
    EXPECT_FALSE(u->lifetimeTokens);

    const json empty = json::object();
    auto none = CodexQuotaSource::parseUsage(&empty);
    // An empty object is a valid answer with zero use, whereas an array is no answer at all.
    ASSERT_TRUE(none);
    EXPECT_EQ(none->todayTokens, 0);
    EXPECT_EQ(none->weekTokens, 0);
    EXPECT_FALSE(none->lifetimeTokens || none->peakDailyTokens);
    const json notObject = json::array();
    EXPECT_FALSE(CodexQuotaSource::parseUsage(&notObject));
}

}  // namespace
}  // namespace tarnwick
