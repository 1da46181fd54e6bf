#include <QEventLoop>
#include <QProcess>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "QuotaTestKit.h"
#include "Tarnwick/Core/Accounts/ClaudeAccountStore.h"
#include "Tarnwick/Core/Quota/QuotaRecords.h"

namespace tarnwick {
namespace {

using json = nlohmann::json;

// Runs the tool while this thread's event loop keeps the fake servers
// answering; its output lines as JSON.
std::vector<json> runTool(const QStringList& args) {
    QProcess tool;
    QEventLoop loop;
    QObject::connect(&tool, &QProcess::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    tool.start(TARNWICK_QUOTA_TOOL, args);
    if (tool.waitForStarted() && tool.state() != QProcess::NotRunning) loop.exec();
    EXPECT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    std::vector<json> lines;
    for (const QByteArray& line : tool.readAllStandardOutput().split('\n'))
        if (!line.isEmpty()) lines.push_back(json::parse(line.toStdString()));
    return lines;
}

const std::string service = "Claude Code-credentials";
const QByteArray body = R"({"five_hour":{"utilization":50,"resets_at":"2030-01-01T00:00:00Z"}})";

TEST(QuotaTool, ClaudeKeepsItsCacheAcrossRepeats) {
    test::QuotaHome home;
    test::FakeHttpServer server;
    home.set("TARNWICK_ENDPOINT_CLAUDE_USAGE", server.baseURL());
    // The first read finds A, any later one B: the second fetch must still
    // send the cached A, and only its refusal reads B.
    home.setItem(service, R"({"claudeAiOauth":{"accessToken":"A"}})");
    home.setNextItem(service, R"({"claudeAiOauth":{"accessToken":"B"}})");
    server.reply({.status = 200, .body = body});
    server.reply({.status = 401});
    server.reply({.status = 200, .body = body});
    const auto lines = runTool({"claude", "--repeat", "2"});
    ASSERT_EQ(lines.size(), 2u);
    std::vector<std::string> sent;
    for (const auto& r : server.requests()) sent.push_back(r.authorization.toStdString());
    EXPECT_EQ(sent, (std::vector<std::string>{"Bearer A", "Bearer A", "Bearer B"}));
    for (const json& line : lines) {
        EXPECT_EQ(line["quota"]["limits"][0]["kind"], "session");
        EXPECT_EQ(line["quota"]["limits"][0]["resetsAt"], 1893456000.0);
        EXPECT_FALSE(line["unauthorized"].get<bool>() || line["rateLimited"].get<bool>() ||
                     line["signedOut"].get<bool>());
    }
}

TEST(QuotaTool, ClaudeReportsSignedOut) {
    test::QuotaHome home;
    home.setItem(service, R"({"claudeAiOauth":{"accessToken":""}})");
    home.writeCredentialsFile(R"({"claudeAiOauth":{"accessToken":"FILE"}})");
    const auto lines = runTool({"claude"});
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], json::parse(R"({"quota":null,"rateLimited":false,"unauthorized":false,"signedOut":true})"));
}

TEST(QuotaTool, SettleAndCreditsOverOneRecord) {
    test::QuotaHome home;
    const std::string file = home.folder().write("record.json", R"({"agent":"codex","auth":"subscription",
        "fetchedAt":100,"limits":[{"kind":"primary","used":0.5,"severity":"normal","resetsAt":200}],
        "resetCredits":3,"resetCreditExpirations":[150,160,300]})");
    const QString path = QString::fromStdString(file);
    EXPECT_EQ(runTool({"settle", path, "--now", "199"}).at(0)["quota"]["limits"].size(), 1u);
    EXPECT_EQ(runTool({"settle", path, "--now", "200"}).at(0)["quota"]["limits"], json::array());
    EXPECT_EQ(runTool({"credits", path, "--now", "170"}).at(0),
              json::parse(R"({"summary":{"count":1,"expiresAt":300.0}})"));
}

// The quota service inside the tool, against the sources' fakes: the usage
// endpoint, the secret store, a fake `codex` and (when a test puts one on
// PATH) a fake `claude`.
class WatchFixture : public testing::Test {
protected:
    void SetUp() override {
        home.set("TARNWICK_ENDPOINT_CLAUDE_USAGE", server.baseURL());
        home.set("TARNWICK_DEBUG", "1");
        home.set("PATH", home.toolsDir());
        home.set("TARNWICK_CODEX_BIN", home.folder().write("bin/codex", test::fakeCodex, 0755));
        const json limits = {
            {"result",
             {{"rateLimits",
               {{"planType", "plus"},
                {"primary", {{"usedPercent", 10}, {"resetsAt", 4000000000}, {"windowDurationMins", 300}}}}}}}};
        home.folder().write("home/.codex/mode", "together");
        home.folder().write("home/.codex/answers.json",
                            json{{"account/rateLimits/read", limits},
                                 {"account/usage/read", {{"result", {{"summary", {{"lifetimeTokens", 7}}}}}}}}
                                .dump());
        home.folder().write("home/.codex/auth.json", R"({"auth_mode":"chatgpt"})");
    }
    std::string expiring(const std::string& token, double inSeconds) const {
        return json{{"claudeAiOauth", {{"accessToken", token}, {"expiresAt", (quotaNow() + inSeconds) * 1000}}}}.dump();
    }
    void addWork() {
        const std::string dir = home.folder().mkdir("home/.claude-work");
        home.folder().write("home/.claude-work/.claude.json", R"({"oauthAccount":{"accountUuid":"u-work"}})");
        ClaudeAccountStore::setExtras({{.name = "work", .dir = dir}});
        home.setItem(ClaudeAccountStore::keychainService(dir), expiring("W", 3600));
    }
    std::vector<std::string> tokensSent() const {
        std::vector<std::string> sent;
        for (const auto& r : server.requests()) sent.push_back(r.authorization.toStdString());
        return sent;
    }
    std::string debugLog() const { return home.folder().read("state/tarnwick/debug.log"); }
    static int count(const std::string& text, const std::string& fragment) {
        int n = 0;
        for (auto at = text.find(fragment); at != std::string::npos; at = text.find(fragment, at + 1)) ++n;
        return n;
    }

