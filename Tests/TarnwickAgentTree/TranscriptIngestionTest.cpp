/*
 * Drives an AgentTreeModel over JSONL transcripts written in a temporary home and checks the shell
 * cards, external calls, pulses and read offsets that come out. A test builds a ClaudeTree, starts
 * the model, appends records and calls refresh to have them read. The order matters: what the file
 * already holds when the model first meets it is skipped as history, so most tests start the model
 * while the file is still missing. The test clock begins at the time the records carry, so a
 * record's age is what the test has advanced. The BackgroundResults tests follow calls handed to a
 * background task, whose end arrives in a later notification.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "TreeFixture.h"

using namespace std::chrono_literals;

namespace tarnwick::test {
namespace {

// The literal times further down, such as 10:00:08 and 10:05:00, are chosen relative to this one,
// so a change here has to be carried over to them.
const char* const stamp = "2026-12-14T10:00:00.000Z";

// The arguments are pasted in unescaped, so they must already be valid inside a JSON string. The
// closing line feed completes the record; without it the model leaves the line for a later pass.
std::string bashUse(const std::string& id, const std::string& command) {
    return R"({"type":"assistant","timestamp":")" + std::string(stamp) +
           R"(","message":{"content":[{"type":"tool_use","name":"Bash","id":")" + id +
           R"(","input":{"command":")" + command + R"("}}]}})" + "\n";
}

// A line break in the prompt must be passed as "\\n", which reaches the file as the JSON escape; a
// real line feed would cut the record in two.
std::string mcpUse(const std::string& id, const std::string& prompt) {
    return R"({"type":"assistant","timestamp":")" + std::string(stamp) +
           R"(","message":{"content":[{"type":"tool_use","name":"mcp__codex__codex","id":")" + id +
           R"(","input":{"prompt":")" + prompt + R"("}}]}})" + "\n";
}

// The id must be that of an earlier call, as it is the only link between the two records. With the
// default time the result grows older as the test clock advances.
std::string toolResult(const std::string& id, const std::string& text, const char* at = stamp) {
    return R"({"type":"user","timestamp":")" + std::string(at) +
           R"(","message":{"content":[{"type":"tool_result","tool_use_id":")" + id + R"(","content":")" + text +
           R"("}]}})" + "\n";
}

// Each write opens and closes its own stream, so the bytes are in the file before the next refresh
// reads it.
struct Transcript {
    std::string path;
    void append(const std::string& text) const {
        std::ofstream out(path, std::ios::binary | std::ios::app);
        out << text;
    }
    void truncate(const std::string& text) const {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << text;
    }
};

// The model is declared after the fixture and so destroyed before it, which it needs: its services
// and its pane live in the fixture.
struct ClaudeTree {
    TreeFixture f;
    std::unique_ptr<AgentTreeModel> model;
    Transcript main;

    // The transcript sits beside the session folder, not in it: for a home H they are H/s1.jsonl
    // and H/s1. Neither is created here.
    ClaudeTree() {
        f.sessionDir = f.home.path().toStdString() + "/s1";
        main.path = *f.sessionDir + ".jsonl";
        // Set the clock to the records' time so pulses are judged against it.
        f.clock = *LogTail::parseIso8601(stamp);
    }
    // Kept out of the constructor so that a test can decide what the transcript holds at the
    // model's first pass.
    void start() { model = f.makeModel(); }
    std::uint64_t offset() const { return model->transcriptOffsets().at(main.path); }
};

TEST(TranscriptIngestion, HistoryAtFirstSightIsSkipped) {
    ClaudeTree t;
    t.main.append(bashUse("b1", "ls") + mcpUse("m1", "review"));
    t.start();
    EXPECT_TRUE(t.model->toolShells().empty());
    EXPECT_TRUE(t.model->externalCalls().empty());
    // Skipped bytes count as consumed: the offset stands at the end of the file although no card
    // was made.
    EXPECT_EQ(t.offset(), std::filesystem::file_size(t.main.path));
}

TEST(TranscriptIngestion, MissingTranscriptIsReadWholeOnceItExists) {
    ClaudeTree t;
    t.start();
    // A missing file is tracked from offset 0, so its whole content is new once it appears.
    EXPECT_EQ(t.offset(), 0u);
    t.main.append(bashUse("b1", "ls"));
    t.model->refresh();
    EXPECT_TRUE(t.model->toolShells().contains("b1"));
}

TEST(TranscriptIngestion, AppendedCallsOpenAndEndCards) {
    ClaudeTree t;
    t.start();
    // The decoded prompt starts with two empty lines. The title expected below is its first line
    // with text, without the line that follows.
    t.main.append(mcpUse("m1", "\\n\\nReview the diff\\nthen stop") + bashUse("b1", "make"));
    t.model->refresh();
    ASSERT_EQ(t.model->externalCalls().size(), 1u);
    const auto& call = t.model->externalCalls()[0];
    EXPECT_EQ(call.id, "m1");
    EXPECT_EQ(call.agent, "codex");
    EXPECT_EQ(call.title, "Review the diff");
    EXPECT_TRUE(call.running());
    EXPECT_EQ(t.model->toolShells().at("b1").command, "make");

    // The results keep the default time, so they are two seconds old when read, recent enough for
    // the pulse checked below.
    t.f.advance(2s);
    t.main.append(toolResult("m1", "looks fine") + toolResult("b1", "done"));
    t.model->refresh();
    ASSERT_EQ(t.model->externalCalls().size(), 1u);
    EXPECT_EQ(t.model->externalCalls()[0].reply, "looks fine");
    EXPECT_TRUE(t.model->externalCalls()[0].confirmedEnd);
    // Pulses and dismissed cards go by "ext-" plus the call's id, while the call itself and the
    // shells go by the bare id.
    EXPECT_TRUE(t.model->returnPulses().contains("ext-m1"));
    EXPECT_TRUE(t.model->toolShells().at("b1").endedAt);
}

// The two ages lie on either side of the limit without fixing its exact value. The call ends in
// both cases; only the pulse depends on the age.
TEST(TranscriptIngestion, OnlyFreshResultsRaiseAPulse) {
    struct Case {
        const char* name;
        std::chrono::seconds age;
        bool pulse;
    };
    const Case cases[] = {{"two seconds old", 2s, true}, {"ten seconds old", 10s, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ClaudeTree t;
        t.start();
        t.main.append(mcpUse("m1", "x"));
        t.model->refresh();
        t.f.advance(c.age);
        t.main.append(toolResult("m1", "ok"));
        t.model->refresh();
        EXPECT_EQ(t.model->returnPulses().contains("ext-m1"), c.pulse);
        EXPECT_FALSE(t.model->externalCalls()[0].running());
    }
}

TEST(TranscriptIngestion, EmptyPromptIsTitledWithTheToolName) {
    ClaudeTree t;
    t.start();
    t.main.append(mcpUse("m1", "\\n\\n"));
    t.model->refresh();
    ASSERT_EQ(t.model->externalCalls().size(), 1u);
    EXPECT_EQ(t.model->externalCalls()[0].title, "mcp__codex__codex");
}

// The first 20 bytes hold no line feed, so the offset stays at 0 instead of moving to 20. The next
// pass therefore starts again at the record's first byte and parses it whole.
TEST(TranscriptIngestion, PartialRecordIsReadWholeLater) {
    ClaudeTree t;
    t.start();
    std::string line = bashUse("b1", "ls");
    t.main.append(line.substr(0, 20));
    t.model->refresh();
    EXPECT_EQ(t.offset(), 0u);
    t.main.append(line.substr(20));
    t.model->refresh();
    EXPECT_TRUE(t.model->toolShells().contains("b1"));
    EXPECT_EQ(t.offset(), line.size());
}

// One record replaces two, so the old offset lies past the new end. The model moves it to that end
// without reading what is there, which is why b3 gets no card.
TEST(TranscriptIngestion, TruncatedTranscriptMovesTheOffsetBack) {
    ClaudeTree t;
    t.start();
    t.main.append(bashUse("b1", "ls") + bashUse("b2", "ls"));
    t.model->refresh();
    t.main.truncate(bashUse("b3", "pwd"));
    t.model->refresh();
    EXPECT_FALSE(t.model->toolShells().contains("b3"));
    EXPECT_EQ(t.offset(), bashUse("b3", "pwd").size());
}

TEST(TranscriptIngestion, SecondResultKeepsTheFirstEnd) {
    ClaudeTree t;
    t.start();
    t.main.append(bashUse("b1", "ls") + toolResult("b1", "one"));
    t.model->refresh();
    auto firstEnd = t.model->toolShells().at("b1").endedAt;
    // Five minutes later than the first result, so an end taken from this record would differ from
    // the stored one.
    t.main.append(toolResult("b1", "two", "2026-12-14T10:05:00Z"));
    t.model->refresh();
    EXPECT_EQ(t.model->toolShells().at("b1").endedAt, firstEnd);
}

TEST(TranscriptIngestion, RecordOverTheWindowIsSkippedAndFollowingOnesRead) {
    ClaudeTree t;
    t.start();
    // The part of the record past the first window reads as a record of its
    // own; it must go with the rest of the skipped record.
    std::string head = R"({"type":"user","message":{"content":")";
    std::string tail = bashUse("tail", "ls");
    // Without its own line feed the tail stays part of the huge line, which ends only at the one
    // added below.
    tail.pop_back();
    // The head and the filler make up exactly one window, so the tail starts at the first byte
    // after it. A reader that resumed there would take the tail for a complete Bash call.
    std::string huge = head + std::string(AgentTreeModel::transcriptWindow - head.size(), 'x') + tail + "\n";
    t.main.append(huge + bashUse("after", "ls"));
    // The huge line is longer than one window, so the test grants three passes before it expects
    // the record behind it.
    for (int pass = 0; pass < 3; ++pass) t.model->refresh();
    EXPECT_TRUE(t.model->toolShells().contains("after"));
    EXPECT_FALSE(t.model->toolShells().contains("tail"));
    EXPECT_EQ(t.offset(), std::filesystem::file_size(t.main.path));
    int logs = 0;
    for (const auto& line : t.f.logLines) logs += line.find("over 4 MiB") != std::string::npos;
    // Three passes, one message: the skip is reported once for the record, not at each pass.
    EXPECT_EQ(logs, 1);
}

TEST(TranscriptIngestion, InvalidBytesCostOnlyTheirOwnLine) {
    ClaudeTree t;
    t.start();
    // The bytes ff and fe never occur in UTF-8, so the middle line cannot be parsed. The line
    // feeds around it still separate the records, and both neighbours must open their cards.
    t.main.append(bashUse("before", "ls") + "{\"type\":\"user\",\"x\":\"\xff\xfe\"}\n" + bashUse("after", "ls"));
    t.model->refresh();
    EXPECT_TRUE(t.model->toolShells().contains("before"));
    EXPECT_TRUE(t.model->toolShells().contains("after"));
}

// Claude Code cuts a long output inside a surrogate pair and escapes the half
// it kept; the result still ends its card.
TEST(TranscriptIngestion, ResultCutInsideASurrogatePairEndsItsCall) {
    ClaudeTree t;
    t.start();
    t.main.append(bashUse("b1", "make"));
    t.model->refresh();
    t.f.advance(2s);
    t.main.append(toolResult("b1", "built \\ud83d"));
    t.model->refresh();
    EXPECT_TRUE(t.model->toolShells().at("b1").endedAt);
}

TEST(TranscriptIngestion, MalformedRecordsAreSkipped) {
    // They run from text that is no JSON to well-formed records with a wrong type inside, such as
    // a message that is a string, a numeric id or a null tool_use_id.
    const std::string cases[] = {
        "not json\n",
        "[1,2]\n",
        R"({"type":"assistant","message":"text"})" "\n",
        R"({"type":"assistant","message":{"content":"plain"}})" "\n",
        R"({"type":"assistant","message":{"content":[{"type":"tool_use","name":"Bash","id":7,"input":{}}]}})" "\n",
        R"({"type":"user","message":{"content":[{"type":"tool_result","tool_use_id":null}]}})" "\n",
    };
    for (const auto& bad : cases) {
        SCOPED_TRACE(bad);
        ClaudeTree t;
        t.start();
        t.main.append(bad + bashUse("ok", "ls"));
        t.model->refresh();
        // Exactly one card shows both that the bad line made none and that the good line after it
        // was still read.
        EXPECT_EQ(t.model->toolShells().size(), 1u);
    }
}

TEST(TranscriptIngestion, RunningSubagentIsReadFromItsStart) {
    ClaudeTree t;
    t.start();
    std::filesystem::create_directories(*t.f.sessionDir + "/subagents");
    // The owner expected below, "agent-a1", is this file's name without its extension.
    Transcript sub{*t.f.sessionDir + "/subagents/agent-a1.jsonl"};
    Transcript{*t.f.sessionDir + "/subagents/agent-a1.meta.json"}.append("{}");
    sub.append(bashUse("sb1", "npm test") + mcpUse("sm1", "ignored for sub-agents") +
               R"({"type":"assistant","message":{"content":[{"type":"tool_use","name":"SendMessage","id":"x1",)"
               R"("input":{"to":"lead","message":"hi"}}]}})" "\n"
               R"({"type":"user","message":{"content":"<teammate-message teammate_id=\"lead\">hello</teammate-message>"}})"
               "\n");
    // Has to follow the last append, since writing sets the date to the real time instead of the
    // test clock's.
    TreeFixture::setModified(sub.path, t.f.clock);
    t.model->refresh();  // the scan finds it running
    t.model->refresh();  // and its transcript is read from the start
    ASSERT_TRUE(t.model->toolShells().contains("sb1"));
    EXPECT_EQ(t.model->toolShells().at("sb1").owner, "agent-a1");
    // From a sub-agent only the shell call makes a card. The MCP call and the messages to and from
    // the lead leave nothing behind.
    EXPECT_TRUE(t.model->externalCalls().empty());
    EXPECT_TRUE(t.model->peerSessions().empty());
}

TEST(TranscriptIngestion, ResetForgetsOffsetsAndCalls) {
    ClaudeTree t;
    t.start();
    t.main.append(mcpUse("m1", "x"));
    t.model->refresh();
    ASSERT_EQ(t.model->externalCalls().size(), 1u);
    t.model->resetSessionState("test");
    EXPECT_TRUE(t.model->externalCalls().empty());
    // With the offset gone, the next refresh treats the transcript as just discovered and skips to
    // its end.
    EXPECT_TRUE(t.model->transcriptOffsets().empty());
    t.model->refresh();
    // Met again for the first time: the old call stays history.
    EXPECT_TRUE(t.model->externalCalls().empty());
}

TEST(TranscriptIngestion, FreezeEndsOpenExternalCalls) {
    ClaudeTree t;
    t.start();
    t.main.append(mcpUse("m1", "x"));
    t.model->refresh();
    t.f.advance(3s);
    t.model->freeze();
    ASSERT_EQ(t.model->externalCalls().size(), 1u);
    // No result was ever read, so the end is the clock's time at the freeze, three seconds after
    // the call.
    EXPECT_EQ(t.model->externalCalls()[0].endedAt, t.f.clock);
}

TEST(TranscriptIngestion, DismissedCallStaysClosed) {
    ClaudeTree t;
    t.start();
    t.main.append(mcpUse("m1", "x"));
    t.model->refresh();
    t.model->dismissExternal("m1");
    // A further pass shows that the card does not come back. The dismissal is also kept on the
    // pane, outside the model.
    t.model->refresh();
    EXPECT_TRUE(t.model->externalCalls().empty());
    EXPECT_TRUE(t.f.pane.dismissedCards.contains("ext-m1"));
}


// A tool result that does not end its call: its text says the work goes on as task bg_1. The
// library builds the record because the text contains quotes that need escaping. The extra braces
// around the result make the content an array of one object.
std::string handoffResult(const std::string& id, const std::string& server) {
    nlohmann::json record = {
        {"type", "user"},
        {"timestamp", stamp},
        {"message",
         {{"content",
           {{{"type", "tool_result"},
             {"tool_use_id", id},
             {"content", "MCP tool \"" + server +
                             "/codex\" is still running after 60s. It was moved to the background as task bg_1"}}}}}}};
    return record.dump() + "\n";
}

// Names only the task, not the call, so the model can find the card only through the task id it
// kept from the hand-off.
std::string notification(const std::string& result, const char* at) {
    nlohmann::json record = {{"type", "queue-operation"},
                             {"operation", "enqueue"},
                             {"timestamp", at},
                             {"content", "<task-notification><task-id>bg_1</task-id><status>completed</status><result>" +
                                             result + "</result></task-notification>"}};
    return record.dump() + "\n";
}

// The clock starts at 10:00:00 and is advanced by ten seconds before the notification is read. One
// stamped 10:00:08 is then two seconds old and pulses; one stamped 10:00:00 is ten seconds old and
// does not. The call ends with its reply either way.
TEST(BackgroundResults, HandOffKeepsTheCallRunningUntilItsNotification) {
    struct Case {
        const char* name;
        const char* notifiedAt;
        std::string result;
        std::optional<std::string> reply;
        bool pulse;
    };
    const Case cases[] = {
        {"read two seconds after", "2026-12-14T10:00:08Z", "all good", "all good", true},
        {"read ten seconds after", "2026-12-14T10:00:00Z", "all good", "all good", false},
        {"a JSON result gives its content", "2026-12-14T10:00:08Z", R"({"content":"done"})", "done", true},
        {"an empty result keeps no reply", "2026-12-14T10:00:08Z", "", std::nullopt, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ClaudeTree t;
        t.start();
        t.main.append(mcpUse("m1", "x") + handoffResult("m1", "codex"));
        t.model->refresh();
        ASSERT_EQ(t.model->externalCalls().size(), 1u);
        EXPECT_TRUE(t.model->externalCalls()[0].running());
        EXPECT_EQ(t.model->externalCalls()[0].backgroundTaskId, "bg_1");
        EXPECT_TRUE(t.f.logged("tree: external call backgrounded card=m1 task=bg_1"));

        t.f.advance(10s);
        t.main.append(notification(c.result, c.notifiedAt));
        t.model->refresh();
        const auto& call = t.model->externalCalls()[0];
        EXPECT_FALSE(call.running());
        EXPECT_TRUE(call.confirmedEnd);
        EXPECT_EQ(call.reply, c.reply);
        EXPECT_EQ(t.model->returnPulses().contains("ext-m1"), c.pulse);
        EXPECT_TRUE(t.f.logged("background result card=m1 task=bg_1 status=completed"));
    }
}

TEST(BackgroundResults, HandOffOfAnotherServerFinishesTheCall) {
    ClaudeTree t;
    t.start();
    // The call was made to codex but the text names gemini, so it is taken as an ordinary result,
    // which ends the call and leaves no task id.
    t.main.append(mcpUse("m1", "x") + handoffResult("m1", "gemini"));
    t.model->refresh();
    EXPECT_FALSE(t.model->externalCalls()[0].running());
    EXPECT_FALSE(t.model->externalCalls()[0].backgroundTaskId);
}

TEST(BackgroundResults, NotificationForAClosedCardUpdatesTheStash) {
    ClaudeTree t;
    t.start();
    t.main.append(mcpUse("m1", "x") + handoffResult("m1", "codex"));
    t.model->refresh();
    t.model->dismissExternal("m1");
    t.main.append(notification("late", "2026-12-14T10:00:01Z"));
    t.model->refresh();
    EXPECT_TRUE(t.model->externalCalls().empty());
    // A dismissed call is kept among the closed ones and still matched by its task, so the late
    // reply reaches it without reopening the card.
    EXPECT_EQ(t.model->closedExternal().at("m1").reply, "late");
    EXPECT_TRUE(t.model->closedExternal().at("m1").confirmedEnd);
}

TEST(BackgroundResults, NotificationAfterAnEndKeepsTheEndAndRaisesNoPulse) {
    ClaudeTree t;
    t.start();
    t.main.append(mcpUse("m1", "x") + handoffResult("m1", "codex"));
    t.model->refresh();
    t.model->freeze();
    auto frozenAt = t.f.clock;
    t.f.advance(1s);
    // Reads what the file already holds, so that the notification is the only new record for the
    // second call.
    t.model->ingestTranscript(t.main.path, std::nullopt, false);
    t.main.append(notification("late", "2026-12-14T10:00:01Z"));
    t.model->ingestTranscript(t.main.path, std::nullopt, false);
    t.model->publishExternalCalls();
    EXPECT_EQ(t.model->externalCalls()[0].endedAt, frozenAt);
    EXPECT_TRUE(t.model->externalCalls()[0].confirmedEnd);
    // The notification carries the clock's current time, so age is not what holds the pulse back:
    // the call had already ended.
    EXPECT_FALSE(t.model->returnPulses().contains("ext-m1"));
}

}  // namespace
}  // namespace tarnwick::test
