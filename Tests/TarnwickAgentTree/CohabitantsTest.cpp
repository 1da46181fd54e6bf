#include <gtest/gtest.h>

#include "TreeFixture.h"

using namespace std::chrono_literals;

namespace tarnwick::test {
namespace {

using Session = AgentTreeRecords::CohabSession;

HookEvent event(const std::string& name, const std::string& sid, const std::string& agent = "claude",
                std::optional<std::string> prompt = std::nullopt) {
    HookEvent e;
    e.event = name;
    e.agent = agent;
    e.sessionId = sid;
    if (prompt) e.data = HookCodableValue::Object{{"prompt", HookCodableValue{*prompt}}};
    return e;
}

const std::vector<CohabProc> cliChain{{777, {"claude", "-p", "from argv", "--model", "opus"}}, {50, {"codex"}}};
const std::vector<CohabProc> mcpChain{{778, {"claude", "--print"}}, {779, {"claude-mcp-server"}}};

struct CohabTree {
    TreeFixture f;
    std::map<pid_t, AgentTreeModel::Time> starts;
    std::unique_ptr<AgentTreeModel> model;
    CohabTree() {
        f.pane.info->kind = AgentKind::codex;
        auto services = f.services();
        services.processStart = [this](pid_t pid) -> std::optional<AgentTreeModel::Time> {
            auto it = starts.find(pid);
            if (it == starts.end()) return std::nullopt;
            return it->second;
        };
        model = std::make_unique<AgentTreeModel>(&f.pane, services);
    }
    void note(const HookEvent& e, const std::vector<CohabProc>& chain = cliChain) {
        AgentTreeModel::noteCohabitantAgentHook(
            f.pane, e, chain, [this](pid_t pid) -> std::optional<AgentTreeModel::Time> {
                auto it = starts.find(pid);
                if (it == starts.end()) return std::nullopt;
                return it->second;
            },
            [this] { return f.clock; });
    }
    const AgentTreeModel::ExternalAgentCall* card(const std::string& sid) {
        auto& cards = model->externalById();
        auto it = cards.find("cli-" + sid);
        return it == cards.end() ? nullptr : &it->second;
    }
};

TEST(Cohabitants, CliRunBecomesACardThatEndsAndResumes) {
    CohabTree t;
    t.f.alive.insert(777);
    t.starts[777] = t.f.clock - 2s;
    t.note(event("UserPromptSubmit", "sess-0001", "claude", "\nFix the bug\nnow"));
    ASSERT_TRUE(t.card("sess-0001"));
    EXPECT_EQ(t.card("sess-0001")->title, "Fix the bug");
    EXPECT_EQ(t.card("sess-0001")->model, "opus");
    EXPECT_EQ(t.card("sess-0001")->via, AgentTreeRecords::ExternalAgentCall::Via::cli);
    EXPECT_EQ(t.card("sess-0001")->startedAt, t.starts[777]);
    EXPECT_TRUE(t.f.logged("tree: cohabitant start agent=claude sid=sess-000 pid=777"));

    t.note(event("Stop", "sess-0001"));
    EXPECT_TRUE(t.card("sess-0001")->endedAt);
    EXPECT_TRUE(t.model->returnPulses().contains("ext-cli-sess-0001"));
    t.f.logLines.clear();
    t.note(event("Stop", "sess-0001"));  // a second end logs nothing
    EXPECT_FALSE(t.f.logged("cohabitant done"));

    // Dismissed while ended: stays hidden; a new prompt revives it.
    t.model->dismissExternal("cli-sess-0001");
    t.model->projectCohabSessions();
    t.model->publishExternalCalls();
    EXPECT_FALSE(t.card("sess-0001"));
    t.note(event("UserPromptSubmit", "sess-0001", "claude", "Second task"));
    ASSERT_TRUE(t.card("sess-0001"));
    EXPECT_FALSE(t.card("sess-0001")->endedAt);
    EXPECT_EQ(t.card("sess-0001")->title, "Second task");
    EXPECT_FALSE(t.model->dismissed().contains("ext-cli-sess-0001"));
    EXPECT_FALSE(t.f.pane.dismissedCards.contains("ext-cli-sess-0001"));
    EXPECT_TRUE(t.f.logged("tree: cohabitant resumed sid=sess-000 pid=777"));
}

TEST(Cohabitants, ProcessChecks) {
    struct Case {
        const char* name;
        pid_t pid;
        bool alive;
        std::optional<std::chrono::milliseconds> startMoved;  // nullopt: no start recorded
        bool ended;
    } cases[] = {
        {"pid 0", 0, true, std::nullopt, true},
        {"process gone", 901, false, std::nullopt, true},
        {"no start known, pid alive", 902, true, std::nullopt, false},
        {"start 0.9 s apart", 903, true, 900ms, false},
        {"start 1.0 s apart", 904, true, 1000ms, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CohabTree t;
        if (c.alive) t.f.alive.insert(c.pid);
        Session s;
        s.agent = "claude";
        s.title = "t";
        s.agentPid = c.pid;
        s.startedAt = t.f.clock;
        if (c.startMoved) {
            s.agentStartedAt = t.f.clock;
            t.starts[c.pid] = t.f.clock + *c.startMoved;
        }
        t.f.pane.cohab["sid-" + std::to_string(c.pid)] = s;
        t.model->projectCohabSessions();
        auto* card = t.card("sid-" + std::to_string(c.pid));
        ASSERT_TRUE(card);
        EXPECT_EQ(card->endedAt.has_value(), c.ended);
        // Ended on its first projection: no card was running, so no pulse.
        EXPECT_TRUE(t.model->returnPulses().empty());
    }
    CohabTree t;
    Session s;
    s.agentPid = 0;
    t.f.pane.cohab["z"] = s;
    t.model->projectCohabSessions();
    EXPECT_TRUE(t.f.logged("tree: cohabitant gone card=cli-z pid=0"));
}

TEST(Cohabitants, WhatIsNotRecorded) {
    CohabTree t;
    t.note(event("UserPromptSubmit", "own-0001", "codex", "x"));  // the pane's own agent
    t.note(event("UserPromptSubmit", "unknown", "claude", "x"));
    t.note(event("Stop", "new-00001"));
    t.note(event("UserPromptSubmit", "unres-001", "gemini", "x"));  // no gemini in the chain
    EXPECT_TRUE(t.f.pane.cohab.empty());
    EXPECT_TRUE(t.f.logged("tree: cohabitant unresolved agent=gemini sid=unres-00 hops=2"));
    // An MCP server start is remembered but never shown, and never resumes.
    t.note(event("SessionStart", "mcp-00001", "claude"), mcpChain);
    ASSERT_TRUE(t.f.pane.cohab.contains("mcp-00001"));
    EXPECT_EQ(t.f.pane.cohab["mcp-00001"].mode, Session::Mode::ignored);
    t.note(event("UserPromptSubmit", "mcp-00001", "claude", "p"), mcpChain);
    t.model->projectCohabSessions();
    EXPECT_FALSE(t.card("mcp-00001"));
}

TEST(Cohabitants, TableIsTrimmedAboveEight) {
    for (int count : {8, 9}) {
        SCOPED_TRACE(count);
        CohabTree t;
        for (int i = 0; i < count - 1; ++i) {
            Session s;
            s.agentPid = 0;
            s.endedAt = t.f.clock - 10s;
            t.f.pane.cohab["keep-" + std::to_string(i)] = s;
        }
        Session old;
        old.endedAt = t.f.clock - 2h;
        t.f.pane.cohab["old"] = old;
        // A known session's event trims the table.
        t.note(event("Stop", "keep-0"));
        EXPECT_EQ(t.f.pane.cohab.contains("old"), count == 8);
    }
}

TEST(Cohabitants, TitlesAndPromptLimits) {
    struct Case {
        const char* name;
        std::string prompt;
        std::string title;
    } cases[] = {
        {"first line empty", "\nsecond", "second"},
        {"only line feeds", "\n\n", "claude"},
        {"long line", std::string(150, 'a'), std::string(100, 'a')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AgentTreeModel::cohabTitle(c.prompt, "claude"), c.title);
    }
    CohabTree t;
    t.f.alive.insert(777);
    t.note(event("UserPromptSubmit", "long-0001", "claude", std::string(5000, 'p')));
    EXPECT_EQ(t.f.pane.cohab["long-0001"].prompt.size(), 4000u);
    // Without data the command line's prompt is used.
    HookEvent bare = event("SessionStart", "bare-0001");
    bare.data.reset();
    t.note(bare);
    EXPECT_EQ(t.f.pane.cohab["bare-0001"].prompt, "from argv");
}

}  // namespace
}  // namespace tarnwick::test
