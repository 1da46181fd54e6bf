/*
 * Checks the cloud plan fetch against a local fake HTTP server and the shared quota file against a
 * test home folder. The cloud tests pass TarnwickQuotaSource a stub access object, wait for its
 * callback, and compare the request it sent and the windows it parsed. The shared file tests write
 * JSON to the path QuotaSharedFile::load reads and compare the agents that come back. A QuotaHome
 * is set up before anything is fetched or loaded.
 */
#include <gtest/gtest.h>

#include "QuotaTestKit.h"
#include "Tarnwick/Core/Quota/QuotaSharedFile.h"
#include "Tarnwick/Core/Quota/TarnwickQuotaSource.h"

namespace tarnwick {
namespace {

using json = nlohmann::json;

// The defaults describe a usable plan: suggestions on and a token stored. A test fills in the base
// URL and then switches off just the one condition it is about.
class TestCloudAccess : public CloudPlanAccess {
public:
    bool enabled = true;
    std::optional<std::string> stored = "CT";
    std::string base;
    bool suggestEnabled() const override { return enabled; }
    std::optional<std::string> token() const override { return stored; }
    QUrl baseURL() const override { return QUrl(QString::fromStdString(base)); }
};

// Turns the callback style into a return value: awaitResult supplies done and hands back what it
// received. An empty optional therefore means that the fetch ended without a quota.
std::optional<AgentQuota> fetchCloud(const CloudPlanAccess& access) {
    return test::awaitResult<std::optional<AgentQuota>>(
        [&](auto done) { TarnwickQuotaSource::fetchQuota(access, done); });
}

TEST(CloudPlan, AsksWithTheTokenAndReadsTheWindows) {
    test::QuotaHome home;
    test::FakeHttpServer server;
    server.reply({.status = 200, .body = R"({"tier":"pro","daily":{"used":150,"limit":100}})"});
    TestCloudAccess access;
    // The added slash covers joining: the path must still arrive as /api/suggest/usage, without a
    // doubled slash.
    access.base = server.baseURL() + "/";
    test::LogLines log;
    auto quota = fetchCloud(access);
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].path, "/api/suggest/usage");
    EXPECT_EQ(server.requests()[0].authorization, "Bearer CT");
    ASSERT_TRUE(quota);
    EXPECT_EQ(quota->agent, "tarnwick");
    EXPECT_EQ(quota->plan, "pro");
    ASSERT_EQ(quota->limits.size(), 1u);
    EXPECT_EQ(quota->limits[0].kind, "daily");
    // 150 of 100 would be 1.5, but the ratio is capped at 1.0. The log line further down keeps the
    // raw 150/100.
    EXPECT_EQ(quota->limits[0].used, 1.0);
    // No severity is derived from the use, even for a window at its cap.
    EXPECT_EQ(quota->limits[0].severity, "");
    EXPECT_EQ(quota->limits[0].windowMinutes, 1440);
    EXPECT_FALSE(quota->limits[0].resetsAt);
    EXPECT_TRUE(log.contains("quota tarnwick: tier=pro daily=150/100 reset=? monthly=なし")) << log.all();

    // The earlier reply is cleared so that the 401 answers the next request. A refusal gives no
    // quota at all, not one with an empty list.
    server.clearReplies();
    server.reply({.status = 401});
    EXPECT_FALSE(fetchCloud(access));
}

TEST(CloudPlan, NothingIsAskedWithoutSuggestionsOrToken) {
    test::QuotaHome home;
    test::FakeHttpServer server;
    TestCloudAccess off;
    off.base = server.baseURL();
    off.enabled = false;
    EXPECT_FALSE(fetchCloud(off));
    TestCloudAccess noToken;
    noToken.base = server.baseURL();
    noToken.stored.reset();
    EXPECT_FALSE(fetchCloud(noToken));
    // A failed request would also give empty results, so the request count is what proves that
    // neither access object sent anything.
    EXPECT_TRUE(server.requests().empty());
}

