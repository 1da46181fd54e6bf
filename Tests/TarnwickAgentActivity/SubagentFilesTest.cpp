#include <gtest/gtest.h>

#include "Support/TempFolder.h"
#include "Tarnwick/Core/AgentActivity/AgentFiles.h"
#include "Tarnwick/Core/AgentActivity/SubagentFiles.h"

namespace tarnwick {
namespace {

using Shape = AgentTreeRecords::SubagentTailShape;
using test::TempFolder;

const std::string user = R"({"type":"user","message":{"content":[{"type":"tool_result"}]}})";
const std::string endTurn =
    R"({"type":"assistant","message":{"model":"claude-opus-4-6","content":[{"type":"text","text":"ok"}],"stop_reason":"end_turn"}})";
const std::string toolUseEndTurn =
    R"({"type":"assistant","message":{"content":[{"type":"tool_use","name":"Bash"}],"stop_reason":"end_turn"}})";
const std::string noStop = R"({"type":"assistant","message":{"model":"claude-haiku-4-5","content":[]}})";
const std::string noModel = R"({"type":"assistant","message":{"content":[],"stop_reason":"end_turn"}})";
const std::string other = R"({"type":"summary","summary":"x"})";

TEST(SubagentFiles, ClassifiesTheTail) {
    struct Case {
        const char* name;
        std::string tail;
        Shape shape;
        std::optional<std::string> modelId;
    } cases[] = {
        {"empty", "", Shape::unknown, std::nullopt},
        {"only other records", other + "\n" + other + "\n", Shape::unknown, std::nullopt},
        {"unfinished last line is ignored", user + "\n" + endTurn, Shape::generating, std::nullopt},
        {"user after an ended turn", endTurn + "\n" + user + "\n", Shape::generating, "claude-opus-4-6"},
        {"tool use beats end_turn", toolUseEndTurn + "\n", Shape::runningTool, std::nullopt},
        {"no stop reason", noStop + "\n", Shape::generating, "claude-haiku-4-5"},
        {"ended turn", user + "\n" + endTurn + "\n" + other + "\n\n", Shape::done, "claude-opus-4-6"},
        {"earlier model when the last has none", endTurn + "\n" + noModel + "\n", Shape::done, "claude-opus-4-6"},
        {"message not an object",
         R"({"type":"assistant","message":"x"})"
         "\n",
         Shape::generating, std::nullopt},
        {"content item not an object",
         R"({"type":"assistant","message":{"content":[1],"stop_reason":"end_turn"}})"
         "\n",
         Shape::generating, std::nullopt},
        {"ended turn whose text was cut inside a surrogate pair",
         R"({"type":"assistant","message":{"model":"claude-opus-4-6","content":[{"type":"text","text":"ok \ud83d"}],"stop_reason":"end_turn"}})"
         "\n",
         Shape::done, "claude-opus-4-6"},
        {"broken lines passed over", "{nope\n" + endTurn + "\n[1]\n{\"type\":3}\n", Shape::done, "claude-opus-4-6"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SubagentFiles::classifySubagentTail(c.tail), c.shape);
        EXPECT_EQ(SubagentFiles::transcriptTailModelID(c.tail), c.modelId);
    }
}

TEST(SubagentFiles, FamilyModelName) {
    struct Case {
        const char* id;
        const char* family;
    } cases[] = {
        {"claude-opus-4-6", "opus"},
        {"claude-3-5-sonnet-20241022", "sonnet"},
        {"claude", "claude"},
        {"gpt-5", "gpt-5"},
        {"x--4-+2", "x--4-+2"},
        {"a--b", "b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(SubagentFiles::familyModelName(c.id), c.family);
    }
    EXPECT_EQ(SubagentFiles::subagentTailModel(other + "\n"), std::nullopt);
}

TEST(SubagentFiles, WorkflowFinishedIds) {
    std::string journal = R"({"type":"result","agentId":"a1"})" "\n"
                          R"({"type":"progress","agentId":"a2"})" "\n"
                          R"({"type":"result","agentId":"a1"})" "\n"
                          "garbage\n"
                          R"({"type":"result","agentId":7})" "\n"
                          R"({"type":"result","agentId":"last"})";
    EXPECT_EQ(SubagentFiles::workflowFinishedIds(journal), (std::set<std::string>{"a1", "last"}));

    TempFolder dir;
    dir.write("wf/journal.jsonl", std::string(agentfiles::kJournalLimit, ' ') + "\n" +
                                      R"({"type":"result","agentId":"z"})" "\n");
    EXPECT_TRUE(SubagentFiles::readWorkflowFinishedIds(dir.path() + "/wf").empty()) << "4 MiB or more";
    dir.write("wf/journal.jsonl", R"({"type":"result","agentId":"z"})" "\n");
    EXPECT_EQ(SubagentFiles::readWorkflowFinishedIds(dir.path() + "/wf"), (std::set<std::string>{"z"}));
    EXPECT_TRUE(SubagentFiles::readWorkflowFinishedIds(dir.path() + "/none").empty());
}

TEST(SubagentFiles, MetaEntriesDirectFirstThenWorkflowsByName) {
    TempFolder session;
    const std::string sub = session.mkdir("s/subagents");
    session.write("s/subagents/agent-b.meta.json", "{}");
    session.write("s/subagents/agent-a.meta.json", "{}");
    session.write("s/subagents/agent-a.jsonl", "");
    session.write("s/subagents/workflows/wf_2/agent-y.meta.json", "{}");
    session.write("s/subagents/workflows/wf_1/agent-x.meta.json", "{}");
    session.write("s/subagents/workflows/wf_1/journal.jsonl", "");
    session.write("s/subagents/workflows/other/agent-z.meta.json", "{}");
    session.write("s/subagents/workflows/loose.meta.json", "{}");
    auto items = agentfiles::listFolder(sub);
    ASSERT_TRUE(items);
    // Listing order of the caller does not matter: direct names are sorted.
    std::reverse(items->begin(), items->end());
    auto entries = SubagentFiles::subagentMetaEntries(sub, *items);
    std::vector<SubagentFiles::MetaEntry> expected = {
        {sub, "agent-a.meta.json", std::nullopt},
        {sub, "agent-b.meta.json", std::nullopt},
        {sub + "/workflows/wf_1", "agent-x.meta.json", "wf_1"},
        {sub + "/workflows/wf_2", "agent-y.meta.json", "wf_2"},
    };
    EXPECT_EQ(entries, expected);
    EXPECT_EQ(SubagentFiles::subagentMetaEntries(sub, {"agent-q.meta.json", "workflows"}).size(), 3u)
        << "workflows listed by the function itself";
    EXPECT_EQ(SubagentFiles::subagentMetaEntries(session.path() + "/none", {"workflows"}).size(), 0u);
    EXPECT_EQ(SubagentFiles::shortId("agent-abc"), "abc");
    EXPECT_EQ(SubagentFiles::shortId("abc"), "abc");
}

TEST(SubagentFiles, TailReadingSeesOnlyTheLastWindow) {
    TempFolder dir;
    // A tool call far back, then an ended turn near the end of a long file.
    std::string big = toolUseEndTurn + "\n" + std::string(agentfiles::kTailWindow, '\n') + endTurn + "\n";
    auto path = dir.write("t.jsonl", big);
    auto reading = SubagentFiles::readTranscriptTail(path);
    ASSERT_TRUE(reading);
    EXPECT_EQ(reading->shape, Shape::done);
    EXPECT_EQ(reading->model, "opus");
    EXPECT_FALSE(SubagentFiles::readTranscriptTail(dir.path() + "/missing.jsonl"));
}

}  // namespace
}  // namespace tarnwick
