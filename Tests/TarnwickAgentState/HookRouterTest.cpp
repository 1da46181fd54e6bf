/*
 * Feeds hook events to a HookRouter and checks where each one ends: in a pane, with the
 * cohabitant, bridged or external callback, or just in the log. Fake panes carry the facts the
 * router matches on, and the fixture's process table answers its questions about parents and
 * arguments, so walks up the process tree need no real processes. The callbacks read the fixture
 * when called, which lets a test swap panes and processes between events. The router remembers
 * sessions and open approvals from one event to the next, so the order of events within a test
 * matters.
 */
#include "Tarnwick/Core/AgentHooks/HookRouter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tarnwick {
namespace {

// What a fake pane keeps of an event. The session id and the time are not stored, so tests can't
// check them here.
struct Delivered {
    std::string name, agent;
    std::optional<std::string> message, tool;
};

// Answers the router from plain public fields, so a test can change a pane between two events and
// the next lookup sees it.
class FakePane final : public HookRoutePane {
public:
    std::optional<std::string> agent, tty, cwd, token;
    pid_t shell = 0;
    std::optional<pid_t> group;
    std::string id = "pane";
    std::set<std::string> liveCohab;
    std::vector<Delivered> got;

    std::optional<std::string> hookAgentName() const override { return agent; }
    std::optional<std::string> hookTerminal() const override { return tty; }
    std::optional<std::string> hookCwd() const override { return cwd; }
    std::optional<std::string> hookPaneToken() const override { return token; }
    pid_t hookShellPid() const override { return shell; }
    std::optional<pid_t> hookForegroundGroup() const override { return group; }
    // A pane counts as having a process once its shell pid is above 0; the default of 0 means
    // none.
    bool hookHasProcess() const override { return shell > 0; }
    std::string hookDragID() const override { return id; }
    bool hookHasLiveCohabSession(const std::string& sid) const override { return liveCohab.count(sid) > 0; }
    // No tree to offer; calls to other agents are seen through the fixture's `external` list.
    TreeSourcePane* hookTreeSource() override { return nullptr; }
    void noteHookEvent(const std::string& name, const std::string& a, const std::optional<std::string>& message,
                       const std::optional<std::string>& tool, const std::optional<std::string>&, double) override {
        got.push_back({name, a, message, tool});
    }
};

std::shared_ptr<FakePane> pane(std::optional<std::string> agent, std::string tty, pid_t shell, pid_t group,
                               std::string id) {
    auto p = std::make_shared<FakePane>();
    p->agent = std::move(agent);
    p->tty = std::move(tty);
    p->shell = shell;
    p->group = group;
    p->id = std::move(id);
    // The folder follows from the id, such as /work/A for "A", so panes don't share one unless a
    // test makes them. The token stays unset.
    p->cwd = "/work/" + p->id;
    return p;
}

// Folder, token and data stay unset. The default session id is the same on every call, so two
// events in one test belong to one session unless a test passes its own.
HookEvent event(std::string agent, std::string name, std::optional<std::string> tty,
                std::optional<std::int64_t> ppid = {}, std::string sid = "sid-0001-xyz") {
    HookEvent e;
    e.agent = std::move(agent);
    e.event = std::move(name);
    e.tty = std::move(tty);
    e.ppid = ppid;
    e.sessionId = std::move(sid);
    // A fixed time; tests that depend on the time between events overwrite it.
    e.ts = 1'800'000'000;
    return e;
}

HookCodableValue str(std::string s) { return HookCodableValue{std::move(s)}; }

struct RouterFixture : ::testing::Test {
    std::vector<std::shared_ptr<FakePane>> panes;
    // pid → (parent, argv)
    std::map<pid_t, std::pair<pid_t, std::vector<std::string>>> procs;
    std::vector<std::string> lines;
    std::vector<std::tuple<std::string, std::size_t>> cohabCalls;  // pane id, chain length
    std::vector<bool> bridgedCalls;
    // What the bridged callback answers: true means a bridged card took the event, false lets the
    // router go on looking for a pane.
    bool bridgedTakes = false;
    std::vector<std::pair<std::string, std::string>> external;  // pane id, agent
    // Pane id to the Codex thread id running in it.
    std::map<std::string, std::string> threads;

    // Declared after the containers because services() captures `this`: they exist before the
    // router is built and are destroyed after it.
    HookRouter router{services()};

