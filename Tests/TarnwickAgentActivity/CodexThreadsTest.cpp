/*
 * Feeds small rollout texts and paths to CodexThreads and compares what comes back: thread ids,
 * probe rows, turn state, subagent cards and log rows. The rollouts share one shape, a JSON record
 * per line with a type and a payload. Inline text goes straight to the parsers, while the file
 * readers get temporary files sized around their read windows, so that a cut first line can be
 * told from a whole one. Each test builds its own input and shares no state with the others, so
 * they can run in any order.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Support/TempFolder.h"
#include "Tarnwick/Core/AgentActivity/AgentFiles.h"
#include "Tarnwick/Core/AgentActivity/CodexThreads.h"

namespace tarnwick {
namespace {

using nlohmann::json;
using test::TempFolder;

// The id is the last 36 characters before .jsonl, so text between rollout- and the id, such as a
// time stamp or x-, is allowed but not needed. Hex case is returned as given. One broken rule is
// enough for no id: a wrong folder, extension or prefix, a g among the digits, or a dash one place
// late as in 0199a1b2c-3d4, even though the length still fits.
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
    // A missing recency reads as 0 and keeps the row. An empty rollout, an id that is not a string
    // or a top level that is not an object gives no row at all.
    EXPECT_EQ(CodexThreads::parseMcpProbeRow(R"({"id":"a","rollout":"/r","recency":12.5})"), (Row{"a", "/r", 12.5}));
    EXPECT_EQ(CodexThreads::parseMcpProbeRow(R"({"id":"a","rollout":"/r"})"), (Row{"a", "/r", 0}));
    EXPECT_EQ(CodexThreads::parseMcpProbeRow(R"({"id":"a","rollout":""})"), std::nullopt);
    EXPECT_EQ(CodexThreads::parseMcpProbeRow(R"({"id":5,"rollout":"/r"})"), std::nullopt);
    EXPECT_EQ(CodexThreads::parseMcpProbeRow("[]"), std::nullopt);
}

TEST(CodexThreads, TurnState) {
    // The text in extra is spliced in right after the quote that closes the type, so a value
    // passed there must begin with its own comma to keep the record valid JSON.
    auto event = [](const char* type, const char* extra = "", const char* stamp = "2026-01-01T00:00:01Z") {
        std::string s = R"({"timestamp":")" + std::string(stamp) + R"(","type":"event_msg","payload":{"type":")" +
                        type + "\"" + extra + "}}\n";
        return s;
    };
    // An abort ends the turn but does not erase it: active drops to false while observed and
    // startedAt stay set.
    auto state = CodexThreads::codexRolloutTurnState(event("task_started") + event("turn_aborted"));
    EXPECT_FALSE(state.active);
    EXPECT_TRUE(state.observed);
    EXPECT_TRUE(state.startedAt);
    // The start record has no timestamp here while the later user_message has one. startedAt must
    // stay empty and not borrow the stamp of another record.
    state = CodexThreads::codexRolloutTurnState(R"({"type":"event_msg","payload":{"type":"task_started"}})" "\n" +
                                                event("user_message", R"(,"message":"do it")"));
    EXPECT_TRUE(state.active);
    EXPECT_FALSE(state.startedAt) << "no timestamp";
    EXPECT_EQ(state.lastPrompt, "do it");
    // Neither a line that is not JSON nor an agent_message counts as a sign of a turn.
    EXPECT_FALSE(CodexThreads::codexRolloutTurnState("partial\n" + event("agent_message")).observed);
}

TEST(CodexThreads, ChildRowsBecomeCards) {
    test::TempFolder dir;
    // The turn state comes from the file a row names as its rollout, so both files must exist
    // before the rows are converted: one ends inside a turn, the other after task_complete.
    const std::string started = dir.write(
        "active.jsonl", R"({"timestamp":"2026-01-01T00:00:00Z","type":"event_msg","payload":{"type":"task_started"}})" "\n");
    const std::string finished =
        dir.write("done.jsonl", R"({"type":"event_msg","payload":{"type":"task_started"}})" "\n"
                                R"({"type":"event_msg","payload":{"type":"task_complete"}})" "\n");
    // A card runs when the row is open and its rollout shows an active turn: the closed row points
    // at the active file and still gives false. The name falls back from nickname to role to the
    // word subagent, with an empty string treated as missing. With no description or role to show,
    // team/reviewer/ gives reviewer, the last part of the path that is not empty.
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
    // An id alone is not enough for a card.
    EXPECT_FALSE(CodexThreads::codexChildSubagent(json{{"id", "c"}}));
}

// A 4 MiB tail that starts inside a character: the cut line goes before
// decoding, so the turn still shows as running.
TEST(CodexThreads, TurnStateSurvivesATailCutInsideACharacter) {
    TempFolder home;
    std::string started = R"({"type":"event_msg","timestamp":"2026-12-14T10:00:00Z","payload":{"type":"task_started"}})";
    // Three-byte characters, so the window's first byte lands mid-sequence.
    std::string filler = "{\"type\":\"event_msg\",\"payload\":{\"type\":\"agent_message\",\"message\":\"";
    while (filler.size() < CodexThreads::turnStateWindow + 10) filler += "\xE3\x81\x82";
    // Closing the string ends the filler line. That line alone is longer than the window, so the
    // read begins within it, and the task_started record behind it is the one complete line left
    // to parse.
    filler += "\"}}\n";
    for (std::size_t shift = 0; shift < 3; ++shift) {
        SCOPED_TRACE(shift);
        std::string text = std::string(shift, ' ') + filler + started + "\n";
        auto path = home.write("rollout-" + std::to_string(shift) + ".jsonl", text);
        auto turn = CodexThreads::codexRolloutTurnStateOfFile(path);
        EXPECT_TRUE(turn.active);
        EXPECT_TRUE(turn.observed);
        EXPECT_TRUE(turn.startedAt);
    }
}

TEST(CodexThreads, LogRowsOfARollout) {
    // A null stamp leaves the timestamp key out altogether, which is how the record without a time
    // is made.
    auto line = [](const std::string& type, json payload, const char* stamp = "2026-12-14T10:00:00Z") {
        json record{{"type", type}, {"payload", std::move(payload)}};
        if (stamp) record["timestamp"] = stamp;
        return record.dump() + "\n";
    };
    std::string text = line("event_msg", {{"type", "user_message"}, {"message", std::string(300, 'u')}}) +
                       line("event_msg", {{"type", "agent_message"}, {"message", "two\nlines"}}, nullptr) +
                       line("response_item", {{"type", "custom_tool_call"}, {"name", "exec"},
                                              {"input", R"(tools.exec({cmd: "ls -la"}))"}}) +
                       line("response_item", {{"type", "custom_tool_call"}, {"name", "exec"}, {"input", "noop()"}}) +
                       line("response_item", {{"type", "function_call"}}) +
                       line("event_msg", {{"type", "task_complete"}}) +
                       line("event_msg", {{"type", "token_count"}}) + "not json\n" +
                       line("event_msg", {{"type", "task_complete"}, {"last_agent_message", "Done."}});
    auto rows = CodexThreads::codexLogRows(text, false, 40);
    // Nine lines give seven rows, because token_count and the line that is not JSON yield none.
    // Ids follow rows and not lines, so the ninth line ends up with id 7.
    ASSERT_EQ(rows.size(), 7u);
    // The cut is at 140 characters with the marker and its space included: 2 + 138 of the 300.
    EXPECT_EQ(rows[0].text, "\u25B7 " + std::string(138, 'u'));
    EXPECT_FALSE(rows[0].time.empty());
    EXPECT_EQ(rows[1].text, "two lines");
    EXPECT_EQ(rows[1].time, "");
    // The command is dug out of the exec code. Where there is none, as in noop(), the tool name
    // and its trailing space remain.
    EXPECT_EQ(rows[2].text, "exec ls -la");
    EXPECT_TRUE(rows[2].mono);
    EXPECT_EQ(rows[3].text, "exec ");
    // A call with no name shows as call, and a task_complete with no last message shows its own
    // type.
    EXPECT_EQ(rows[4].text, "call");
    EXPECT_EQ(rows[5].text, "task_complete");
    EXPECT_TRUE(rows[5].ok);
    EXPECT_EQ(rows[6].text, "Done.");
    EXPECT_EQ(rows[6].id, 7);

    std::string many;
    for (int i = 0; i < 45; ++i) many += line("event_msg", {{"type", "agent_message"}, {"message", "m"}});
    // With 45 rows and a limit of 40 the oldest five go and the rest keep their ids, so the first
    // one left is 45 - 40 + 1 = 6.
    auto last = CodexThreads::codexLogRows(many, false, 40);
    ASSERT_EQ(last.size(), 40u);
    EXPECT_EQ(last.front().id, 6);
    EXPECT_EQ(last.back().id, 45);
}

TEST(CodexThreads, LogTailDropsOnlyACutFirstLine) {
    TempFolder home;
    std::string row = json{{"type", "event_msg"}, {"payload", {{"type", "agent_message"}, {"message", "m"}}}}.dump() + "\n";
    // The limit of 100000 rows is far above what these files hold, so the count depends on the
    // byte window alone.
    auto rowsOf = [&](const std::string& text) {
        return CodexThreads::readCodexLogTail(home.write("r.jsonl", text), 100000).size();
    };
    // Exactly the window: read whole, nothing dropped.
    std::string exact = row;
    // Two rows, one line feed and enough spaces for the rest add up to the window size. The line
    // of spaces yields no row, so the count is 2.
    exact += std::string(agentfiles::kTailWindow - exact.size() - row.size() - 1, ' ') + "\n" + row;
    ASSERT_EQ(exact.size(), agentfiles::kTailWindow);
    EXPECT_EQ(rowsOf(exact), 2u);
    // 200 KiB of rows whose window starts inside a two-byte character.
    std::string big;
    std::string wide = json{{"type", "event_msg"}, {"payload", {{"type", "agent_message"}, {"message", "\u00e9\u00e9\u00e9"}}}}.dump() + "\n";
    while (big.size() < 200 * 1024) big += wide;
    auto whole = big.size() / wide.size();
    // This is how many full rows fit in the window. One fewer is accepted below, because a window
    // that happens to begin on a row boundary may still lose its first row. Staying under the
    // total shows that the file was not read from its start.
    auto inWindow = agentfiles::kTailWindow / wide.size();
    EXPECT_GE(rowsOf(big), inWindow - 1);
    EXPECT_LT(rowsOf(big), whole);
}

}  // namespace
}  // namespace tarnwick