    test::QuotaHome home;
    test::FakeHttpServer server;
};

TEST_F(WatchFixture, RateLimitedExtraRestsWhileOthersAreFetched) {
    addWork();
    home.setItem(service, expiring("D", 3600));
    server.reply({.status = 200, .body = body});
    server.reply({.status = 429});
    server.reply({.status = 200, .body = body});
    const auto lines = runTool({"watch", "--cycles", "2"});
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0]["quotas"], json::array());
    EXPECT_EQ(lines[1]["fetchStatus"], json::parse(R"({"claude/":"ok","claude/work":"rateLimited","codex/":"ok"})"));
    EXPECT_EQ(lines[2]["fetchStatus"], lines[1]["fetchStatus"]);
    // The second cycle came at once: "work" was not asked again within its 240 s.
    EXPECT_EQ(tokensSent(), (std::vector<std::string>{"Bearer D", "Bearer W", "Bearer D"}));
    std::vector<std::string> keys;
    for (const auto& q : lines[2]["quotas"])
        keys.push_back(q["agent"].get<std::string>() + "/" + q.value("account", ""));
    EXPECT_EQ(keys, (std::vector<std::string>{"claude/", "codex/"}));
    EXPECT_EQ(lines[2]["usages"][0]["lifetimeTokens"], 7);
    EXPECT_NE(debugLog().find("quota: claude(work) 429 — 240s バックオフ"), std::string::npos);

    // A restart shows the snapshot and asks nobody.
    const auto again = runTool({"watch", "--cycles", "0"});
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0]["quotas"], lines[2]["quotas"]);
    EXPECT_EQ(again[0]["usages"], lines[2]["usages"]);
    EXPECT_EQ(server.requests().size(), 3u);
}

TEST_F(WatchFixture, ExpiringTokenIsRenewedByTheCLIBeforeTheFetch) {
    // The default account's token lives in its credentials file only.
    home.writeCredentialsFile(expiring("OLD", 200));
    home.folder().write("fakebin/claude",
                        "#!/bin/sh\n"
                        "echo run >> \"$HOME/claude-runs\"\n"
                        "printf '{\"claudeAiOauth\":{\"accessToken\":\"NEW\",\"expiresAt\":%s000}}' "
                        "$(( $(date +%s) + 7200 )) > \"$HOME/.claude/.credentials.json\"\n"
                        "exec sleep 30\n",
                        0755);
    home.set("PATH", (home.folder() / "fakebin") + ":" + home.toolsDir());
    server.reply({.status = 200, .body = body});
    const auto lines = runTool({"watch", "--cycles", "1"});
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(home.folder().read("home/claude-runs"), "run\n");
    EXPECT_EQ(tokensSent(), (std::vector<std::string>{"Bearer NEW"}));
    EXPECT_EQ(lines[1]["fetchStatus"]["claude/"], "ok");
    EXPECT_NE(debugLog().find("トークン裏更新 開始(失効まで 19"), std::string::npos) << debugLog();
}

TEST_F(WatchFixture, FailedRenewalIsNotRunAgainSoon) {
    home.writeCredentialsFile(expiring("OLD", 200));
    server.reply({.status = 200, .body = body});
    const auto lines = runTool({"watch", "--cycles", "2"});
    ASSERT_EQ(lines.size(), 3u);
    const std::string log = debugLog();
    EXPECT_EQ(count(log, "トークン裏更新 開始"), 1) << log;
    EXPECT_EQ(
        count(log, "quota: claude(既定) トークン裏更新 失敗 launchFailed(claude not found) — 30 分は再試行しない"), 1)
        << log;
    EXPECT_EQ(tokensSent(), (std::vector<std::string>{"Bearer OLD", "Bearer OLD"}));
}

TEST(QuotaTool, StatusOnceAnswersAfterBothProviders) {
    test::QuotaHome home;
    test::FakeHttpServer claude, openAI;
    home.set("TARNWICK_ENDPOINT_STATUS_CLAUDE", claude.baseURL());
    home.set("TARNWICK_ENDPOINT_STATUS_OPENAI", openAI.baseURL());
    claude.reply({.body = R"({"incidents":[{"id":"i","name":"x","components":[{"name":"Claude Code"}]}]})"});
    openAI.reply({.body = R"({"components":[{"id":"c","name":"CLI","status":"operational"}]})"});
    const auto lines = runTool({"status", "--once"});
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], json::parse(R"({"outage":["claude"]})"));
}

TEST_F(WatchFixture, RefreshTokenCommandReportsItsOutcome) {
    home.writeCredentialsFile("{}");
    const auto lines = runTool({"refresh-token", "--service", "Claude Code-credentials", "--timeout", "1"});
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], json::parse(R"({"outcome":"launchFailed","message":"claude not found"})"));
}

}  // namespace
}  // namespace tarnwick
