#include <QNetworkInterface>
#include <QUrl>

#include <gtest/gtest.h>

#include "QuotaTestKit.h"
#include "Tarnwick/Core/Quota/ClaudeQuotaSource.h"
#include "Tarnwick/Core/Quota/QuotaRequest.h"

namespace tarnwick {
namespace {

using json = nlohmann::json;
using test::FakeHttpServer;
using test::LogLines;
using test::QuotaHome;
using FetchResult = ClaudeQuotaSource::FetchResult;

const std::string service = "Claude Code-credentials";

std::string tokenDoc(const std::string& token, std::optional<double> expiresAtMs = std::nullopt) {
    json inner = {{"accessToken", token}, {"subscriptionType", "max"}};
    if (expiresAtMs) inner["expiresAt"] = *expiresAtMs;
    return json{{"claudeAiOauth", inner}}.dump();
}

double futureMs() { return (quotaNow() + 3600) * 1000; }
double pastMs() { return (quotaNow() - 3600) * 1000; }

FetchResult fetch(const std::optional<std::string>& file = std::nullopt) {
    return test::awaitResult<FetchResult>(
        [&](std::function<void(FetchResult)> done) { ClaudeQuotaSource::fetchQuota(service, file, done); });
}

const QByteArray fiveHourBody = R"({"five_hour":{"utilization":80}})";

TEST(ClaudeUsageBody, Windows) {
    struct Case {
        const char* name;
        const char* body;
        // kind, used, severity, windowMinutes of each limit; empty: no quota
        std::vector<std::tuple<std::string, double, std::string, int>> limits;
    };
    const Case cases[] = {
        {"five hour at 80", R"({"five_hour":{"utilization":80}})", {{"session", 0.8, "warning", 300}}},
        {"five hour at 95", R"({"five_hour":{"utilization":95}})", {{"session", 0.95, "critical", 300}}},
        {"five hour at 79.9", R"({"five_hour":{"utilization":79.9}})", {{"session", 0.799, "normal", 300}}},
        {"empty limits list falls back to the window keys",
         R"({"limits":[],"seven_day":{"utilization":10}})",
         {{"weekly_all", 0.1, "normal", 10080}}},
        {"limits without kind: nothing, window keys ignored",
         R"({"limits":[{"percent":50}],"five_hour":{"utilization":80}})",
         {}},
        {"element without severity is normal whatever its percent",
         R"({"limits":[{"kind":"opus","percent":99}]})",
         {{"opus", 0.99, "normal", 10080}}},
        {"element severity is taken as sent",
         R"({"limits":[{"kind":"session","percent":1,"severity":"critical"}]})",
         {{"session", 0.01, "critical", 300}}},
        {"no usable key", R"({"other":1})", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto quota = ClaudeQuotaSource::parseUsage(c.body, "max");
        ASSERT_EQ(quota.has_value(), !c.limits.empty());
        if (!quota) continue;
        EXPECT_EQ(quota->agent, "claude");
        EXPECT_EQ(quota->plan, "max");
        ASSERT_EQ(quota->limits.size(), c.limits.size());
        for (std::size_t i = 0; i < c.limits.size(); ++i) {
            const auto& [kind, used, severity, minutes] = c.limits[i];
            EXPECT_EQ(quota->limits[i].kind, kind);
            EXPECT_NEAR(quota->limits[i].used, used, 1e-9);
            EXPECT_EQ(quota->limits[i].severity, severity);
            EXPECT_EQ(quota->limits[i].windowMinutes, minutes);
            EXPECT_FALSE(quota->limits[i].resetsAt);
        }
    }
}

TEST(ClaudeUsageBody, ResetDatesAndScope) {
    auto quota = ClaudeQuotaSource::parseUsage(R"({"limits":[
        {"kind":"session","resets_at":"2026-03-01T10:00:00.250Z","scope":{"model":{"display_name":"Opus"}}},
        {"kind":"week","resets_at":"2026-03-01T10:00:00+01:00","scope":{"model":"Opus"}},
        {"kind":"x","resets_at":1772359200},
        {"kind":"y","resets_at":"2026-03-01"}]})",
                                               std::nullopt);
    ASSERT_TRUE(quota);
    ASSERT_EQ(quota->limits.size(), 4u);
    EXPECT_DOUBLE_EQ(quota->limits[0].resetsAt.value(), 1772359200.25);
    EXPECT_DOUBLE_EQ(quota->limits[1].resetsAt.value(), 1772359200 - 3600);
    EXPECT_FALSE(quota->limits[2].resetsAt);
    EXPECT_FALSE(quota->limits[3].resetsAt);
    EXPECT_EQ(quota->limits[0].scopeName, "Opus");
    EXPECT_FALSE(quota->limits[1].scopeName);
    LogLines log;
    EXPECT_FALSE(ClaudeQuotaSource::parseUsage("[1]", std::nullopt));
    EXPECT_TRUE(log.contains("claudeQuota: unparsable body"));
}

