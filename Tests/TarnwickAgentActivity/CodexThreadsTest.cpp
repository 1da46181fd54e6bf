#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Tarnwick/Core/AgentActivity/CodexThreads.h"
#include "TempFolder.h"

namespace tarnwick {
namespace {

using nlohmann::json;

TEST(CodexThreads, ThreadIdFromRolloutPath) {
    const std::string id = "0199a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b";
    const std::string dir = "/h/.codex/sessions/2026/12/14/";
    struct Case {
        const char* name;
        std::string path;
        std::optional<std::string> id;
    } cases[] = {
        {"rollout", dir + "rollout-2026-12-14T10-00-00-" + id + ".jsonl", id},
        {"upper-case hex", dir + "rollout-x-0199A1B2-C3D4-7E5F-8A9B-0C1D2E3F4A5B.jsonl",
         "0199A1B2-C3D4-7E5F-8A9B-0C1D2E3F4A5B"},
        {"outside the sessions folder", "/h/.codex/archive/rollout-x-" + id + ".jsonl", std::nullopt},
        {"not .jsonl", dir + "rollout-x-" + id + ".json", std::nullopt},
        {"letter after f", dir + "rollout-x-0199a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5g.jsonl", std::nullopt},
        {"separators misplaced", dir + "rollout-x-0199a1b2c-3d4-7e5f-8a9b-0c1d2e3f4a5b.jsonl", std::nullopt},
        {"id right after the prefix", dir + "rollout-" + id + ".jsonl", id},
        {"too short", dir + "rollout-0199a1b2.jsonl", std::nullopt},
        {"name without rollout-", dir + "x-" + id + ".jsonl", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CodexThreads::codexThreadId(c.path), c.id);
    }
}

TEST(CodexThreads, ProbeRows) {
    using Row = CodexThreads::McpProbeRow;
    EXPECT_EQ(CodexThreads::parseMcpProbeRow(R"({"id":"a","rollout":"/r","recency":12.5})"), (Row{"a", "/r", 12.5}));
    EXPECT_EQ(CodexThreads::parseMcpProbeRow(R"({"id":"a","rollout":"/r"})"), (Row{"a", "/r", 0}));
    EXPECT_EQ(CodexThreads::parseMcpProbeRow(R"({"id":"a","rollout":""})"), std::nullopt);
    EXPECT_EQ(CodexThreads::parseMcpProbeRow(R"({"id":5,"rollout":"/r"})"), std::nullopt);
    EXPECT_EQ(CodexThreads::parseMcpProbeRow("[]"), std::nullopt);
}

TEST(CodexThreads, TurnState) {
    auto event = [](const char* type, const char* extra = "", const char* stamp = "2026-01-01T00:00:01Z") {
        std::string s = R"({"timestamp":")" + std::string(stamp) + R"(","type":"event_msg","payload":{"type":")" +
                        type + "\"" + extra + "}}\n";
        return s;
    };
    auto state = CodexThreads::codexRolloutTurnState(event("task_started") + event("turn_aborted"));
    EXPECT_FALSE(state.active);
    EXPECT_TRUE(state.observed);
    EXPECT_TRUE(state.startedAt);
    state = CodexThreads::codexRolloutTurnState(R"({"type":"event_msg","payload":{"type":"task_started"}})" "\n" +
                                                event("user_message", R"(,"message":"do it")"));
    EXPECT_TRUE(state.active);
    EXPECT_FALSE(state.startedAt) << "no timestamp";
    EXPECT_EQ(state.lastPrompt, "do it");
    EXPECT_FALSE(CodexThreads::codexRolloutTurnState("partial\n" + event("agent_message")).observed);
}

TEST(CodexThreads, ChildRowsBecomeCards) {
    testing::TempFolder dir;
    const std::string started = dir.write(
        "active.jsonl", R"({"timestamp":"2026-01-01T00:00:00Z","type":"event_msg","payload":{"type":"task_started"}})" "\n");
    const std::string finished =
        dir.write("done.jsonl", R"({"type":"event_msg","payload":{"type":"task_started"}})" "\n"
                                R"({"type":"event_msg","payload":{"type":"task_complete"}})" "\n");
    struct Case {
        const char* name;
        json row;
        bool running;
        const char* nameField;
        const char* desc;
        const char* agentType;
    } cases[] = {
        {"empty fields fall back to the agent path",
         {{"id", "c"}, {"rollout", started}, {"nickname", ""}, {"role", ""}, {"agentPath", "team/reviewer/"},
          {"status", "closed"}},
         false, "subagent", "reviewer", "subagent"},
        {"open with an active turn", {{"id", "c"}, {"rollout", started}, {"status", "open"}, {"role", "explorer"}},
         true, "explorer", "explorer", "explorer"},
        {"open but its turn completed", {{"id", "c"}, {"rollout", finished}, {"status", "open"}, {"nickname", "ana"},
          {"description", "look"}},
         false, "ana", "look", "subagent"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto card = CodexThreads::codexChildSubagent(c.row);
        ASSERT_TRUE(card);
        EXPECT_EQ(card->running, c.running);
        EXPECT_EQ(card->name, c.nameField);
        EXPECT_EQ(card->desc, c.desc);
        EXPECT_EQ(card->agentType, c.agentType);
        EXPECT_TRUE(card->rolloutFormat);
    }
    EXPECT_FALSE(CodexThreads::codexChildSubagent(json{{"id", "c"}}));
}

}  // namespace
}  // namespace tarnwick
