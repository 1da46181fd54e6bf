// The records read back from the JSON the watch tool prints, and a model
// loaded from a whole state.
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Tarnwick/Core/AgentActivity/AgentActivityJson.h"
#include "Tarnwick/Core/AgentTree/AgentTreeJson.h"
#include "Tarnwick/Core/AgentTree/AgentTreeModel.h"

namespace tarnwick {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using R = AgentTreeRecords;
// The quarter second is exact in binary floating point, so the time can come back equal, and a
// writer that kept only whole seconds would be noticed.
const R::Time t0 = R::timeFromSeconds(1'765'000'000.25);

// Each record goes through toJson and its reader and is compared as a whole. A field dropped on
// the way only shows if its value here differs from the default, so a field added to one of these
// records needs a distinctive value in this test.
TEST(TreeRecordsJsonTest, RecordsRoundTrip) {
    R::Subagent sub{.id = "a",
                    .name = "n",
                    .desc = "d",
                    .model = "m",
                    .agentType = "workflow",
                    .running = true,
                    .phase = "thinking",
                    .tokensOut = 12,
                    .jsonlPath = "/x",
                    .startedAt = t0,
                    .rolloutFormat = true};
    EXPECT_EQ(*activityjson::readSubagent(activityjson::toJson(sub)), sub);

    // The last member of the agent stays empty, so the trip covers an absent value inside a nested
    // record as well as the filled ones.
    R::ChildProc proc{.id = "p",
                      .pid = 7,
                      .parentID = "q",
                      .owner = "a",
                      .kind = R::ProcKind::lsp,
                      .title = "t",
                      .command = "c",
                      .startedAt = t0,
                      .startTicks = 123456789,
                      .stopping = true,
                      .ended = true,
                      .endedAt = t0 + 2s,
                      .agent = R::ProcessAgent{AgentKind::gemini, "g", std::nullopt}};
    // Looks at the JSON itself: the round trip alone would also pass if writer and reader agreed
    // on another key or on text instead of a number.
    EXPECT_EQ(activityjson::toJson(proc)["startTicks"], 123456789);
    EXPECT_EQ(*activityjson::readChildProc(activityjson::toJson(proc)), proc);

    // Start and end lie one second apart, so mixing up the two keys would make the records differ.
    R::ExternalAgentCall call{.id = "e",
                              .agent = "codex",
                              .title = "t",
                              .model = "m",
                              .prompt = "p",
                              .reply = "r",
                              .startedAt = t0,
                              .endedAt = t0 + 1s,
                              .via = R::ExternalAgentCall::Via::cli,
                              .threadId = "th",
                              .cwd = "/w",
                              .backgroundTaskId = "b",
                              .confirmedEnd = true,
                              .activity = "x"};
    EXPECT_EQ(*activityjson::readExternalAgentCall(activityjson::toJson(call)), call);

    // Two messages with opposite flags and different times, so their order and each one's own
    // fields must survive, not just their number.
    R::PeerSession peer{.id = "p",
                        .messages = {{true, "a", t0}, {false, "b", t0 + 1s}},
                        .lastAt = t0 + 1s,
                        .address = "addr",
                        .endedAt = t0 + 3s,
                        .activity = "done",
                        .sprite = "done",
                        .observedAt = t0};
    EXPECT_EQ(*activityjson::readPeerSession(activityjson::toJson(peer)), peer);

    R::LogRow row{4, "9:00:00", "text", true, true};
    EXPECT_EQ(*activityjson::readLogRow(activityjson::toJson(row)), row);
    R::Todo todo{"1", "s", "doing", "in_progress"};
    EXPECT_EQ(*activityjson::readTodo(activityjson::toJson(todo)), todo);
}

// Each case has one fault and fills in the other basic fields, so the expected error does not
// depend on the order in which the reader checks them.
TEST(TreeRecordsJsonTest, BadRecordsNameTheirField) {
    struct Case {
        const char* name;
        // A braced list of pairs that start with a string becomes a JSON object, so the case that
        // must not be an object is spelled json::array().
        json proc;
        // The whole detail text, compared exactly: the field's key, then the complaint. A nested
        // fault puts the outer key first, as in "agent kind is not an agent".
        const char* error;
    } cases[] = {
        {"not an object", json::array(), "not an object"},
        {"missing id", {{"kind", "shell"}, {"title", ""}, {"command", ""}}, "id is missing"},
        {"unknown kind",
         {{"id", "1"}, {"kind", "daemon"}, {"title", ""}, {"command", ""}},
         "kind is not a process kind"},
        {"pid as text",
         {{"id", "1"}, {"pid", "12"}, {"kind", "shell"}, {"title", ""}, {"command", ""}},
         "pid has the wrong type"},
        {"pid too large",
         {{"id", "1"}, {"pid", 1e12}, {"kind", "shell"}, {"title", ""}, {"command", ""}},
         "pid has the wrong type"},
        {"time as text",
         {{"id", "1"}, {"kind", "shell"}, {"title", ""}, {"command", ""}, {"startedAt", "now"}},
         "startedAt is not a time"},
        {"bad agent",
         {{"id", "1"}, {"kind", "shell"}, {"title", ""}, {"command", ""}, {"agent", {{"kind", "bard"}}}},
         "agent kind is not an agent"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto read = activityjson::readChildProc(c.proc);
        // Stops the test here, because a successful read has no error to look at below.
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().detail, c.error);
    }
    // Unknown keys and nulls are fine.
    auto lenient = activityjson::readChildProc(
        {{"id", "1"}, {"kind", "shell"}, {"title", ""}, {"command", ""}, {"pid", nullptr}, {"extra", 3}});
    ASSERT_TRUE(lenient);
    // A null pid passes and leaves the field unset, while the text "12" in the cases above is an
    // error.
    EXPECT_FALSE(lenient->pid);
    // readList applies the given reader to each element and puts the index before its error: the
    // empty object at index 0 gives "[0] id is missing".
    auto list = activityjson::readList(json::array({json::object()}), activityjson::readTodo);
    ASSERT_FALSE(list);
    EXPECT_EQ(list.error().detail, "[0] id is missing");
}

TEST(TreeRecordsJsonTest, ModelLoadsAWatchLine) {
    std::ifstream in(TARNWICK_FIXTURES_DIR "/agent-tree/cards-state.json");
    std::stringstream text;
    text << in.rdbuf();
    // If the fixture cannot be opened the text is empty, and parse throws on it, which fails the
    // test.
    const json state = json::parse(text.str());
    AgentTreeModel model(nullptr);
    model.shutdown();
    ASSERT_TRUE(loadAgentTreeJson(model, state, AgentKind::gemini));
    EXPECT_EQ(model.agentKind(), AgentKind::gemini);
    EXPECT_EQ(model.subagents().size(), 2u);
    EXPECT_EQ(model.procs().size(), 5u);
    EXPECT_EQ(model.externalCalls().size(), 2u);
    EXPECT_EQ(model.peerSessions().size(), 1u);
    EXPECT_EQ(model.logRows().size(), 2u);
    // The load was given gemini, so this label does not follow from the agent kind.
    EXPECT_EQ(model.agentLabel(), "Claude Code");
    // What it prints again is what it read (the derived and Codex fields aside).
    json again = agentTreeJson(model);
    // state is const, and operator[] on a const json requires the key to exist, so the fixture
    // must hold every key listed here.
    for (const char* key : {"subagents", "procs", "externalCalls", "peerSessions", "logRows", "ended", "logTarget"})
        EXPECT_EQ(again[key], state[key]) << key;

    json broken = state;
    // Breaks the third process and not the first, so the expected "procs[2]" proves that the index
    // is counted and that the list's own key precedes it.
    broken["procs"][2]["kind"] = "daemon";
    auto failed = loadAgentTreeJson(model, broken);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().detail, "procs[2] kind is not a process kind");
}

}  // namespace
}  // namespace tarnwick