class ClaudeFetch : public testing::Test {
protected:
    QuotaHome home;
    FakeHttpServer server;
    LogLines log;
    void SetUp() override { home.set("TARNWICK_ENDPOINT_CLAUDE_USAGE", server.baseURL()); }
    std::vector<std::string> tokensSent() const {
        std::vector<std::string> tokens;
        for (const auto& r : server.requests()) tokens.push_back(r.authorization.toStdString());
        return tokens;
    }
};

TEST_F(ClaudeFetch, SendsTheTokenAndReadsTheWindows) {
    home.setItem(service, tokenDoc("T", futureMs()) + "\n");
    server.reply({.status = 200, .body = fiveHourBody});
    const FetchResult result = fetch();
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].method, "GET");
    EXPECT_EQ(server.requests()[0].path, "/api/oauth/usage");
    EXPECT_EQ(server.requests()[0].authorization, "Bearer T");
    EXPECT_EQ(server.requests()[0].beta, "oauth-2025-04-20");
    ASSERT_TRUE(result.quota);
    EXPECT_EQ(result.quota->plan, "max");
    EXPECT_EQ(result.quota->limits.at(0).severity, "warning");
    EXPECT_FALSE(result.rateLimited || result.unauthorized || result.signedOut);
    EXPECT_EQ(log.all().find("Bearer"), std::string::npos);
}

