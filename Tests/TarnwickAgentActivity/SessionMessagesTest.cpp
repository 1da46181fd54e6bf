#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Tarnwick/Core/AgentActivity/SessionMessages.h"

namespace tarnwick {
namespace {

using M = SessionMessages;
using P = M::PeerMessageParse;

TEST(SessionMessages, PeerMessages) {
    struct Case {
        const char* name;
        std::string text;
        std::optional<P> parsed;
    } cases[] = {
        {"teammate with more attributes",
         "<teammate-message teammate_id=\"lead\" color=\"blue\">\nPlease review\n</teammate-message>",
         P{"lead", "Please review", std::nullopt}},
        {"teammate protocol message", "<teammate-message teammate_id=\"lead\">{\"type\":\"idle\"}</teammate-message>",
         std::nullopt},
        {"teammate empty id", "<teammate-message teammate_id=\"\">hi</teammate-message>", std::nullopt},
        {"teammate empty body", "<teammate-message teammate_id=\"a\">  \n </teammate-message>", std::nullopt},
        {"teammate without closing tag", "<teammate-message teammate_id=\"a\"> body to the end ",
         P{"a", "body to the end", std::nullopt}},
        {"cross-session without closing tag",
         "<cross-session-message from-name=\"api\" from=\"addr-1\">hi", P{"api", "hi", "addr-1"}},
        {"cross-session protocol body accepted",
         "<cross-session-message from-name=\"api\">{\"type\":\"idle\"}</cross-session-message>",
         P{"api", "{\"type\":\"idle\"}", std::nullopt}},
        {"cross-session empty from", "<cross-session-message from=\"\" from-name=\"x\">b</cross-session-message>",
         P{"x", "b", std::nullopt}},
        {"from only in the body", "<cross-session-message from-name=\"x\">see from=\"y\"</cross-session-message>",
         P{"x", "see from=\"y\"", std::nullopt}},
        {"cross-session without from-name", "<cross-session-message from=\"a\">b</cross-session-message>",
         std::nullopt},
        {"falls back to teammate", "text <teammate-message teammate_id=\"t\">yo</teammate-message>",
         P{"t", "yo", std::nullopt}},
        {"no tag", "plain", std::nullopt},
        {"opening tag not closed", "<cross-session-message from-name=\"x\"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(M::parseCrossSessionMessage(c.text), c.parsed);
    }
}

TEST(SessionMessages, PeerBaseName) {
    EXPECT_EQ(M::peerBaseName("  worker [2] \t"), "worker");
    EXPECT_EQ(M::peerBaseName("a]"), "a]");
    EXPECT_EQ(M::peerBaseName("team [x] [y]"), "team [x]");
    EXPECT_EQ(M::peerBaseName("\nname\n"), "\nname\n") << "only blanks and tabs are trimmed";
}

TEST(SessionMessages, TaskNotifications) {
    using N = M::TaskNotification;
    struct Case {
        const char* name;
        std::string text;
        std::optional<N> parsed;
    } cases[] = {
        {"JSON content replaces the result",
         "<task-notification><task-id>t1</task-id><status>completed</status><result>{\"content\":\"ok\"}</result>"
         "</task-notification>",
         N{"t1", "completed", "ok"}},
        {"plain result stays", "\n<task-notification><task-id>t2</task-id><result> plain </result></task-notification>\n",
         N{"t2", std::nullopt, "plain"}},
        {"inner closing result tag: up to the last",
         "<task-notification><task-id>t3</task-id><result>a</result>b</result></task-notification>",
         N{"t3", std::nullopt, "a</result>b"}},
        {"no task id", "<task-notification><status>x</status></task-notification>", std::nullopt},
        {"empty task id", "<task-notification><task-id> </task-id></task-notification>", std::nullopt},
        {"text before the tag", "x <task-notification><task-id>t</task-id></task-notification>", std::nullopt},
        {"JSON without content stays", "<task-notification><task-id>t</task-id><result>{\"a\":1}</result></task-notification>",
         N{"t", std::nullopt, "{\"a\":1}"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(M::parseTaskNotification(c.text), c.parsed);
    }
    EXPECT_EQ(M::tagText("<a>x</b><b>y</a>", "b", false), std::nullopt) << "closing before opening";
}

TEST(SessionMessages, ToolResultTextAndHandoff) {
    auto j = nlohmann::json::parse(R"([{"type":"text","text":"a"},{"text":"x"},{"type":"text","text":"b"}])");
    EXPECT_EQ(M::toolResultText(&j), "a\nb");
    auto empty = nlohmann::json::array();
    EXPECT_EQ(M::toolResultText(&empty), std::nullopt);
    auto image = nlohmann::json::parse(R"([{"type":"image"}])");
    EXPECT_EQ(M::toolResultText(&image), std::nullopt);
    auto text = nlohmann::json("s");
    EXPECT_EQ(M::toolResultText(&text), "s");
    EXPECT_EQ(M::toolResultText(nullptr), std::nullopt);

    const std::string notice =
        "MCP tool \"codex/codex\" is still running after 120s. It was moved to the background as task t_9. More.";
    EXPECT_EQ(M::backgroundHandoff(notice, "codex"), M::BackgroundHandoff{"t_9"});
    EXPECT_EQ(M::backgroundHandoff(notice, "claude"), std::nullopt);
    EXPECT_EQ(M::backgroundHandoff("Note: " + notice, "codex"), std::nullopt);
    EXPECT_EQ(M::backgroundHandoff(std::nullopt, "codex"), std::nullopt);
}

}  // namespace
}  // namespace tarnwick
