/*
 * Checks the record types of the agent tree and the functions that sort, prune and decode them.
 * The functions get the current time as an argument and the tests count from one fixed start, so
 * no result depends on the clock. Pulses are times stored under a kind prefix plus the record's
 * id, and a fresh one holds an ended record among the running ones. Sorting and pruning change the
 * list or map passed in, so the tests look at that afterwards.
 */
#include <gtest/gtest.h>

#include "Tarnwick/Core/AgentActivity/AgentActivity.h"

namespace tarnwick {
namespace {

using R = AgentTreeRecords;
using namespace std::chrono_literals;

const R::Time t0 = R::timeFromSeconds(1'700'000'000);

// Takes a list of records of whatever type has an id, so the order checks can compare plain
// strings.
std::vector<std::string> ids(const auto& list) {
    std::vector<std::string> out;
    for (const auto& e : list)
        out.push_back(e.id);
    return out;
}

TEST(AgentTreeRecords, TodosSortByTheirIntegerIdStably) {
    struct Case {
        const char* name;
        // Ids compare as integers, and what is not a whole integer counts as 0: --5, 1.json and a
        // number too large to hold. Equal values keep their listing order, which is why b stays
        // before a. 02 and +3 are read as 2 and 3 but keep their spelling.
        std::vector<std::string> listed;
        std::vector<std::string> expected;
    } cases[] = {
        {"numbers and a word", {"10", "2", "x", "-1"}, {"-1", "x", "2", "10"}},
        {"two words keep their listing order", {"b", "a", "1"}, {"b", "a", "1"}},
        {"plus sign and leading zeros", {"+3", "02", "1"}, {"1", "02", "+3"}},
        {"double sign and too large count as 0", {"5", "--5", "99999999999999999999", "-2"},
         {"-2", "--5", "99999999999999999999", "5"}},
        {"file names count as 0", {"2", "1.json"}, {"1.json", "2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<R::Todo> todos;
        for (const auto& id : c.listed)
            todos.push_back({.id = id, .subject = "s"});
        R::sortTodos(todos);
        EXPECT_EQ(ids(todos), c.expected);
    }
}

TEST(AgentTreeRecords, FinishedSubagentStaysOnStageWhileItsPulseIsFresh) {
    std::vector<R::Subagent> base = {
        {.id = "old-running", .running = true, .startedAt = t0},
        {.id = "done", .running = false, .startedAt = t0 + 5s},
        {.id = "new-running", .running = true, .startedAt = t0 + 10s},
        {.id = "no-start", .running = true},
    };
    struct Case {
        const char* name;
        // A pulse of exactly 2 s still counts as fresh, one of 2.5 s does not. While fresh, done
        // with its start at 5 s sorts between the running ones at 10 s and 0 s; afterwards it
        // drops behind them all. A missing start sorts after the known ones of its group.
        std::optional<std::chrono::milliseconds> pulseAge;
        std::vector<std::string> expected;
    } cases[] = {
        {"2 s old pulse: among the running by start", 2000ms, {"new-running", "done", "old-running", "no-start"}},
        {"2.5 s old pulse: behind the on-stage ones", 2500ms, {"new-running", "old-running", "no-start", "done"}},
        {"no pulse", std::nullopt, {"new-running", "old-running", "no-start", "done"}},
    };
    const R::Time now = t0 + 60s;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        R::Pulses pulses;
        // The key needs the sub- prefix; under the bare id the pulse would not be found.
        if (c.pulseAge)
            pulses["sub-done"] = now - *c.pulseAge;
        auto list = base;
        R::sortSubagents(list, pulses, now);
        EXPECT_EQ(ids(list), c.expected);
    }
}

TEST(AgentTreeRecords, PulsesArePrunedAfterThreeSeconds) {
    const R::Time now = t0 + 100s;
    // The limit is exclusive: 2999 ms stays, 3000 ms goes. It lies above the freshness limit used
    // for sorting, so a pulse of 2.5 s is still in the map without holding its record on stage.
    // The prefix makes no difference here.
    R::Pulses pulses = {{"sub-a", now - 2999ms}, {"sub-b", now - 3000ms}, {"ext-c", now - 10s}};
    EXPECT_TRUE(R::prunePulses(pulses, now));
    EXPECT_EQ(pulses.size(), 1u);
    EXPECT_TRUE(pulses.count("sub-a"));
    // The return value tells whether something was removed, and a second run at the same time
    // finds nothing more.
    EXPECT_FALSE(R::prunePulses(pulses, now)) << "nothing dropped: the caller need not republish";
}

TEST(AgentTreeRecords, ExternalCallsOnStageFirstThenNewestStart) {
    const R::Time now = t0 + 100s;
    std::vector<R::ExternalAgentCall> calls = {
        {.id = "ended-old", .startedAt = t0, .endedAt = t0 + 1s, .confirmedEnd = true},
        {.id = "running-old", .startedAt = t0 + 1s},
        {.id = "ended-pulsed", .startedAt = t0 + 2s, .endedAt = t0 + 3s},
        {.id = "running-new", .startedAt = t0 + 50s},
    };
    // ended-pulsed started at 2 s and its pulse is 1 s old, so it ranks by start between
    // running-new at 50 s and running-old at 1 s. The stale pulse of running-old does not matter,
    // because a call without an end is on stage anyway.
    R::Pulses pulses = {{"ext-ended-pulsed", now - 1s}, {"ext-running-old", now - 50s}};
    R::sortExternalCalls(calls, pulses, now);
    EXPECT_EQ(ids(calls), (std::vector<std::string>{"running-new", "ended-pulsed", "running-old", "ended-old"}));
    EXPECT_FALSE(calls[3].running()) << "ended, whether or not confirmed";
    EXPECT_TRUE(calls[2].running()) << "no end: running regardless of pulses";
}

TEST(AgentTreeRecords, ProcsUnsettledFirstThenKindThenNewestStart) {
    const R::Time now = t0 + 100s;
    // Kind ranks shell, mcp, lsp, other, and start time decides only within a kind, with a missing
    // start last. An ended process with a fresh pulse keeps its place by kind, here before other.
    // Without a pulse even a shell falls to the end, although ended-shell has the newest start.
    std::vector<R::ChildProc> procs = {
        {.id = "other", .kind = R::ProcKind::other, .startedAt = t0},
        {.id = "shell-no-start", .kind = R::ProcKind::shell},
        {.id = "ended-shell", .kind = R::ProcKind::shell, .startedAt = t0 + 9s, .ended = true},
        {.id = "mcp", .kind = R::ProcKind::mcp, .startedAt = t0 + 1s},
        {.id = "shell", .kind = R::ProcKind::shell, .startedAt = t0 + 2s},
        {.id = "ended-pulsed", .kind = R::ProcKind::lsp, .startedAt = t0, .ended = true},
    };
    R::Pulses pulses = {{"proc-ended-pulsed", now - 1s}};
    R::sortProcs(procs, pulses, now);
    EXPECT_EQ(ids(procs), (std::vector<std::string>{"shell", "shell-no-start", "mcp", "ended-pulsed", "other",
                                                    "ended-shell"}));
}

TEST(AgentTreeRecords, PeersNewestFirstAndMessagesOldestFirst) {
    std::vector<R::PeerSession> peers = {{.id = "a", .lastAt = t0}, {.id = "b", .lastAt = t0 + 5s}};
    R::sortPeerSessions(peers);
    EXPECT_EQ(ids(peers), (std::vector<std::string>{"b", "a"}));
    std::vector<R::PeerMessage> messages = {{.text = "2", .at = t0 + 2s}, {.text = "1", .at = t0 + 1s}};
    R::sortPeerMessages(messages);
    EXPECT_EQ(messages[0].text, "1");
}

TEST(AgentTreeRecords, ProcKindRawValues) {
    // Going to the name and back ties both functions together; a new kind has to be added to this
    // list by hand. Names are matched by case.
    for (auto kind : {R::ProcKind::shell, R::ProcKind::mcp, R::ProcKind::lsp, R::ProcKind::other})
        EXPECT_EQ(R::procKindFromName(R::procKindName(kind)), kind);
    EXPECT_EQ(R::procKindFromName("Shell"), std::nullopt);
    EXPECT_EQ(R::procKindFromName(""), std::nullopt);
}

TEST(AgentTreeRecords, ClaudeCallArgumentsDecode) {
    struct Case {
        const char* name;
        // The text may be JSON5, with bare keys and single quotes. prompt is required, and a known
        // key of the wrong type fails the whole decode, while unknown keys and a null model do no
        // harm.
        const char* text;
        bool decodes;
        std::optional<std::string> model;
    } cases[] = {
        {"prompt only", R"({"prompt":"p"})", true, std::nullopt},
        {"unknown keys ignored", R"({prompt:'p', extra: [1, {}], model: 'opus'})", true, "opus"},
        {"null optional is absent", R"({prompt:'p', model:null})", true, std::nullopt},
        {"model only fails", R"({"model":"opus"})", false, std::nullopt},
        {"a key of the wrong kind fails", R"({"prompt":"p","cwd":3})", false, std::nullopt},
        {"prompt not a text fails", R"({"prompt":1})", false, std::nullopt},
        {"not an object", R"(["p"])", false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto args = R::ClaudeCallArguments::decodeJson5(c.text);
        ASSERT_EQ(args.has_value(), c.decodes);
        if (args) {
            EXPECT_EQ(args->prompt, "p");
            EXPECT_EQ(args->model, c.model);
            EXPECT_EQ(args->sessionId, std::nullopt);
        }
    }
}

TEST(AgentTreeRecords, EqualityCoversEveryField) {
    R::LogRow a{.id = 1, .time = "1:00:00", .text = "t", .mono = false, .ok = false};
    R::LogRow b = a;
    EXPECT_EQ(a, b);
    b.ok = true;
    EXPECT_NE(a, b);
    R::ProcessAgent agent{.kind = AgentKind::codex, .model = "o3", .effort = "high"};
    // The separator appears only when both parts are there. With effort alone the text is just
    // low, and with neither there is no text at all.
    EXPECT_EQ(agent.detail(), "o3 \u00b7 high");
    EXPECT_EQ((R::ProcessAgent{.kind = AgentKind::codex, .effort = "low"}.detail()), "low");
    EXPECT_EQ((R::ProcessAgent{}.detail()), std::nullopt);
}

TEST(AgentTreeRecords, CohabSessionsEndedAnHourAgoAreDropped) {
    const R::Time now = t0 + 10'000s;
    std::map<std::string, R::CohabSession, std::less<>> sessions;
    sessions["running"] = {.startedAt = t0};
    // Ended 3599 s ago stays, 3600 s goes. A session without an end is kept however long ago it
    // started.
    sessions["recent"] = {.startedAt = t0, .endedAt = now - 3599s};
    sessions["old"] = {.startedAt = t0, .endedAt = now - 3600s};
    R::pruneCohabSessions(sessions, now);
    EXPECT_EQ(sessions.size(), 2u);
    EXPECT_FALSE(sessions.count("old"));
}

TEST(AgentTreeRecords, RemoveAllKeepsTheOrderOfTheRest) {
    std::vector<std::string> order = {"a", "b", "a", "c"};
    R::removeAll(order, "a");
    EXPECT_EQ(order, (std::vector<std::string>{"b", "c"}));
}

// The tree model derives from the readers' base: every record and reader must
// be reachable through it without ambiguity.
struct DerivedModel : AgentActivity {};

TEST(AgentTreeRecords, ReachableThroughTheModelBase) {
    // Types and static functions are named through the derived struct on purpose: if two bases
    // declared the same name, this test would not compile.
    DerivedModel::Subagent sub{.id = "a"};
    EXPECT_EQ(DerivedModel::classifySubagentTail(""), DerivedModel::SubagentTailShape::unknown);
    EXPECT_EQ(DerivedModel::codexClaudeCalls("tools.mcp__claude__claude({prompt:'p'})"),
              (std::vector<DerivedModel::CodexClaudeCall>{{.tool = "claude", .prompt = "p"}}));
    DerivedModel::Time t = DerivedModel::timeFromSeconds(1);
    EXPECT_EQ(DerivedModel::secondsSince1970(t), 1.0);
    EXPECT_EQ(sub.id, "a");
}

}  // namespace
}  // namespace tarnwick
