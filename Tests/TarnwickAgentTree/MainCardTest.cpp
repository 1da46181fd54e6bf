#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <QCoreApplication>
#include <QElapsedTimer>

#include "TreeFixture.h"

namespace tarnwick::test {
namespace {

TEST(MainCard, SendToParent) {
    struct Case {
        const char* name;
        std::string text;
        std::optional<std::string> refusal;
        bool sent;
        std::vector<std::string> typed;
        std::string logLine;
        // The pane's foreground group; the shell's pid is 100.
        std::optional<pid_t> group = 4242;
    } cases[] = {
        {"blank only", "  \n", std::nullopt, false, {}, ""},
        {"trimmed", "  git status  ", std::nullopt, true, {"git status"}, "tree: sendToParent injected (git status)"},
        {"refused", "ls", "busy", false, {}, "tree: sendToParent rejected(busy)"},
        {"long lines log 40 characters",
         std::string(50, 'x'),
         std::nullopt,
         true,
         {std::string(50, 'x')},
         "tree: sendToParent injected (" + std::string(40, 'x') + ")"},
        // The agent quit: the line would run as a shell command.
        {"shell in the foreground",
         "rm -rf build",
         std::nullopt,
         false,
         {},
         "tree: sendToParent rejected(shellForeground)",
         100},
        {"no foreground group",
         "ls",
         std::nullopt,
         false,
         {},
         "tree: sendToParent rejected(shellForeground)",
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TreeFixture f;
        f.pane.injectRefusal = c.refusal;
        f.pane.group = c.group;
        auto model = f.makeModel();
        EXPECT_EQ(model->sendToParent(c.text), c.sent);
        EXPECT_EQ(f.pane.injected, c.typed);
        if (c.logLine.empty()) {
            EXPECT_FALSE(f.logged("sendToParent"));
        } else {
            EXPECT_TRUE(f.logged(c.logLine));
        }
    }
}

TEST(MainCard, LogTargetFollowsSubagents) {
    TreeFixture f;
    auto model = f.makeModel();
    std::string path = f.home.path().toStdString() + "/sub.jsonl";
    std::ofstream(path) << R"({"type":"event_msg","payload":{"type":"agent_message","message":"hi"}})" "\n";
    AgentTreeRecords::Subagent sub;
    sub.id = "kid";
    sub.jsonlPath = path;
    sub.rolloutFormat = true;
    model->setSubagents({sub});
    model->setLogTarget("kid");
    model->refreshLog();
    ASSERT_EQ(model->logRows().size(), 1u);
    EXPECT_EQ(model->logRows()[0].text, "hi");
    model->dismissSubagent("kid");
    model->refreshLog();
    EXPECT_TRUE(model->logRows().empty());
}

TEST(MainCard, GeminiTreeFollowsTheNewestChatOfTheLongestProject) {
    TreeFixture f;
    std::string home = f.home.path().toStdString();
    std::filesystem::create_directories(home + "/.gemini/tmp/app/chats");
    std::filesystem::create_directories(home + "/.gemini/tmp/w/chats");
    std::ofstream(home + "/.gemini/projects.json") << R"({"projects":{"/w":"w","/w/app":"app"}})";
    std::ofstream(home + "/.gemini/tmp/w/chats/a.jsonl") << "";
    std::string older = home + "/.gemini/tmp/app/chats/older.jsonl";
    std::string newer = home + "/.gemini/tmp/app/chats/newer.jsonl";
    std::ofstream(older) << R"({"type":"gemini","content":[{"text":"old"}]})" "\n";
    std::ofstream(newer) << R"({"type":"gemini","timestamp":"2026-12-14T10:00:00Z","content":[{"text":"alpha"},{"text":"beta"}]})" "\n";
    TreeFixture::setModified(older, f.clock - std::chrono::hours(1));
    f.pane.info->kind = AgentKind::gemini;
    f.pane.directory = "/w/app/src";
    auto model = f.makeModel();
    model->setLogTarget("main");
    QElapsedTimer timer;
    timer.start();
    while (!model->geminiChatPath() && timer.elapsed() < 3000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(model->geminiChatPath(), newer);
    EXPECT_TRUE(f.logged("tree: gemini chat=" + newer));
    model->refreshLog();
    ASSERT_EQ(model->logRows().size(), 1u);
    EXPECT_EQ(model->logRows()[0].text, "alpha beta");
}

}  // namespace
}  // namespace tarnwick::test
