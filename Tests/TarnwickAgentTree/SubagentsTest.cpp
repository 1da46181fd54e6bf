/*
 * Writes sub-agent transcripts and metadata into a temporary session folder and checks the cards
 * AgentTreeModel derives from them. The last record of a transcript, together with the file's
 * modification time, decides whether a card is running or done. For that reason the helpers write
 * the files first, set their times against the fixture's clock, and leave it to the test to start
 * or refresh the model. Closed cards are stored in the pane under "sub-" plus the id.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "TreeFixture.h"

using namespace std::chrono_literals;

namespace tarnwick::test {
namespace {

// Each sample ends with a newline, so they can be joined into longer transcripts, and the last one
// joined determines the state.
const std::string userTurn = R"({"type":"user","message":{"content":"go on"}})"
                             "\n";
const std::string toolCall =
    R"({"type":"assistant","message":{"model":"claude-sonnet-4-5-20250929","content":[{"type":"tool_use","name":"Read","id":"r1","input":{}}]}})"
    "\n";
// Its 7 output tokens are the fixed share that the token tests below add to their own numbers.
const std::string endTurn =
    R"({"type":"assistant","message":{"model":"claude-haiku-4-5","stop_reason":"end_turn","content":[{"type":"text","text":"done"}],"usage":{"output_tokens":7}}})"
    "\n";
// Neither a user nor an assistant record, so it says nothing about the state and the age of the
// file has to decide.
const std::string summaryOnly = R"({"type":"summary","summary":"x"})"
                                "\n";

// Replaces the file by default; pass std::ios::app to add to it. Binary mode keeps the byte counts
// exact, which the size limits below rely on.
void write(const std::string& path, const std::string& text, std::ios::openmode mode = std::ios::trunc) {
    std::ofstream out(path, std::ios::binary | mode);
    out << text;
}

struct SubTree {
    TreeFixture f;
    std::unique_ptr<AgentTreeModel> model;
    std::string subDir;

    // Makes the folders but no model, so a test can lay out its files before the first scan in
    // start().
    SubTree() {
        f.sessionDir = f.home.path().toStdString() + "/proj/s1";
        subDir = *f.sessionDir + "/subagents";
        std::filesystem::create_directories(subDir);
    }
    void start() { model = f.makeModel(); }
    // A sub-agent whose transcript was last written `age` before the clock.
    std::string agent(const std::string& id, const std::string& transcript, std::chrono::seconds age,
                      const std::string& meta = "{}", const std::string& dir = "") {
        const std::string folder = dir.empty() ? subDir : dir;
        write(folder + "/" + id + ".meta.json", meta);
        const std::string jsonl = folder + "/" + id + ".jsonl";
        write(jsonl, transcript);
        // Must follow the write, which would otherwise leave the real time on the file, while the
        // model compares it with the test clock.
        TreeFixture::setModified(jsonl, f.clock - age);
        return jsonl;
    }
    const AgentTreeModel::Subagent* card(const std::string& id) const {
        for (const auto& s : model->subagents()) {
            if (s.id == id) return &s;
        }
        return nullptr;
    }
};

TEST(Subagents, RunningRuleByTailShapeAndAge) {
    struct Case {
        const char* name;
        std::string transcript;
        std::chrono::seconds age;
        bool running;
        std::optional<std::string> phase;
        bool doneAtNow;  // else the done time is the file's time
    };
    // A pending tool call may stay silent for up to 600 s, an unknown tail for up to 15 s; both
    // limits are exclusive. A stalled tool call ends at the clock, since its file shows no finish,
    // while the other finished cases end at the file's time.
    const Case cases[] = {
        {"tool call 599 s old runs", toolCall, 599s, true, "running", false},
        {"tool call 600 s old stalled: done now", toolCall, 600s, false, std::nullopt, true},
        {"user turn: generating", userTurn, 30s, true, "thinking", false},
        {"end_turn: done at once", endTurn, 1s, false, std::nullopt, false},
        {"unknown tail 14 s old runs", summaryOnly, 14s, true, "thinking", false},
        {"unknown tail 15 s old: done at its write", summaryOnly, 15s, false, std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SubTree t;
        t.agent("agent-a1", c.transcript, c.age);
        t.start();
        const auto* sub = t.card("agent-a1");
        ASSERT_TRUE(sub);
        EXPECT_EQ(sub->running, c.running);
        EXPECT_EQ(sub->phase, c.phase);
        if (!c.running) {
            EXPECT_EQ(sub->endedAt, c.doneAtNow ? t.f.clock : t.f.clock - c.age);
            // A card that is already done when first seen must not pulse; a pulse needs a running
            // state before it.
            EXPECT_TRUE(t.model->returnPulses().empty());
        } else {
            EXPECT_FALSE(sub->endedAt);
        }
    }
}

TEST(Subagents, FinishingAfterRunningPulsesAndStaysOnStage) {
    SubTree t;
    t.agent("agent-old", endTurn, 100s);
    t.agent("agent-a1", toolCall, 1s);
    t.start();
    ASSERT_TRUE(t.card("agent-a1")->running);
    t.f.advance(5s);
    // Keeps the tool call and adds the end of the turn, so the tail changes from running to done
    // between two scans.
    t.agent("agent-a1", toolCall + endTurn, 0s);
    t.model->refresh();
    const auto* sub = t.card("agent-a1");
    ASSERT_TRUE(sub);
    EXPECT_FALSE(sub->running);
    EXPECT_EQ(t.model->returnPulses().at("sub-agent-a1"), t.f.clock);
    EXPECT_EQ(t.model->subagents()[0].id, "agent-a1");  // on stage first
    // The pulse carries the time it began and has been removed 3 s later.
    t.f.advance(3s);
    t.model->refresh();
    EXPECT_FALSE(t.model->returnPulses().contains("sub-agent-a1"));
}

TEST(Subagents, WorkflowAgentFinishedByItsJournal) {
    SubTree t;
    const std::string run = t.subDir + "/workflows/wf_build";
    std::filesystem::create_directories(run);
    write(run + "/journal.jsonl", "");
    // The prompt's first line, trimmed, becomes the description, and the long model id from the
    // tool call becomes "sonnet". The name joins the run folder with the first eight characters of
    // the id after "agent-".
    auto jsonl = t.agent("agent-0123456789ab", R"({"type":"user","message":{"content":"  Build the docs\nthen stop"}})"
                                               "\n" + toolCall,
                         5s, "{}", run);
    t.start();
    const auto* sub = t.card("agent-0123456789ab");
    ASSERT_TRUE(sub);
    EXPECT_TRUE(sub->running);
    EXPECT_EQ(sub->name, "wf_build \u00B7 01234567");
    EXPECT_EQ(sub->desc, "Build the docs");
    EXPECT_EQ(sub->model, "sonnet");
    EXPECT_EQ(sub->jsonlPath, jsonl);

    // The journal gives the id without the "agent-" prefix. The transcript still ends in a tool
    // call 5 s old, which alone would count as running, so it is the journal that ends the card.
    // The end time remains that of the transcript's last write.
    write(run + "/journal.jsonl", R"({"type":"result","agentId":"0123456789ab"})"
                                  "\n");
    t.model->refresh();
    sub = t.card("agent-0123456789ab");
    ASSERT_TRUE(sub);
    EXPECT_FALSE(sub->running);
    EXPECT_EQ(sub->endedAt, t.f.clock - 5s);
    EXPECT_TRUE(t.model->returnPulses().contains("sub-agent-0123456789ab"));
}

TEST(Subagents, DismissedCardRevivesOnlyWhileItsSessionLives) {
    struct Case {
        const char* name;
        bool ended;
        bool revived;
    };
    const Case cases[] = {{"live session revives", false, true}, {"ended session never", true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SubTree t;
        t.agent("agent-a1", endTurn, 100s);
        t.start();
        t.model->dismissSubagent("agent-a1");
        t.model->refresh();
        EXPECT_FALSE(t.card("agent-a1"));
        // The new tail is a user turn 10 s old, which counts as running. That revives a dismissed
        // card and clears its key in the pane, unless the session was frozen first.
        t.agent("agent-a1", endTurn + userTurn, 10s);
        if (c.ended) t.model->freeze();
        t.model->scanSubagents();
        EXPECT_EQ(t.card("agent-a1") != nullptr, c.revived);
        EXPECT_EQ(t.f.logged("tree: subagent revived agent-a1"), c.revived);
        EXPECT_EQ(t.f.pane.dismissedCards.contains("sub-agent-a1"), !c.revived);
    }
}

TEST(Subagents, ClosedCardStaysClosedInANewModelOverThePane) {
    SubTree t;
    t.agent("agent-a1", endTurn, 100s);
    t.start();
    t.model->dismissSubagent("agent-a1");
    // start() would build the new model before the assignment destroys the old one. Resetting
    // first makes sure just one of them uses the pane at a time.
    t.model.reset();
    t.start();
    EXPECT_FALSE(t.card("agent-a1"));
    EXPECT_TRUE(t.model->dismissed().contains("sub-agent-a1"));
}

TEST(Subagents, AutoCloseAfterAMinuteDone) {
    struct Case {
        std::chrono::seconds doneFor;
        bool shown;
    };
    // A finished turn is dated by its file, so the minute runs from the last write and not from
    // the first sight: a card done for 61 s is closed at the very first scan.
    for (const auto& c : {Case{59s, true}, Case{61s, false}}) {
        SCOPED_TRACE(c.doneFor.count());
        SubTree t;
        t.f.autoClose = true;
        t.agent("agent-a1", endTurn, c.doneFor);
        t.start();
        EXPECT_EQ(t.card("agent-a1") != nullptr, c.shown);
        EXPECT_EQ(t.f.pane.dismissedCards.contains("sub-agent-a1"), !c.shown);
    }
}

TEST(Subagents, MetaFields) {
    struct Case {
        const char* name;
        std::string meta;
        bool shown;
        std::string cardName;
        std::optional<std::string> agentType;
        std::optional<std::string> model;
    };
    // 65,534 spaces plus two braces make 65,536 bytes, the first size that is refused. Dropping
    // one space gives 65,535, which is still read.
    const std::string big(65'536 - 2, ' ');
    const Case cases[] = {
        {"empty meta: the id names it", "{}", true, "agent-a1", std::nullopt, std::nullopt},
        {"workflow-subagent shows as workflow", R"({"agentType":"workflow-subagent"})", true, "agent-a1", "workflow",
         std::nullopt},
        {"custom type wins", R"({"agentType":"general","customAgentType":"reviewer","name":"R","model":"opus"})", true,
         "R", "reviewer", "opus"},
        {"65535 bytes is read", "{" + big.substr(1) + "}", true, "agent-a1", std::nullopt, std::nullopt},
        {"65536 bytes hides it", "{" + big + "}", false, "", std::nullopt, std::nullopt},
        {"not an object hides it", "[]", false, "", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SubTree t;
        t.agent("agent-a1", endTurn, 100s, c.meta);
        t.start();
        const auto* sub = t.card("agent-a1");
        ASSERT_EQ(sub != nullptr, c.shown);
        // A hidden card has no fields to compare, and going on would dereference null.
        if (!sub) continue;
        EXPECT_EQ(sub->name, c.cardName);
        EXPECT_EQ(sub->agentType, c.agentType);
        EXPECT_EQ(sub->model, c.model);  // top-level cards take no model from the tail
    }
}

TEST(Subagents, StartedAtIsTheTranscriptCreationDate) {
    SubTree t;
    auto withDate = t.agent("agent-a1", endTurn, 100s);
    t.agent("agent-a2", endTurn, 100s);
    // Creation dates come from this map, keyed by transcript path. agent-a2 has no entry, so its
    // startedAt stays empty instead of falling back to the modification time.
    t.f.births[withDate] = t.f.clock - 300s;
    t.start();
    EXPECT_EQ(t.card("agent-a1")->startedAt, t.f.clock - 300s);
    EXPECT_FALSE(t.card("agent-a2")->startedAt);  // the file system keeps none
}

TEST(Subagents, OutputTokenTally) {
    struct Case {
        const char* name;
        std::string text;
        std::int64_t tokens;
    };
    // The count takes digits directly after the colon, at most 12 of them, so 1234567890123 is
    // read as 123456789012. The byte \xff is not valid UTF-8, so its line is left out with its 100
    // tokens while the next line still adds 5.
    const Case cases[] = {
        {"digits right after the colon", R"({"usage":{"output_tokens":12}})", 12},
        {"a space after the colon adds nothing", R"({"usage":{"output_tokens": 12}})", 0},
        {"more than 12 digits are cut", R"({"usage":{"output_tokens":1234567890123}})", 123456789012},
        {"every key on a line counts", R"({"a":{"output_tokens":3},"b":{"output_tokens":4}})", 7},
        {"a line with a bad byte costs only itself",
         "{\"x\":\"\xff\",\"output_tokens\":100}\n{\"usage\":{\"output_tokens\":5}}", 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SubTree t;
        t.agent("agent-a1", c.text + "\n" + endTurn, 100s);
        t.start();
        // The closing endTurn adds 7 to each case, for example 3 + 4 + 7 = 14 for the two keys on
        // one line.
        EXPECT_EQ(t.card("agent-a1")->tokensOut, c.tokens + 7);
    }
}

TEST(Subagents, TokenTallyGoesOnPastALineTooLongForOneRead) {
    SubTree t;
    auto jsonl = t.agent("agent-a1", endTurn, 100s);
    t.start();
    ASSERT_EQ(t.card("agent-a1")->tokensOut, 7);
    // The line is longer than one read window, so its 1000 tokens are not counted. The tally must
    // still get past it to the endTurn behind it: 7 + 7 = 14.
    std::string huge = R"({"blob":")" + std::string(AgentTreeModel::transcriptWindow + 10, 'a') +
                       R"(","output_tokens":1000})" + "\n";
    write(jsonl, huge + endTurn, std::ios::app);
    TreeFixture::setModified(jsonl, t.f.clock - 100s);
    // Several refreshes give the reader the chance to work through the long line in steps.
    for (int i = 0; i < 3; ++i) t.model->refresh();
    EXPECT_EQ(t.card("agent-a1")->tokensOut, 14);
}

TEST(Subagents, NoSubagentFolderEmptiesTheList) {
    SubTree t;
    t.agent("agent-a1", endTurn, 100s);
    t.start();
    ASSERT_EQ(t.model->subagents().size(), 1u);
    std::filesystem::remove_all(t.subDir);
    // A missing folder counts as an empty one: the card goes away instead of staying from the
    // previous scan.
    t.model->refresh();
    EXPECT_TRUE(t.model->subagents().empty());
}

TEST(Subagents, PublishedListFromElsewhereFollowsTheSameLifecycle) {
    SubTree t;
    t.start();
    AgentTreeModel::Subagent thread{.id = "th1", .running = true, .rolloutFormat = true};
    // The id is dismissed before any card has it. Publishing it as running then revives it, just
    // as a scanned transcript would.
    t.model->dismissSubagent("th1");
    t.model->publishSubagents({thread});
    ASSERT_EQ(t.model->subagents().size(), 1u);
    EXPECT_TRUE(t.f.logged("tree: subagent revived th1"));
    t.f.advance(2s);
    // Publishing the same id again, now not running, is what marks the finish: the done time and
    // the pulse both take the clock of this call.
    thread.running = false;
    t.model->publishSubagents({thread});
    EXPECT_EQ(t.model->subDoneAt().at("th1"), t.f.clock);
    EXPECT_EQ(t.model->returnPulses().at("sub-th1"), t.f.clock);
}

}  // namespace
}  // namespace tarnwick::test
