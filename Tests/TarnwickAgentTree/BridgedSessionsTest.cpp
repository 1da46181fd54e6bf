/*
 * Checks how hook events of a Claude session are tied to the card a Codex tree shows for its call
 * of Claude. Two inputs meet: call() appends to the rollout, from which the model makes a card,
 * and noteBridgedClaudeHook() takes the session's events. An equal prompt joins them, whichever
 * comes first, and a transcript file can supply the prompt when the event has none. Links, waiting
 * prompts and failed lookups are static and outlive a model, so BridgedTree resets them when it is
 * built and when it is destroyed.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "TreeFixture.h"

using namespace std::chrono_literals;

namespace tarnwick::test {
namespace {

HookEvent hook(const std::string& event, const std::string& sid, std::optional<std::string> prompt = std::nullopt,
               std::optional<std::string> tool = std::nullopt) {
    HookEvent e;
    e.event = event;
    e.agent = "claude";
    e.sessionId = sid;
    HookCodableValue::Object data;
    // The keys are added only when a value is given, so an event without a tool name differs from
    // one with an empty name.
    if (prompt) data["prompt"] = HookCodableValue{*prompt};
    if (tool) data["tool_name"] = HookCodableValue{*tool};
    e.data = data;
    return e;
}

// A Codex tree whose rollout shows calls of Claude with the given prompts.
struct BridgedTree {
    // Declared before `model` and so destroyed after it: the model uses the fixture's pane and
    // clock to its end.
    TreeFixture f;
    std::unique_ptr<AgentTreeModel> model;
    std::string rollout;
    std::string configDir;
    BridgedTree() {
        AgentTreeModel::resetBridgedStateForTesting();
        // Both functions set here capture `this`, so a BridgedTree must stay where it was built
        // and must not be copied or moved.
        AgentTreeModel::setBridgedClockForTesting([this] { return f.clock; });
        configDir = f.home.path().toStdString() + "/.claude";
        AgentTreeModel::setClaudeConfigDirsForTesting([this] { return std::vector<std::string>{configDir}; });
        f.pane.info->kind = AgentKind::codex;
        rollout = f.home.path().toStdString() + "/r.jsonl";
        std::ofstream(rollout) << "";
        model = f.makeModel();
        // Reads the rollout once while it is empty, so that each call() adds to a file the model
        // already knows.
        model->ingestCodexRollout(rollout, std::nullopt);
    }
    ~BridgedTree() {
        AgentTreeModel::resetBridgedStateForTesting();
        // The functions refer to this object and would otherwise be called by later tests after it
        // is gone.
        AgentTreeModel::setBridgedClockForTesting(nullptr);
        AgentTreeModel::setClaudeConfigDirsForTesting(nullptr);
    }
    void call(const std::string& id, const std::string& prompt) {
        // The prompt is encoded twice. The inner dump turns it into a quoted literal within the
        // script text, as in ({prompt: "same"}), and the dump of the whole line escapes that text
        // again. Quotes and line breaks in a prompt therefore survive.
        nlohmann::json line{{"type", "response_item"},
                            {"payload", {{"type", "custom_tool_call"}, {"name", "exec"}, {"call_id", id},
                                         {"input", "tools.mcp__claude__claude({prompt: " + nlohmann::json(prompt).dump() + "})"}}}};
        // The temporary stream closes at the end of the statement, so the line is in the file
        // before the model reads it.
        std::ofstream(rollout, std::ios::app) << line.dump() << "\n";
        model->ingestCodexRollout(rollout, std::nullopt);
    }
    const AgentTreeModel::ExternalAgentCall& card(const std::string& id) { return model->externalById().at(id); }
};

TEST(BridgedSessions, PromptWaitsForTheCardThenDrivesIt) {
    BridgedTree t;
    // No card exists yet, so the event is refused and its prompt kept. Outer white space does not
    // count in the match: this text later meets the card of "Review it".
    EXPECT_FALSE(AgentTreeModel::noteBridgedClaudeHook(hook("UserPromptSubmit", "abcdef0123", "  Review it\n"), false));
    EXPECT_EQ(AgentTreeModel::pendingBridgedPromptCount(), 1u);
    t.call("c1", "Review it");
    // Ingesting the call made the link, with no further hook event. The card id is "codex-claude-"
    // followed by the call id.
    EXPECT_EQ(AgentTreeModel::bridgedCardFor("abcdef0123"), "codex-claude-c1");
    EXPECT_EQ(t.card("codex-claude-c1").threadId, "abcdef0123");
    EXPECT_EQ(t.card("codex-claude-c1").activity, "Thinking");
    EXPECT_TRUE(t.f.logged("tree: bridged claude sid=abcdef01 \u2192 card=codex-claude-c1"));

    struct Step {
        HookEvent event;
        std::optional<std::string> activity;
        bool ended;
    } steps[] = {
        {hook("PreToolUse", "abcdef0123", std::nullopt, "Read"), "Read", false},
        {hook("SessionStart", "abcdef0123"), "Read", false},  // an activity stays
        {hook("PreToolUse", "abcdef0123"), std::nullopt, false},  // no tool name clears it
        {hook("Stop", "abcdef0123"), std::nullopt, true},
    };
    // Each step starts from the activity the one before left behind, so their order matters.
    for (const auto& step : steps) {
        SCOPED_TRACE(step.event.event);
        EXPECT_TRUE(AgentTreeModel::noteBridgedClaudeHook(step.event, false));
        EXPECT_EQ(t.card("codex-claude-c1").activity, step.activity);
        EXPECT_EQ(t.card("codex-claude-c1").endedAt.has_value(), step.ended);
    }
    auto endedAt = t.card("codex-claude-c1").endedAt;
    EXPECT_TRUE(t.card("codex-claude-c1").confirmedEnd);
    EXPECT_TRUE(t.model->returnPulses().contains("ext-codex-claude-c1"));
    // A second end keeps the first time; SessionEnd then drops the link.
    t.f.advance(3s);
    // Still accepted, because Stop ended the card but kept the link. After SessionEnd the session
    // is unknown again and its next event is refused.
    EXPECT_TRUE(AgentTreeModel::noteBridgedClaudeHook(hook("SessionEnd", "abcdef0123"), false));
    EXPECT_EQ(t.card("codex-claude-c1").endedAt, endedAt);
    EXPECT_FALSE(AgentTreeModel::bridgedCardFor("abcdef0123"));
    EXPECT_FALSE(AgentTreeModel::noteBridgedClaudeHook(hook("Stop", "abcdef0123"), false));
}

TEST(BridgedSessions, AmbiguityBindsNothing) {
    {
        SCOPED_TRACE("two sessions with one prompt");
        BridgedTree t;
        AgentTreeModel::noteBridgedClaudeHook(hook("UserPromptSubmit", "aaaaaaaa01", "same"), false);
        AgentTreeModel::noteBridgedClaudeHook(hook("UserPromptSubmit", "bbbbbbbb02", "same"), false);
        // The card could belong to either waiting session. A guess might show one session's
        // activity on the other's card, so neither is linked.
        t.call("c1", "same");
        EXPECT_FALSE(AgentTreeModel::bridgedCardFor("aaaaaaaa01"));
        EXPECT_FALSE(AgentTreeModel::bridgedCardFor("bbbbbbbb02"));
    }
    {
        SCOPED_TRACE("two cards with one prompt");
        BridgedTree t;
        t.call("c1", "same");
        t.call("c2", "same");
        EXPECT_FALSE(AgentTreeModel::noteBridgedClaudeHook(hook("UserPromptSubmit", "aaaaaaaa01", "same"), false));
        EXPECT_FALSE(AgentTreeModel::bridgedCardFor("aaaaaaaa01"));
    }
    {
        SCOPED_TRACE("unknown or empty session ids");
        BridgedTree t;
        t.call("c1", "p");
        for (const char* sid : {"unknown", ""}) {
            // The prompt matches card c1 and a lookup is allowed, yet such ids are neither linked
            // nor kept waiting. They do not name one session, so several could end up on one card.
            EXPECT_FALSE(AgentTreeModel::noteBridgedClaudeHook(hook("UserPromptSubmit", sid, "p"), true));
        }
        EXPECT_EQ(AgentTreeModel::pendingBridgedPromptCount(), 0u);
    }
}

TEST(BridgedSessions, PendingPromptsExpireAfterFifteenSeconds) {
    BridgedTree t;
    AgentTreeModel::noteBridgedClaudeHook(hook("UserPromptSubmit", "abcdef0123", "late"), false);
    // One millisecond past the limit. The prompt is then removed, not merely passed over, as the
    // count of 0 shows.
    t.f.advance(15001ms);
    t.call("c1", "late");
    EXPECT_FALSE(AgentTreeModel::bridgedCardFor("abcdef0123"));
    EXPECT_EQ(AgentTreeModel::pendingBridgedPromptCount(), 0u);
}

TEST(BridgedSessions, HeldEventBindsFromTheTranscriptAndMissesExpire) {
    BridgedTree t;
    t.call("c1", "From the file");
    std::string sid = "0123abcd-0000";
    auto path = t.configDir + "/projects/-anything/" + sid + ".jsonl";
    // First a miss: no transcript yet. A second try inside 15 s reads nothing.
    EXPECT_TRUE(AgentTreeModel::noteBridgedClaudeHook(hook("PreToolUse", sid, std::nullopt, "Bash"), true));
    // The event was accepted although nothing was linked; the miss is stored with its time.
    EXPECT_EQ(AgentTreeModel::transcriptBindMissCount(), 1u);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // The first user entry holds only a tool result and is passed over; the prompt comes from the
    // text block in the second.
    std::ofstream(path) << R"({"type":"user","message":{"content":[{"type":"tool_result","content":"x"}]}})" "\n"
                        << R"({"type":"user","message":{"content":[{"type":"text","text":"From the file"}]}})" "\n";
    t.f.advance(14s);
    AgentTreeModel::noteBridgedClaudeHook(hook("PreToolUse", sid, std::nullopt, "Bash"), true);
    // The transcript is there now, but the miss is only 14 s old, so the file is not looked for.
    // At exactly 15 s the next event tries again.
    EXPECT_FALSE(AgentTreeModel::bridgedCardFor(sid));
    t.f.advance(1s);
    EXPECT_TRUE(AgentTreeModel::noteBridgedClaudeHook(hook("PreToolUse", sid, std::nullopt, "Bash"), true));
    EXPECT_EQ(AgentTreeModel::bridgedCardFor(sid), "codex-claude-c1");
    // The event that brought the link about is also applied to the card and not lost.
    EXPECT_EQ(t.card("codex-claude-c1").activity, "Bash");
    EXPECT_TRUE(t.f.logged("tree: bridged claude re-bound from transcript sid=0123abcd"));

    // Misses of sessions never bound do not stay for the life of the process.
    for (int i = 0; i < 20; ++i) {
        // A different id in each pass, so that each one stores a miss of its own.
        AgentTreeModel::noteBridgedClaudeHook(hook("Stop", "eeee000" + std::to_string(10 + i)), true);
    }
    // Exactly 20, so the earlier miss of `sid` went away once that session was linked.
    EXPECT_EQ(AgentTreeModel::transcriptBindMissCount(), 20u);
    t.f.advance(15s);
    // Any later event clears out misses that are 15 s old, even one from another session. It
    // allows no lookup itself and so adds none.
    AgentTreeModel::noteBridgedClaudeHook(hook("Stop", "ffffffff99"), false);
    EXPECT_EQ(AgentTreeModel::transcriptBindMissCount(), 0u);
}

TEST(BridgedSessions, ClosedModelDropsItsLinks) {
    auto t = std::make_unique<BridgedTree>();
    t->call("c1", "p");
    AgentTreeModel::noteBridgedClaudeHook(hook("UserPromptSubmit", "abcdef0123", "p"), false);
    ASSERT_TRUE(AgentTreeModel::bridgedCardFor("abcdef0123"));
    // The links are static, so the model has to remove its own when it goes; otherwise the next
    // event would be sent to a card that no longer exists.
    t->model.reset();
    EXPECT_FALSE(AgentTreeModel::noteBridgedClaudeHook(hook("PreToolUse", "abcdef0123", std::nullopt, "Read"), false));
    EXPECT_FALSE(AgentTreeModel::bridgedCardFor("abcdef0123"));
}

TEST(BridgedSessions, TranscriptLookup) {
    TreeFixture f;
    std::string dir = f.home.path().toStdString() + "/cfg";
    std::string sid = "0123abcd-ef";
    // A project's folder is named after its path with the slashes turned into dashes, so the hint
    // /w/app leads to -w-app. The hint is only a first try: without one, or with a wrong one, all
    // project folders are searched.
    std::filesystem::create_directories(dir + "/projects/-w-app");
    std::ofstream(dir + "/projects/-w-app/" + sid + ".jsonl") << "";
    struct Case {
        const char* name;
        std::string sid;
        std::optional<std::string> hint;
        bool found;
    } cases[] = {
        {"hint's project", sid, "/w/app", true},
        {"any project without a hint", sid, std::nullopt, true},
        {"wrong hint falls back to the listing", sid, "/elsewhere", true},
        {"slash in the id", "0123abcd/../x", std::nullopt, false},
        {"dot in the id", "0123abcd.ef", std::nullopt, false},
        {"too short", "0123abc", std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AgentTreeModel::findTranscript(c.sid, c.hint, {dir}).has_value(), c.found);
    }
}

}  // namespace
}  // namespace tarnwick::test