// Each case fetches once with `first` in the credentials file (priming the
// cache when `prime`), then puts `second` there and fetches again.
TEST_F(ClaudeFetch, RefusedTokenRules) {
    struct Case {
        const char* name;
        std::string first;
        bool prime;
        std::string second;
        std::vector<FakeHttpServer::Reply> replies;  // for the fetch under test
        std::vector<std::string> sent;               // by the fetch under test
        bool unauthorized, rateLimited, quota;
        const char* logged;
    };
    const std::string a = tokenDoc("A", futureMs()), b = tokenDoc("B", futureMs());
    const Case cases[] = {
        {"a token just read is not retried",
         a,
         false,
         a,
         {{.status = 401}},
         {"Bearer A"},
         true,
         false,
         false,
         "claudeQuota: HTTP 401"},
        {"a cached token refused while the file holds another",
         a,
         true,
         b,
         {{.status = 401}, {.status = 200, .body = fiveHourBody}},
         {"Bearer A", "Bearer B"},
         false,
         false,
         true,
         "claudeQuota: cached token 401"},
        {"the second request is not retried again",
         a,
         true,
         b,
         {{.status = 401}},
         {"Bearer A", "Bearer B"},
         true,
         false,
         false,
         "claudeQuota: HTTP 401"},
        {"a cached token refused while the file holds the same",
         a,
         true,
         a,
         {{.status = 401}},
         {"Bearer A"},
         true,
         false,
         false,
         "トークン同じ"},
        {"an expired token with no newer one sends nothing",
         tokenDoc("A", pastMs()),
         false,
         tokenDoc("A", pastMs()),
         {},
         {},
         true,
         false,
         false,
         "トークン失効"},
        {"an expired cached token re-read to a valid one",
         tokenDoc("A", pastMs()),
         true,
         b,
         {{.status = 401}},
         {"Bearer B"},
         true,
         false,
         false,
         "claudeQuota: HTTP 401"},
        {"rate limited", a, false, a, {{.status = 429}}, {"Bearer A"}, false, true, false, "claudeQuota: HTTP 429"},
        {"server error", a, false, a, {{.status = 500}}, {"Bearer A"}, false, false, false, "claudeQuota: HTTP 500"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClaudeQuotaSource::resetForTesting();
        FakeHttpServer fake;
        home.set("TARNWICK_ENDPOINT_CLAUDE_USAGE", fake.baseURL());
        const std::string file = home.folder().write("creds.json", c.first);
        if (c.prime) {
            fake.reply({.status = 200, .body = fiveHourBody});
            fetch(file);
        }
        const std::size_t before = fake.requests().size();
        home.folder().write("creds.json", c.second);
        fake.clearReplies();
        for (const auto& r : c.replies) fake.reply(r);
        LogLines lines;
        const FetchResult result = fetch(file);
        std::vector<std::string> sent;
        for (std::size_t i = before; i < fake.requests().size(); ++i)
            sent.push_back(fake.requests()[i].authorization.toStdString());
        EXPECT_EQ(sent, c.sent);
        EXPECT_EQ(result.unauthorized, c.unauthorized);
        EXPECT_EQ(result.rateLimited, c.rateLimited);
        EXPECT_EQ(result.quota.has_value(), c.quota);
        EXPECT_FALSE(result.signedOut);
        EXPECT_TRUE(lines.contains(c.logged)) << lines.all();
    }
}

TEST(ClaudeCredentials, ItemOutputParses) {
    struct Case {
        const char* name;
        std::string item;
        std::optional<std::string> token;
        std::optional<QuotaDate> expiresAt;
    };
    const Case cases[] = {
        {"line feed", tokenDoc("T") + "\n", "T", std::nullopt},
        {"carriage return and line feed", tokenDoc("T") + "\r\n", "T", std::nullopt},
        {"trailing spaces and tabs", tokenDoc("T") + "  \t ", "T", std::nullopt},
        {"integer milliseconds", R"({"claudeAiOauth":{"accessToken":"T","expiresAt":1800000000000}})", "T",
         1800000000.0},
        {"floating milliseconds", R"({"claudeAiOauth":{"accessToken":"T","expiresAt":1800000000000.0}})", "T",
         1800000000.0},
        {"token at the top level", R"({"accessToken":"T"})", "T", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QuotaHome home;
        home.setItem(service, c.item);
        auto creds = ClaudeQuotaSource::credentials(service, std::nullopt);
        ASSERT_EQ(creds.has_value(), c.token.has_value());
        EXPECT_EQ(creds->accessToken, *c.token);
        EXPECT_EQ(creds->expiresAt, c.expiresAt);
    }
}

TEST(ClaudeCredentials, EmptyItemTokenMeansSignedOutUntilTheItemGoes) {
    QuotaHome home;
    FakeHttpServer server;
    home.set("TARNWICK_ENDPOINT_CLAUDE_USAGE", server.baseURL());
    home.writeCredentialsFile(tokenDoc("FILE"));
    home.setItem(service, R"({"claudeAiOauth":{"accessToken":""}})");
    LogLines log;
    EXPECT_FALSE(ClaudeQuotaSource::credentials(service, std::nullopt));
    EXPECT_TRUE(log.contains("claudeQuota: keychain のトークンが空(ログアウト状態 — 再ログインが必要)" + service));
    const FetchResult result = fetch();
    EXPECT_TRUE(result.signedOut);
    EXPECT_FALSE(result.unauthorized || result.rateLimited || result.quota);
    EXPECT_FALSE(log.contains("claudeQuota: no credentials"));
    EXPECT_TRUE(server.requests().empty());

    home.removeItem(service);  // signed in again elsewhere, item deleted
    auto creds = ClaudeQuotaSource::credentials(service, std::nullopt);
    ASSERT_TRUE(creds);
    EXPECT_EQ(creds->accessToken, "FILE");
    EXPECT_TRUE(log.contains("claudeQuota: security exit 1"));
}

TEST(ClaudeCredentials, TopLevelEmptyTokenIsUnparsableNotSignedOut) {
    QuotaHome home;
    home.writeCredentialsFile(tokenDoc("FILE"));
    home.setItem(service, R"({"accessToken":""})");
    LogLines log;
    auto creds = ClaudeQuotaSource::credentials(service, std::nullopt);
    ASSERT_TRUE(creds);
    EXPECT_EQ(creds->accessToken, "FILE");
    EXPECT_TRUE(log.contains("claudeQuota: keychain data unparsable"));
}

TEST(ClaudeCredentials, SilentToolIsGivenUpForTheProcess) {
    QuotaHome home;
    home.hangItem(service);
    const std::string file = home.folder().write("creds.json", tokenDoc("FILE"));
    LogLines log;
    auto creds = ClaudeQuotaSource::credentials(service, file);
    ASSERT_TRUE(creds);
    EXPECT_EQ(creds->accessToken, "FILE");
    EXPECT_EQ(log.count("claudeQuota: security が 3 秒返らない(ACL ダイアログ?)— keychain 経路を放棄"), 1);
    EXPECT_EQ(home.secretToolRuns(), 1);

    home.setItem("other", tokenDoc("ITEM"));
    EXPECT_EQ(ClaudeQuotaSource::credentials("other", file)->accessToken, "FILE");
    EXPECT_FALSE(ClaudeQuotaSource::credentials("other", home.folder() / "missing.json"));
    EXPECT_EQ(home.secretToolRuns(), 1);
    EXPECT_EQ(log.count("keychain 経路を放棄"), 1);
    EXPECT_TRUE(log.contains("claudeQuota: no credentials(keychain 経路 放棄済み・ファイルも無し)"));
}

TEST(ClaudeCredentials, MissingEverywhereNamesTheRoute) {
    QuotaHome home;
    LogLines log;
    EXPECT_FALSE(ClaudeQuotaSource::credentials(service, std::nullopt));
    EXPECT_TRUE(log.contains("claudeQuota: no credentials(keychain 経路 空・ファイルも無し)"));
}

TEST(ClaudeCredentials, TokenExpiryIsCachedWhileTheItemIsUnchanged) {
    QuotaHome home;
    const std::string file = home.writeCredentialsFile(tokenDoc("A", 1800000000000.0));
    test::backdate(file, 100);
    auto expiry = [] {
        return test::awaitResult<std::optional<QuotaDate>>(
            [](auto done) { ClaudeQuotaSource::tokenExpiresAt(service, std::nullopt, done); });
    };
    EXPECT_EQ(expiry(), 1800000000.0);
    const int runs = home.secretToolRuns();
    EXPECT_EQ(expiry(), 1800000000.0);
    EXPECT_EQ(home.secretToolRuns(), runs);  // answered from the cache

    home.writeCredentialsFile(tokenDoc("B", 1900000000000.0));  // a new modification date
    EXPECT_EQ(expiry(), 1900000000.0);
    ClaudeQuotaSource::clearCredentialsCache(service);
    EXPECT_EQ(expiry(), 1900000000.0);
    EXPECT_EQ(home.secretToolRuns(), runs + 2);
}

TEST(ClaudeCredentials, ModificationDateFollowsTheServiceFolder) {
    QuotaHome home;
    EXPECT_FALSE(ClaudeQuotaSource::credentialsModifiedAt(service));
    const std::string file = home.writeCredentialsFile(tokenDoc("A"));
    test::backdate(file, 1000);
    auto date = ClaudeQuotaSource::credentialsModifiedAt(service);
    ASSERT_TRUE(date);
    EXPECT_NEAR(*date, quotaNow() - 1000, 5);
    EXPECT_FALSE(ClaudeQuotaSource::credentialsModifiedAt("Claude Code-credentials-0badf00d"));
}

TEST(BearerRule, OnlyTlsOrLoopback) {
    struct Case {
        const char* url;
        bool allowed;
    };
    const Case cases[] = {
        {"https://api.example.com/api/oauth/usage", true},
        {"http://127.0.0.1:8080/x", true},
        {"http://127.8.9.10/x", true},
        {"http://[::1]:9/x", true},
        {"http://localhost:9/x", true},
        {"http://api.example.com/x", false},
        {"http://192.168.1.5/x", false},
        {"http://127.0.0.1.example.com/x", false},
        {"http://localhost.example.com/x", false},
        {"ftp://127.0.0.1/x", false},
        {"not a url", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(QuotaRequest::bearerAllowed(QUrl(c.url)), c.allowed);
    }
}

TEST_F(ClaudeFetch, PlainHttpToAnotherAddressOfThisMachineSendsNothing) {
    QHostAddress outside;
    for (const QHostAddress& a : QNetworkInterface::allAddresses())
        if (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback()) outside = a;
    ASSERT_FALSE(outside.isNull()) << "this machine has no address besides loopback";
    FakeHttpServer there(outside);
    ASSERT_TRUE(there.listening());
    there.reply({.status = 200, .body = fiveHourBody});
    home.set("TARNWICK_ENDPOINT_CLAUDE_USAGE", there.baseURL());
    home.setItem(service, tokenDoc("SECRET"));
    const FetchResult result = fetch();
    EXPECT_TRUE(there.requests().empty());
    EXPECT_FALSE(result.quota || result.unauthorized || result.rateLimited || result.signedOut);
    EXPECT_TRUE(log.contains("host " + outside.toString().toStdString())) << log.all();
    EXPECT_EQ(log.all().find("SECRET"), std::string::npos);
}

TEST_F(ClaudeFetch, RedirectIsNotFollowedWithTheToken) {
    FakeHttpServer elsewhere;
    elsewhere.reply({.status = 200, .body = fiveHourBody});
    server.reply(
        {.status = 302,
         .extraHeaders = "Location: " + QByteArray::fromStdString(elsewhere.baseURL()) + "/api/oauth/usage\r\n"});
    home.setItem(service, tokenDoc("T"));
    const FetchResult result = fetch();
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_TRUE(elsewhere.requests().empty());
    EXPECT_FALSE(result.quota);
    EXPECT_TRUE(log.contains("claudeQuota: HTTP 302"));
}

}  // namespace
}  // namespace tarnwick