TEST(CloudPlan, Bodies) {
    struct Case {
        const char* name;
        const char* body;
        std::vector<std::pair<std::string, double>> windows;  // kind, used; empty: nothing
        bool resetsAt = false;
    };
    // Use is used divided by limit: 5 of 10 gives 0.5 and -5 of 10 gives -0.5. A limit of 0 or a
    // fractional count such as 1.5 drops that window, and a body with no window left gives no
    // quota. A reset time that cannot be read costs only that field, not its window.
    const Case cases[] = {
        {"limit 0 drops the window",
         R"({"daily":{"used":1,"limit":0},"monthly":{"used":5,"limit":10}})",
         {{"monthly", 0.5}}},
        {"both dropped", R"({"daily":{"used":1,"limit":0},"monthly":{"used":1.5,"limit":10}})", {}},
        {"negative use is not bounded below", R"({"monthly":{"used":-5,"limit":10}})", {{"monthly", -0.5}}},
        {"reset with fractions",
         R"({"daily":{"used":1,"limit":2,"resetsAt":"2026-01-01T00:00:00.5Z"}})",
         {{"daily", 0.5}},
         true},
        {"reset without fractions",
         R"({"daily":{"used":1,"limit":2,"resetsAt":"2026-01-01T00:00:00Z"}})",
         {{"daily", 0.5}},
         true},
        {"a bare date keeps the window", R"({"daily":{"used":1,"limit":2,"resetsAt":"2026-01-01"}})", {{"daily", 0.5}}},
        {"not an object", R"([1])", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto quota = TarnwickQuotaSource::parse(c.body);
        ASSERT_EQ(quota.has_value(), !c.windows.empty());
        if (!quota) continue;
        ASSERT_EQ(quota->limits.size(), c.windows.size());
        for (std::size_t i = 0; i < c.windows.size(); ++i) {
            EXPECT_EQ(quota->limits[i].kind, c.windows[i].first);
            EXPECT_DOUBLE_EQ(quota->limits[i].used, c.windows[i].second);
            EXPECT_EQ(quota->limits[i].resetsAt.has_value(), c.resetsAt);
        }
    }
    test::LogLines log;
    TarnwickQuotaSource::parse(R"({"monthly":{"used":5,"limit":10,"resetsAt":"2026-02-01T00:00:00Z"}})");
    EXPECT_TRUE(log.contains("quota tarnwick: tier=? daily=なし monthly=5/10 reset=2026-02-01T00:00:00Z"));
}

TEST(SharedFile, Payloads) {
    // load takes no time argument, so the payloads are built around the real clock. A reset 60
    // seconds ahead leaves room for the test to run, and -5 is already past.
    const double now = quotaNow();
    auto element = [&](const char* agent, double resetsIn) {
        return json{{"agent", agent},
                    {"auth", "subscription"},
                    {"fetchedAt", now - 30},
                    {"limits", {{{"kind", "w"}, {"used", 0.7}, {"severity", "normal"}, {"resetsAt", now + resetsIn}}}}};
    };
    struct Case {
        const char* name;
        json payload;
        std::vector<std::string> agents;
    };
    const json valid = json::array({element("codex", 60), element("claude", 60)});
    json isoDate = element("claude", 60);
    isoDate["fetchedAt"] = "2026-01-01T00:00:00Z";
    // The version has to be present and a number, but its value is not compared: 99 loads, while
    // the text "1" does not. One element that fails to decode empties the whole result, including
    // the good codex element before it.
    const Case cases[] = {
        {"empty list", {{"version", 1}, {"quotas", json::array()}}, {}},
        {"file order kept", {{"version", 1}, {"quotas", valid}}, {"codex", "claude"}},
        {"any version", {{"version", 99}, {"quotas", valid}}, {"codex", "claude"}},
        {"no version", {{"quotas", valid}}, {}},
        {"version as text", {{"version", "1"}, {"quotas", valid}}, {}},
        {"an ISO date spoils the file", {{"version", 1}, {"quotas", json::array({element("codex", 60), isoDate})}}, {}},
        {"passed windows: codex dropped, claude kept",
         {{"version", 1}, {"quotas", json::array({element("codex", -5), element("claude", -5)})}},
         {"claude"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::QuotaHome home;
        home.folder().write("data/harborlight/quota-shared.json", c.payload.dump());
        const auto quotas = QuotaSharedFile::load();
        std::vector<std::string> agents;
        for (const auto& q : quotas) agents.push_back(q.agent);
        EXPECT_EQ(agents, c.agents);
        // Picked by the case name, so that name must keep starting with "passed" for these checks
        // to run. The claude window drops from 0.7 to 0 and stays in the list.
        if (std::string(c.name).starts_with("passed")) {
            EXPECT_EQ(quotas.at(0).limits.at(0).used, 0);
            EXPECT_EQ(quotas.at(0).limits.at(0).severity, "normal");
        }
    }
}

TEST(SharedFile, MissingOrOversizedIsEmpty) {
    test::QuotaHome home;
    EXPECT_TRUE(QuotaSharedFile::load().empty());
    const std::string valid = R"({"version":1,"quotas":[{"agent":"claude","auth":"apiKey","limits":[],"fetchedAt":1,
        "resetCredits":1}]})";
    home.folder().write("data/harborlight/quota-shared.json", valid);
    EXPECT_EQ(QuotaSharedFile::load().size(), 1u);
    // Trailing spaces keep the JSON valid, so size alone can cause the refusal. The file ends up
    // over the limit by exactly the length of the valid text.
    home.folder().write("data/harborlight/quota-shared.json",
                        valid + std::string(static_cast<std::size_t>(QuotaSharedFile::maxFileBytes), ' '));
    EXPECT_TRUE(QuotaSharedFile::load().empty());
}

}  // namespace
}  // namespace tarnwick
