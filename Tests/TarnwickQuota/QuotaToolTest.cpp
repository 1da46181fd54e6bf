#include <QEventLoop>
#include <QProcess>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "QuotaTestKit.h"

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

}  // namespace
}  // namespace tarnwick
