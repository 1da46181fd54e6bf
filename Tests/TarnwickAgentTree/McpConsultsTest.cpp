/*
 * Feeds AgentTreeModel tool-hook events and lists of thread states, then checks which card a
 * consult thread is tied to and when that card ends. A hook opens or closes a card;
 * applyMcpConsultState then compares the listed threads with the cards, so the order of these two
 * calls decides each outcome. Time comes from the fixture's clock, which moves when a test
 * advances it.
 */
#include <gtest/gtest.h>

#include "TreeFixture.h"

using namespace std::chrono_literals;

namespace tarnwick::test {
namespace {

using Call = AgentTreeRecords::ExternalAgentCall;
using Thread = AgentTreeRecords::McpThreadState;

// createdAt stays unset here, so a test that wants matching by creation time has to fill it in
// itself.
Thread thread(const std::string& id, bool active, bool observed, std::optional<AgentTreeModel::Time> started = {},
              std::optional<std::string> prompt = {}) {
    Thread t;
    t.id = id;
    t.rollout = "/h/.codex/sessions/" + id + ".jsonl";
    t.turn.active = active;
    t.turn.observed = observed;
    t.turn.startedAt = started;
    t.turn.lastPrompt = prompt;
    return t;
}

// f must stay declared before model: members are initialised in declaration order, and model is
// built from f.
struct ConsultTree {
    TreeFixture f;
    std::unique_ptr<AgentTreeModel> model = f.makeModel();
    // An open Codex MCP card from the tool hook, linked to thread T.
    std::string openHookCard() {
        model->applyExternalAgentHook("PreToolUse", "codex", nlohmann::json{{"prompt", "q"}, {"threadId", "T"}});
        return model->externalCalls().front().id;
    }
    const Call& card(const std::string& id) { return model->externalById().at(id); }
};

TEST(McpConsults, LinkedThreadFollowsItsCard) {
    ConsultTree t;
    auto id = t.openHookCard();
    t.model->applyMcpConsultState({thread("T", true, true)});
    ASSERT_EQ(t.model->mcpConsultLinks().at("T"), id);
    EXPECT_TRUE(t.f.logged("tree: mcp consult resumed thread=T card=" + id));

    // The hook ended it; the thread still works: reopened.
    t.f.advance(2s);
    // The hook closes the card while the thread list still reports an active turn. The thread
    // state wins, so endedAt is cleared again.
    t.model->applyExternalAgentHook("PostToolUse", "codex", std::nullopt);
    t.model->applyMcpConsultState({thread("T", true, true)});
    EXPECT_FALSE(t.card(id).endedAt);
    EXPECT_TRUE(t.f.logged("card=" + id + " \u2014 \u5b9f\u884c\u4e2d\u3078\u623b\u3059"));

    // Missing once changes nothing, twice ends it for good.
    t.model->applyMcpConsultState({});
    EXPECT_FALSE(t.card(id).endedAt);
    t.model->applyMcpConsultState({});
    EXPECT_TRUE(t.card(id).endedAt);
    EXPECT_TRUE(t.card(id).confirmedEnd);
    EXPECT_TRUE(t.model->returnPulses().contains("ext-" + id));
    EXPECT_TRUE(t.f.logged("tree: mcp consult finished thread=T"));
    EXPECT_TRUE(t.model->mcpConsultLinks().empty());
    // Confirmed: a later active turn of that thread makes no new card.
    t.model->applyMcpConsultState({thread("T", true, true, t.f.clock - 10s)});
    EXPECT_EQ(t.model->externalById().size(), 1u);
}

TEST(McpConsults, ObservedFinishedTurnEndsAtOnceUnobservedWaits) {
    for (bool observed : {false, true}) {
        SCOPED_TRACE(observed);
        ConsultTree t;
        auto id = t.openHookCard();
        t.model->applyMcpConsultState({thread("T", true, true)});
        // An inactive turn closes the card in a single pass if it was observed. Unobserved, the
        // same state leaves the card open after that pass.
        t.model->applyMcpConsultState({thread("T", false, observed)});
        EXPECT_EQ(t.card(id).endedAt.has_value(), observed);
    }
}

TEST(McpConsults, UnannouncedConsultGetsAProbeCard) {
    ConsultTree t;
    // The title is the first prompt line with text in it: the leading newline is skipped and
    // "please" is dropped. Without a prompt it falls back to "codex".
    t.model->applyMcpConsultState({thread("U1", true, true, std::nullopt, "\nCheck the diff\nplease"),
                                   thread("U2", true, true)});
    EXPECT_EQ(t.card("probe-U1").title, "Check the diff");
    EXPECT_EQ(t.card("probe-U2").title, "codex");
    EXPECT_EQ(t.card("probe-U1").threadId, "U1");
    EXPECT_TRUE(t.f.logged("tree: mcp consult discovered thread=U1 card=probe-U1"));
}

TEST(McpConsults, ThreadIdBeatsCreationTime) {
    ConsultTree t;
    auto byId = t.openHookCard();
    t.f.advance(1ms);
    t.model->applyExternalAgentHook("PostToolUse", "codex", std::nullopt);  // no second open card otherwise
    t.model->applyExternalAgentHook("PreToolUse", "codex", nlohmann::json{{"prompt", "near"}});
    auto th = thread("T", true, true);
    // createdAt equals the opening time of the second card exactly, so matching by time would
    // choose that one. The shared thread id still picks the first card, although it has already
    // ended.
    th.createdAt = t.f.clock;
    t.model->applyMcpConsultState({th});
    EXPECT_EQ(t.model->mcpConsultLinks().at("T"), byId);
}

TEST(McpConsults, OnlyClaudeTreesProbe) {
    for (auto kind : {AgentKind::codex, AgentKind::gemini}) {
        ConsultTree t;
        t.f.pane.info->kind = kind;
        // The model was built before the kind changed, so it is refreshed before the probe is
        // tried.
        t.model->refresh();
        t.openHookCard();
        t.model->probeMcpConsultsIfNeeded();
        EXPECT_FALSE(t.model->lastMcpProbeAt());
    }
    ConsultTree quiet;  // Claude, but nothing Codex in view
    quiet.model->probeMcpConsultsIfNeeded();
    EXPECT_FALSE(quiet.model->lastMcpProbeAt());
}

}  // namespace
}  // namespace tarnwick::test
