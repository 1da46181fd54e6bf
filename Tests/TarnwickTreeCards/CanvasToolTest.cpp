// The tree view tool's canvas mode from outside: a state of nine cards
// reported in order with its columns and edges, the send bar against the
// stand-in pane (refused while the shell holds the terminal), shots at two
// zooms in both themes, and a live model whose transcript gains a call to
// another agent and then its reply.
#include <signal.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>

#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "TreeViewTool.h"

namespace tarnwick {
namespace {

using nlohmann::json;

const QString fixture = QStringLiteral(TARNWICK_FIXTURES_DIR "/agent-tree/canvas-state.json");

using Lines = std::vector<json>;

Lines run(const QStringList& args) { return test::runTreeView(args); }

const json* reportIn(const Lines& r) {
    for (auto it = r.rbegin(); it != r.rend(); ++it)
        if (it->contains("cards")) return &*it;
    return nullptr;
}

TEST(CanvasToolTest, NineCardsInOrderWithColumnsAndEdges) {
    const Lines r = run({"canvas", fixture, "--report"});
    const json* report = reportIn(r);
    ASSERT_NE(report, nullptr);
    struct Card {
        const char* key;
        int column;
        const char* label;
        json flow;
        const char* from;  // the card the edge starts at
    } table[] = {
        {"main", 0, nullptr, nullptr, nullptr},         {"sub-ask", 1, "TASK", "running", "main"},
        {"sub-think", 1, "TASK", "running", "main"},    {"ext-cx", 1, "CODEX", "running", "main"},
        {"proc-20", 1, "BASH", "running", "main"},      {"peer-pz", 1, "SESSION", nullptr, "main"},
        {"proc-21", 1, "MCP", "serving", "main"},       {"sub-old", 1, "TASK", nullptr, "main"},
        {"proc-22", 2, "BASH", "running", "sub-think"}, {"proc-23", 3, "PROC", nullptr, "proc-22"},
    };
    const json& cards = (*report)["cards"];
    ASSERT_EQ(cards.size(), std::size(table));
    std::map<std::string, json> byKey;
    for (const auto& c : cards) byKey[c["key"]] = c;
    std::map<std::string, json> edges;
    for (const auto& e : (*report)["edges"]) edges[e["key"]] = e;
    EXPECT_EQ(edges.size(), std::size(table) - 1);
    for (std::size_t i = 0; i < std::size(table); ++i) {
        const auto& t = table[i];
        SCOPED_TRACE(t.key);
        EXPECT_EQ(cards[i]["key"], t.key);
        EXPECT_EQ(cards[i]["column"], t.column);
        if (!t.from) continue;
        const json& e = edges[t.key];
        EXPECT_EQ(e["label"], t.label);
        EXPECT_EQ(e["flow"], t.flow);
        const json& from = byKey[t.from];
        EXPECT_EQ(e["from"], json({from["x"].get<double>() + from["w"].get<double>(),
                                   from["y"].get<double>() + from["h"].get<double>() / 2}));
        EXPECT_EQ(e["to"], json({cards[i]["x"], cards[i]["y"].get<double>() + cards[i]["h"].get<double>() / 2}));
    }
    // Columns 200 apart: each starts 200 right of the widest card before it.
    EXPECT_EQ(byKey["sub-ask"]["x"], 540);
    EXPECT_EQ(byKey["proc-23"]["x"].get<double>(),
              byKey["proc-22"]["x"].get<double>() + byKey["proc-22"]["w"].get<double>() + 200);
    EXPECT_FALSE((*report)["empty"].get<bool>());
    EXPECT_TRUE((*report)["flowing"].get<bool>());
    // The right column is taller than the main card: the card moved down once.
    EXPECT_GT((*report)["mainTopPad"].get<double>(), 0);
}

TEST(CanvasToolTest, SendTypesIntoTheAgentUnlessTheShellHoldsTheTerminal) {
    struct Case {
        const char* name;
        bool shell;
        std::vector<json> injected;
        bool failed;
    } cases[] = {
        {"agent in the foreground", false, {{{"injected", "run the tests"}}}, false},
        {"shell in the foreground", true, {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList args{"canvas", fixture, "--send", "  run the tests  ", "--report"};
        if (c.shell) args << "--shell-foreground";
        const Lines r = run(args);
        std::vector<json> injected;
        for (const auto& l : r)
            if (l.contains("injected")) injected.push_back(l);
        EXPECT_EQ(injected, c.injected);
        const json* report = reportIn(r);
        ASSERT_NE(report, nullptr);
        EXPECT_EQ((*report)["logTarget"], "main");
        EXPECT_EQ((*report)["popover"]["key"], "main");
        EXPECT_EQ((*report)["sendFailed"], c.failed);
        EXPECT_EQ((*report)["sendDraft"], c.failed ? "  run the tests  " : "");
        bool failureShown = false;
        for (const auto& t : (*report)["popover"]["texts"])
            failureShown = failureShown || t == "Cannot send now (waiting for approval, typing, or secret input)";
        EXPECT_EQ(failureShown, c.failed);
    }
}

TEST(CanvasToolTest, ShotsFollowZoomAndTheme) {
    QTemporaryDir dir;
    for (const char* zoom : {"0.8", "2"}) {
        for (const char* theme : {"light", "dark"}) {
            SCOPED_TRACE(std::string(zoom) + " " + theme);
            const QString shot = dir.filePath(QStringLiteral("canvas-%1-%2.png").arg(zoom, theme));
            const Lines r = run({"canvas", fixture, "--zoom", zoom, "--theme", theme, "--shot", shot, "--report"});
            const json* report = reportIn(r);
            ASSERT_NE(report, nullptr);
            const double z = std::stod(zoom);
            EXPECT_EQ((*report)["zoom"].get<double>(), z);
            const double w = (*report)["baseSize"][0], h = (*report)["baseSize"][1];
            EXPECT_EQ((*report)["frame"], json({int(std::ceil(w * z)), int(std::ceil(h * z))}));
            QImage image(shot);
            ASSERT_FALSE(image.isNull());
            EXPECT_EQ(image.width(), int(std::ceil(w * z)));
            EXPECT_EQ(image.height(), int(std::ceil(h * z)));
            const QColor corner = image.pixelColor(2, 2);
            if (std::string(theme) == "light") {
                EXPECT_EQ(corner, QColor(245, 245, 247));
            } else {
                EXPECT_LT(corner.lightness(), 60);
            }
        }
    }
}

std::string isoNow() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", std::gmtime(&t));
    char out[48];
    std::snprintf(out, sizeof out, "%s.%03dZ", text, static_cast<int>(ms));
    return out;
}

TEST(CanvasToolTest, LiveCallFlowsThenPulsesBackWhenTheReplyLands) {
    QTemporaryDir home;
    const std::string session = home.filePath(QStringLiteral("s1")).toStdString();
    const std::string transcript = session + ".jsonl";
    std::ofstream(transcript) << "";
    QProcess agent;
    agent.start(QStringLiteral("/bin/sleep"), {QStringLiteral("60")});
    ASSERT_TRUE(agent.waitForStarted());

    QProcess view;
    view.setProcessEnvironment(test::treeViewEnvironment());
    view.start(test::treeViewTool, {"canvas", "--live", "--home", home.path(), "--kind", "claude", "--pid",
                                    QString::number(agent.processId()), "--session-dir",
                                    QString::fromStdString(session), "--for", "9000", "--report"});
    ASSERT_TRUE(view.waitForStarted());
    auto append = [&](const std::string& line) {
        std::ofstream out(transcript, std::ios::app);
        out << line << "\n";
    };
    // Lines the view prints until `found` accepts one (or it ends).
    std::string pending;
    auto waitFor = [&](const std::function<bool(const json&)>& found, int ms) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < until) {
            view.waitForReadyRead(100);
            pending += view.readAllStandardOutput().toStdString();
            for (std::size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
                json line = json::parse(pending.substr(0, nl), nullptr, false);
                pending.erase(0, nl + 1);
                if (line.is_object() && found(line)) return true;
            }
            if (view.state() == QProcess::NotRunning) return false;
        }
        return false;
    };
    auto edgeOf = [](const json& r, const std::string& key) -> json {
        for (const auto& e : r["edges"])
            if (e["key"] == key) return e;
        return nullptr;
    };
    ASSERT_TRUE(waitFor([](const json& r) { return r.contains("cards"); }, 4000));
    append(
        R"({"type":"assistant","timestamp":")" + isoNow() +
        R"(","message":{"content":[{"type":"tool_use","name":"mcp__codex__codex","id":"toolu_1","input":{"prompt":"review"}}]}})");
    EXPECT_TRUE(waitFor(
        [&](const json& r) {
            const json e = edgeOf(r, "ext-toolu_1");
            return e.is_object() && e["flow"] == "running" && e["label"] == "CODEX" && r["flowing"] == true;
        },
        5000));
    append(R"({"type":"user","timestamp":")" + isoNow() +
           R"(","message":{"content":[{"type":"tool_result","tool_use_id":"toolu_1","content":"looks fine"}]}})");
    EXPECT_TRUE(waitFor(
        [&](const json& r) {
            const json e = edgeOf(r, "ext-toolu_1");
            bool pulse = false, ring = false;
            for (const auto& p : r["pulses"]) pulse = pulse || p == "ext-toolu_1";
            for (const auto& k : r["rings"]) ring = ring || k == "main";
            return e.is_object() && e["flow"].is_null() && pulse && ring;
        },
        5000));
    view.kill();
    view.waitForFinished();
    agent.kill();
    agent.waitForFinished();
}

}  // namespace
}  // namespace tarnwick