    // Each call returns a new set of callbacks over the same fixture, so a test can build a second
    // router that shares these records but not the first one's memory.
    HookRouter::Services services() {
        return {
            .panes =
                [this] {
                    // Copies the shared pointers, so the panes stay alive for as long as the
                    // router holds this list.
                    std::vector<std::shared_ptr<HookRoutePane>> out(panes.begin(), panes.end());
                    return out;
                },
            .argv =
                [this](pid_t pid) {
                    auto it = procs.find(pid);
                    return it == procs.end() ? std::vector<std::string>{} : it->second.second;
                },
            .parentPid = [this](pid_t pid) -> std::optional<pid_t> {
                auto it = procs.find(pid);
                if (it == procs.end()) return std::nullopt;
                return it->second.first;
            },
            .codexThreadId = [this](const std::string& id) -> std::optional<std::string> {
                auto it = threads.find(id);
                if (it == threads.end()) return std::nullopt;
                return it->second;
            },
            .environmentValue = [](pid_t, std::string_view) { return std::optional<std::string>(); },
            .noteCohabitant =
                [this](HookRoutePane& p, const HookEvent&, std::span<const CohabProc> chain) {
                    // Keeps the length, not the chain: a span doesn't own its elements and may not
                    // be used after the call.
                    cohabCalls.emplace_back(p.hookDragID(), chain.size());
                },
            .noteBridged =
                [this](const HookEvent&, bool hold) {
                    bridgedCalls.push_back(hold);
                    return bridgedTakes;
                },
            .applyExternal = [this](HookRoutePane& p, const std::string&, const std::string& agent,
                                    const HookCodableValue*) { external.emplace_back(p.hookDragID(), agent); },
            .plannedModel = [](const std::string& type) -> std::optional<std::string> {
                // Only this type has a planned model; for others the log shows "?".
                if (type == "scout") return "haiku";
                return std::nullopt;
            },
            .home = [] { return std::string("/home/ada"); },
            .codexProbe = [] { return true; },
            .log = [this](std::string_view l) { lines.emplace_back(l); },
        };
    }
    bool logged(std::string_view text) const {
        for (const auto& l : lines)
            if (l.find(text) != std::string::npos) return true;
        return false;
    }
};

TEST_F(RouterFixture, PrincipalEventsGoToTheirPane) {
    auto codexPane = pane("codex", "/dev/pts/3", 100, 101, "A");
    auto other = pane("claude", "/dev/pts/4", 200, 201, "B");
    // The wrong pane comes first, so the match has to come from the terminal and not from the
    // position in the list.
    panes = {other, codexPane};
    procs[101] = {100, {"codex"}};
    auto e = event("codex", "PreToolUse", "/dev/pts/3", 101);
    e.data = HookCodableValue::Object{{"tool_name", str("Bash")}, {"message", str("hi")}};
    router.apply(e);
    ASSERT_EQ(codexPane->got.size(), 1u);
    EXPECT_EQ(codexPane->got[0].tool, "Bash");
    EXPECT_EQ(codexPane->got[0].message, "hi");
    // Codex in a Codex pane is the pane's own agent, so the event goes straight to the pane.
    EXPECT_TRUE(cohabCalls.empty());

    // A Gemini event is never a cohabitant: the terminal decides, whatever
    // the pane's agent.
    router.apply(event("gemini", "Stop", "/dev/pts/4", 201));
    EXPECT_EQ(other->got.size(), 1u);
    // "error_type" stands in for a missing message.
    auto failure = event("claude", "StopFailure", "/dev/pts/4");
    failure.data = HookCodableValue::Object{{"error_type", str("overloaded")}};
    router.apply(failure);
    EXPECT_EQ(other->got.back().message, "overloaded");
}

TEST_F(RouterFixture, ClaudeStartedByCodexIsACohabitantAndIsRemembered) {
    auto codexPane = pane("codex", "/dev/pts/3", 100, 101, "A");
    panes = {codexPane};
    // The hook's parent is claude (300), started by sh (299), started by codex (101), which is the
    // pane's foreground job. The walk stops at 101 and leaves that process out, so the chain holds
    // 300 and 299, two entries.
    procs = {{300, {299, {"node", "/usr/bin/claude"}}}, {299, {101, {"sh", "-c", "claude"}}}, {101, {100, {"codex"}}}};
    router.apply(event("claude", "UserPromptSubmit", "/dev/pts/3", 300));
    ASSERT_EQ(cohabCalls.size(), 1u);
    EXPECT_EQ(cohabCalls[0], std::make_tuple(std::string("A"), std::size_t(2)));
    // A cohabitant's event must not reach the pane itself, or Claude's turn would be taken for
    // Codex's.
    EXPECT_TRUE(codexPane->got.empty());
    EXPECT_EQ(router.rememberedSessions(), 1u);

    // Later events of the live session: remembered, empty chain, no walk.
    codexPane->liveCohab.insert("sid-0001-xyz");
    // With the process table empty a walk could find nothing, so the second call proves that the
    // router used its memory. The chain length of 0 says the same.
    procs.clear();
    router.apply(event("claude", "Stop", "/dev/pts/3", 300));
    ASSERT_EQ(cohabCalls.size(), 2u);
    EXPECT_EQ(std::get<1>(cohabCalls[1]), 0u);
}

TEST_F(RouterFixture, ClaudeUnderAnMcpServerIsNoCohabitant) {
    auto codexPane = pane("codex", "/dev/pts/3", 100, 101, "A");
    panes = {codexPane};
    // As in the test above, the walk would reach the pane's foreground job, but an MCP server
    // stands between claude and codex. That makes this a bridged session instead.
    procs = {{300, {299, {"claude"}}}, {299, {101, {"node", "/opt/bin/claude-mcp-server"}}}, {101, {100, {"codex"}}}};
    bridgedTakes = true;
    router.apply(event("claude", "SessionStart", std::nullopt, 300));
    EXPECT_TRUE(cohabCalls.empty());
    ASSERT_EQ(bridgedCalls.size(), 1u);
    EXPECT_TRUE(bridgedCalls[0]);
    // The log keeps the first eight characters of the session id: "sid-0001-xyz" becomes
    // "sid-0001".
    EXPECT_TRUE(logged("hook: bridged claude SessionStart sid=sid-0001 (held)"));
}

TEST_F(RouterFixture, CohabitantPaneWithoutAgentOrSameAgentRoutesOn) {
    auto plain = pane(std::nullopt, "/dev/pts/5", 100, 101, "A");
    panes = {plain};
    // Claude's parent is the pane's foreground job, so the walk does find this pane.
    procs = {{300, {101, {"claude"}}}};
    router.apply(event("claude", "Stop", "/dev/pts/5", 300));
    EXPECT_TRUE(cohabCalls.empty());
    EXPECT_EQ(plain->got.size(), 1u);
    // The session is remembered even though the event went to the pane as its own.
    EXPECT_EQ(router.rememberedSessions(), 1u);
}

TEST_F(RouterFixture, ThreadThenTokenTieBreaks) {
    auto codexPane = pane("codex", "/dev/pts/3", 100, 101, "A");
    auto tokened = pane("codex", "/dev/pts/6", 110, 111, "T");
    tokened->token = "tok-1";
    // Two Codex panes, so the agent's kind alone can't decide. The thread picks the first and the
    // token the second, which rules out a choice by position.
    panes = {codexPane, tokened};
    threads["A"] = "th-9";
    procs = {{300, {1, {"claude"}}}};  // the walk finds no pane
    auto byThread = event("claude", "Stop", std::nullopt, 300, "s-thread");
    byThread.codexThreadId = "th-9";
    router.apply(byThread);
    ASSERT_EQ(cohabCalls.size(), 1u);
    EXPECT_EQ(std::get<0>(cohabCalls[0]), "A");

    // A different session id, because the answer for "s-thread" may be remembered and would then
    // hide whether the token was used.
    auto byToken = event("claude", "Stop", std::nullopt, 300, "s-token");
    byToken.paneToken = "tok-1";
    router.apply(byToken);
    ASSERT_EQ(cohabCalls.size(), 2u);
    EXPECT_EQ(std::get<0>(cohabCalls[1]), "T");
}

TEST_F(RouterFixture, WithoutTerminalTheFolderMustNameOnePane) {
    auto a = pane("claude", "/dev/pts/3", 100, 101, "A");
    auto b = pane("claude", "/dev/pts/4", 200, 201, "B");
    b->cwd = "/elsewhere";
    panes = {a, b};
    // Neither a terminal nor a parent pid, which leaves the folder as the one clue.
    auto e = event("claude", "Stop", std::nullopt);
    e.cwd = "/work/A";
    router.apply(e);
    EXPECT_EQ(a->got.size(), 1u);
    EXPECT_EQ(bridgedCalls.size(), 1u);  // offered to the bridged cards first

    // Now both panes match. The router drops the event rather than guess, so the first pane's
    // count stays at 1.
    b->cwd = "/work/A";
    router.apply(e);
    EXPECT_EQ(a->got.size(), 1u);
    EXPECT_TRUE(logged("hook: unroutable claude Stop tty=nil cwd=/work/A"));
}

// Gemini runs its hooks without a terminal, and its first events come
// before the process scan names the pane's agent: they were dropped.
TEST_F(RouterFixture, WithoutTerminalTheHooksProcessOrTokenFindsAnUndetectedPane) {
    struct Case {
        std::string_view name;
        std::optional<std::string> paneAgent;
        std::optional<std::int64_t> ppid;
        std::optional<std::string> token;
        bool routed;
    };
    // Pid 999 is in no process table, so in those rows the token alone can decide. A pane known to
    // run another agent refuses the event even when both its process and its token match.
    const Case cases[] = {
        {"the shell is an ancestor", std::nullopt, 302, std::nullopt, true},
        {"the foreground job is an ancestor", std::nullopt, 303, std::nullopt, true},
        {"the pane's token", std::nullopt, 999, "tok-A", true},
        {"already detected as this agent", "gemini", 302, std::nullopt, true},
        {"a pane running another agent", "codex", 302, "tok-A", false},
        {"a token no pane has", std::nullopt, 999, "tok-other", false},
        {"neither", std::nullopt, std::nullopt, std::nullopt, false},
    };
    // hook 302 -> sh 301 -> gemini 101 (the foreground job) -> shell 100;
    // 303 is a hook run straight by the job.
    procs[302] = {301, {"tarnwick-hook"}};
    procs[301] = {101, {"sh"}};
    procs[303] = {101, {"tarnwick-hook"}};
    procs[101] = {100, {"node", "gemini"}};
    procs[100] = {1, {"zsh"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto a = pane(c.paneAgent, "/dev/pts/3", 100, 101, "A");
        a->token = "tok-A";
        // Moved away from the event's /work/A, so the folder can't explain a match.
        a->cwd = "/elsewhere";
        auto other = pane(std::nullopt, "/dev/pts/4", 200, 201, "B");
        panes = {other, a};
        // `logged` searches every line so far; without this, an earlier row's "unroutable" would
        // count for this one.
        lines.clear();
        auto e = event("gemini", "PreToolUse", std::nullopt, c.ppid);
        e.cwd = "/work/A";
        e.paneToken = c.token;
        router.apply(e);
        EXPECT_EQ(a->got.size(), c.routed ? 1u : 0u);
        EXPECT_TRUE(other->got.empty());
        EXPECT_EQ(logged("hook: unroutable gemini PreToolUse tty=nil cwd=/work/A"), !c.routed);
    }
}

// Codex's title request ends with a Stop of its own while the turn waits
// for the user: taken as the turn's end it cleared the approval, and the
// chips never showed.
TEST_F(RouterFixture, ACodexStopOfAnotherTurnLeavesAnOutstandingApprovalAlone) {
    // `at` is in seconds after the base time, and `delivered` says whether this very step reaches
    // the pane. Without `turn` the event carries no turn id at all.
    struct Step {
        std::string agent, name;
        std::optional<std::string> turn;
        double at;
        bool delivered;
        std::string sid = "S1";
    };
    struct Case {
        std::string_view name;
        std::vector<Step> steps;
    };
    // In the first case T1 asks at 0 s, so the Stop of T2 at 1 s is set aside; T1's tool finishing
    // at 5 s ends the wait, and the Stop of T3 at 6 s passes. The wait also ends with T1's own
    // Stop, with a new prompt or with age: at 301 s nothing is held any more. A Stop without a
    // turn id is judged by its session: S2 is held, S1 passes.
    const Case cases[] = {
        {"a side request's Stop is set aside until the approved tool ran",
         {{"codex", "PermissionRequest", "T1", 0, true},
          {"codex", "Stop", "T2", 1, false},
          {"codex", "PostToolUse", "T1", 5, true},
          {"codex", "Stop", "T3", 6, true}}},
        {"the turn's own Stop ends it",
         {{"codex", "PermissionRequest", "T1", 0, true},
          {"codex", "Stop", "T1", 2, true},
          {"codex", "Stop", "T2", 3, true}}},
        {"a new prompt ends the wait",
         {{"codex", "PermissionRequest", "T1", 0, true},
          {"codex", "UserPromptSubmit", "T4", 2, true},
          {"codex", "Stop", "T5", 3, true}}},
        {"another turn's tool does not end the wait",
         {{"codex", "PermissionRequest", "T1", 0, true},
          {"codex", "PostToolUse", "T2", 1, true},
          {"codex", "Stop", "T2", 2, false}}},
        {"the title request's notification: another session, no turn id",
         {{"codex", "PermissionRequest", "T1", 0, true},
          {"codex", "Stop", std::nullopt, 1, false, "S2"},
          {"codex", "Stop", std::nullopt, 2, true}}},
        {"a Stop of the session without a turn id passes",
         {{"codex", "PermissionRequest", "T1", 0, true}, {"codex", "Stop", std::nullopt, 1, true}}},
        {"a session the hook tool could not name tells nothing",
         {{"codex", "PermissionRequest", "T1", 0, true}, {"codex", "Stop", std::nullopt, 1, true, "codex"}}},
        {"an approval past the decision's limit holds nothing back",
         {{"codex", "PermissionRequest", "T1", 0, true}, {"codex", "Stop", "T2", 301, true}}},
        {"other agents are not held",
         {{"codex", "PermissionRequest", "T1", 0, true}, {"claude", "Stop", "T2", 1, true}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The open approval lives in the router, so each case needs its own, or one left waiting
        // would hold back Stops in the next.
        HookRouter fresh{services()};
        auto a = pane("codex", "/dev/pts/3", 100, 101, "A");
        panes = {a};
        lines.clear();
        std::size_t delivered = 0;
        for (const auto& step : c.steps) {
            SCOPED_TRACE(step.name + " " + step.turn.value_or("-"));
            auto e = event(step.agent, step.name, "/dev/pts/3", std::nullopt, step.sid);
            e.ts = 1'800'000'000 + step.at;
            e.data = HookCodableValue::Object{};
            if (step.turn) (*e.data)["turn_id"] = str(*step.turn);
            fresh.apply(e);
            if (step.delivered) ++delivered;
            // Checked after every step, so an event held back too early or too late shows up at
            // the step where it happens.
            EXPECT_EQ(a->got.size(), delivered);
        }
        // The log line is expected exactly when some step is held. In those cases T1 is the turn
        // that asked, hence the fixed name below.
        const bool held = std::any_of(c.steps.begin(), c.steps.end(), [](const Step& s) { return !s.delivered; });
        EXPECT_EQ(logged("hook: codex Stop set aside sid="), held);
        EXPECT_EQ(logged(" — turn T1 waits for its approval"), held);
    }
}

TEST_F(RouterFixture, ForeignTerminalIsLoggedAndDropped) {
    panes = {pane("claude", "/dev/pts/3", 100, 101, "A")};
    router.apply(event("claude", "Stop", "/dev/pts/99"));
    // Two lines are expected: one says that the terminal belongs to no pane, the next that no
    // place was found for the event.
    EXPECT_TRUE(logged("hook: foreign tty claude Stop tty=/dev/pts/99 — 別ターミナルのセッション"));
    EXPECT_TRUE(logged("hook: unroutable claude Stop tty=/dev/pts/99 cwd=nil"));
    EXPECT_TRUE(panes[0]->got.empty());
}

TEST_F(RouterFixture, CallsToOtherAgentsReachTheTreeModels) {
    auto a = pane("claude", "/dev/pts/3", 100, 101, "A");
    panes = {a};
    // Three finished tools, one external call: a tool of the codex server counts only if it is the
    // one that runs the agent, not any name with that prefix.
    for (const char* tool : {"mcp__codex__codex", "mcp__codex__other", "Bash"}) {
        auto e = event("claude", "PostToolUse", "/dev/pts/3");
        e.data = HookCodableValue::Object{{"tool_name", str(tool)}};
        router.apply(e);
    }
    ASSERT_EQ(external.size(), 1u);
    EXPECT_EQ(external[0], std::make_pair(std::string("A"), std::string("codex")));
}

TEST_F(RouterFixture, DelegationLineCutsThenRedacts) {
    panes = {pane("claude", "/dev/pts/3", 100, 101, "A")};
    auto e = event("claude", "PreToolUse", "/dev/pts/3");
    // 26 characters of text and 60 of filler make 86, longer than the log's limit of 60.
    const std::string desc = "Look in /home/ada/project " + std::string(60, 'x');
    e.data = HookCodableValue::Object{
        {"tool_name", str("Task")},
        {"tool_input",
         HookCodableValue{HookCodableValue::Object{{"subagent_type", str("scout")}, {"description", str(desc)}}}}};
    router.apply(e);
    // The cut comes first: 60 characters hold the 26 of text and 34 x's. Then /home/ada shrinks to
    // "~", so the logged text is shorter than 60. Redacting first would free eight characters and
    // leave 42 x's.
    const std::string cut = "~/project " + std::string(60 - 26, 'x');
    EXPECT_TRUE(logged("routing: delegate start type=scout model=haiku desc=\"Look in " + cut + "\"")) << lines.back();

    e.event = "PostToolUse";
    // "Agent" is treated as a delegation just like "Task". With no input there is no type to look
    // up, so the line falls back to "(default)" and "?".
    e.data = HookCodableValue::Object{{"tool_name", str("Agent")}};
    router.apply(e);
    EXPECT_TRUE(logged("routing: delegate done type=(default) model=?"));
}

TEST_F(RouterFixture, ProbeLineRedactsCommandAndPath) {
    panes = {pane("codex", "/dev/pts/3", 100, 101, "A")};
    auto e = event("codex", "PermissionRequest", "/dev/pts/3");
    // An input that isn't an object must not break the line; its fields are logged as nil.
    e.data = HookCodableValue::Object{{"tool_name", str("Bash")}, {"tool_input", str("not an object")}};
    router.apply(e);
    EXPECT_TRUE(logged("codex probe: hook PermissionRequest agent=codex tool=Bash command=nil file_path=nil cwd=nil"));

    // Shaped like an access token, so that the redaction has something to recognise.
    const std::string secret = "ghp_" + std::string(36, 'a');
    e.data = HookCodableValue::Object{
        {"tool_name", str("Bash")},
        {"tool_input",
         HookCodableValue{HookCodableValue::Object{{"command", str("curl -H 'Authorization: token " + secret + "'")},
                                                   {"file_path", str("/home/ada/.env")}}}}};
    router.apply(e);
    ASSERT_FALSE(lines.empty());
    // Asks only that the token is gone, whatever replaces it. This reads the last line, so the
    // probe line must be the last one the event logs.
    EXPECT_EQ(lines.back().find(secret), std::string::npos) << lines.back();
    EXPECT_NE(lines.back().find("file_path=\"~/.env\""), std::string::npos) << lines.back();
}

TEST_F(RouterFixture, ClosedPanesArePrunedPast64Sessions) {
    auto live = pane(std::nullopt, "/dev/pts/3", 100, 101, "live");
    panes = {live};
    procs = {{300, {101, {"claude"}}}};
    // Forty sessions stay below 64, and they belong to a pane that lives until the end of the
    // test.
    for (int i = 0; i < 40; ++i) router.apply(event("claude", "Stop", std::nullopt, 300, "live-" + std::to_string(i)));
    {
        // The block holds this pane's last references in the test: once `panes` is replaced and
        // `closing` goes out of scope, the pane counts as closed.
        auto closing = pane(std::nullopt, "/dev/pts/4", 200, 201, "gone");
        panes = {closing};
        procs = {{400, {201, {"claude"}}}};
        for (int i = 0; i < 30; ++i)
            router.apply(event("claude", "Stop", std::nullopt, 400, "gone-" + std::to_string(i)));
        panes = {live};
    }
    // 40 + 30 = 70, so closing a pane removes nothing by itself. The next event triggers the
    // pruning: the 30 sessions of the closed pane go and the 40 live ones stay. That Codex event
    // adds no session of its own, or the count would be 41.
    EXPECT_EQ(router.rememberedSessions(), 70u);
    router.apply(event("codex", "Stop", std::nullopt, 1, "new"));
    EXPECT_EQ(router.rememberedSessions(), 40u);
}

}  // namespace
}  // namespace tarnwick
