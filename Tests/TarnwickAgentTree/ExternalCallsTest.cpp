#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "TreeFixture.h"

using namespace std::chrono_literals;

namespace tarnwick::test {
namespace {

struct HookTree {
    TreeFixture f;
    bool autoClose = false;
    std::unique_ptr<AgentTreeModel> model;

    HookTree() {
        auto services = f.services();
        services.autoCloseDone = [this] { return autoClose; };
        model = std::make_unique<AgentTreeModel>(&f.pane, services);
    }
    void pre(const std::string& agent, nlohmann::json input = nlohmann::json::object()) {
        model->applyExternalAgentHook("PreToolUse", agent, input);
    }
    void post(const std::string& agent) { model->applyExternalAgentHook("PostToolUse", agent, std::nullopt); }
};

TEST(ExternalCalls, HookOpensAndEndsACard) {
    HookTree t;
    t.pre("gemini", {{"prompt", "\nSummarise the log\nplease"}, {"model", "pro"}, {"cwd", 7}});
    ASSERT_EQ(t.model->externalCalls().size(), 1u);
    auto call = t.model->externalCalls()[0];
    EXPECT_TRUE(call.id.starts_with("hook-gemini-"));
    EXPECT_EQ(call.title, "Summarise the log");
    EXPECT_EQ(call.model, "pro");
    EXPECT_FALSE(call.cwd);  // not a string
    EXPECT_TRUE(t.f.logged("tree: external hook start agent=gemini card=" + call.id));

    t.f.advance(3s);
    t.post("gemini");
    ASSERT_EQ(t.model->externalCalls().size(), 1u);
    EXPECT_EQ(t.model->externalCalls()[0].endedAt, t.f.clock);
    EXPECT_FALSE(t.model->externalCalls()[0].confirmedEnd);
    EXPECT_TRUE(t.model->returnPulses().contains("ext-" + call.id));
    EXPECT_TRUE(t.f.logged("card=" + call.id + " elapsed=3s"));
}

TEST(ExternalCalls, HookLineInputIsReadOnlyWhenAnObject) {
    struct Case {
        const char* name;
        nlohmann::json toolInput;
        std::string title;
    };
    const Case cases[] = {
        {"object", {{"prompt", "Check the build"}}, "Check the build"},
        {"string", "Check the build", "gemini"},
        {"null", nullptr, "gemini"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HookTree t;
        auto input = HookCodableValue::fromJson(c.toolInput);
        t.model->applyExternalAgentHook("PreToolUse", "gemini", &input);
        ASSERT_EQ(t.model->externalCalls().size(), 1u);
        EXPECT_EQ(t.model->externalCalls()[0].title, c.title);
    }
}

TEST(ExternalCalls, HookEdgeCases) {
    {
        SCOPED_TRACE("one open card per agent");
        HookTree t;
        t.pre("codex");
        t.f.advance(1s);
        t.pre("codex");
        t.pre("gemini");
        EXPECT_EQ(t.model->externalCalls().size(), 2u);
    }
    {
        SCOPED_TRACE("completion without an open card");
        HookTree t;
        t.post("codex");
        EXPECT_TRUE(t.model->externalCalls().empty());
        EXPECT_FALSE(t.f.logged("external hook done"));
    }
    {
        SCOPED_TRACE("a long call raises no pulse and lifts the probe wait");
        HookTree t;
        t.pre("codex", {{"prompt", ""}});
        EXPECT_EQ(t.model->externalCalls()[0].title, "codex");
        t.f.advance(119s);
        t.post("codex");
        EXPECT_TRUE(t.model->returnPulses().empty());
        EXPECT_FALSE(t.model->lastMcpProbeAt());
        EXPECT_FALSE(t.model->externalCalls()[0].running());
    }
}

TEST(ExternalCalls, TranscriptCallMergesARecentHookCard) {
    struct Case {
        const char* name;
        std::chrono::seconds hookBefore;
        std::size_t cards;
    };
    const Case cases[] = {{"119 s before: merged", 119s, 1}, {"120 s before: both stay", 120s, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TreeFixture f;
        f.sessionDir = f.home.path().toStdString() + "/s1";
        const std::string path = *f.sessionDir + ".jsonl";
        const auto recordTime = *LogTail::parseIso8601("2026-12-14T10:00:00Z");
        f.clock = recordTime - c.hookBefore;
        auto model = f.makeModel();
        model->applyExternalAgentHook("PreToolUse", "codex", nlohmann::json{{"threadId", "th-1"}});
        f.clock = recordTime;
        std::ofstream(path, std::ios::app)
            << R"({"type":"assistant","timestamp":"2026-12-14T10:00:00Z","message":{"content":[)"
            << R"({"type":"tool_use","name":"mcp__codex__codex","id":"toolu_1","input":{"prompt":"go"}}]}})" << "\n";
        model->refresh();
        ASSERT_EQ(model->externalCalls().size(), c.cards);
        bool merged = c.cards == 1;
        EXPECT_EQ(f.logged("tree: external hook merged hook-codex-"), merged);
        if (merged) {
            EXPECT_EQ(model->externalCalls()[0].id, "toolu_1");
            EXPECT_EQ(model->externalCalls()[0].threadId, "th-1");
        }
    }
}

TEST(ExternalCalls, OrderPutsOnStageCardsFirst) {
    HookTree t;
    t.pre("codex");
    t.post("codex");
    t.f.advance(1s);
    t.pre("gemini");
    t.f.advance(1s);
    t.pre("claude");
    // Running cards, latest start first; the ended codex card still pulses.
    std::vector<std::string> agents;
    for (const auto& call : t.model->externalCalls()) agents.push_back(call.agent);
    EXPECT_EQ(agents, (std::vector<std::string>{"claude", "gemini", "codex"}));

    t.f.advance(3s);
    t.pre("claude");  // no change: one open card per agent
    t.model->publishExternalCalls();
    EXPECT_EQ(t.model->externalCalls().back().agent, "codex");
}

TEST(ExternalCalls, AutoCloseAfterAMinute) {
    struct Case {
        const char* name;
        std::chrono::seconds sinceEnd;
        bool closed;
    };
    const Case cases[] = {{"60 s: still listed", 60s, false}, {"61 s: closed and stashed", 61s, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HookTree t;
        t.autoClose = true;
        t.pre("codex");
        t.post("codex");
        auto id = t.model->externalCalls()[0].id;
        t.f.advance(c.sinceEnd);
        t.model->publishExternalCalls();
        EXPECT_EQ(t.model->externalCalls().empty(), c.closed);
        EXPECT_EQ(t.model->closedExternal().contains(id), c.closed);
        EXPECT_EQ(t.f.pane.dismissedCards.contains("ext-" + id), c.closed);
    }
}

TEST(ExternalCalls, StashKeepsTheNewestSixteenAndRevives) {
    HookTree t;
    std::vector<std::string> ids;
    for (int i = 0; i < 17; ++i) {
        t.pre("codex");
        ids.push_back(t.model->externalCalls().front().id);
        t.post("codex");
        t.f.advance(1s);
        t.model->dismissExternal(ids.back());
    }
    EXPECT_EQ(t.model->closedExternal().size(), AgentTreeModel::closedExternalLimit);
    EXPECT_FALSE(t.model->closedExternal().contains(ids.front()));

    auto card = t.model->closedExternal().at(ids.back());
    t.model->reviveClosedExternal(card);
    t.model->publishExternalCalls();
    ASSERT_EQ(t.model->externalCalls().size(), 1u);
    EXPECT_EQ(t.model->externalCalls()[0].id, ids.back());
    EXPECT_FALSE(t.f.pane.dismissedCards.contains("ext-" + ids.back()));
}

}  // namespace
}  // namespace tarnwick::test
