/*
 * Checks how a Claude transcript becomes readable text, from records in memory up to the
 * conversation of a live process. Small helpers build JSON lines that snap::text renders;
 * snap::read adds file access and its errors, and snap::source finds the transcript that belongs
 * to a pid. The agentps cases run the same steps through the command line and check its exit
 * status and output.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "AgentPs.h"
#include "Tarnwick/Core/AgentDetect/AgentInfo.h"
#include "Tarnwick/Core/AgentDetect/ClaudeConversationSnapshot.h"
#include "TestProcesses.h"

namespace tarnwick {
namespace {

namespace snap = ClaudeConversationSnapshot;

// The separator stands between two blocks only, never after the last, and brings its own blank
// lines.
const std::string rule =
    "\n\n\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500"
    "\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\n\n";

// Both arguments are pasted in as raw JSON: content needs its own quotes, as in "hi" with the
// quotes included, and extra must be whole members ending in a comma, such as "uuid":"u1", before
// the message. The closing newline makes the record complete; without it the record would be
// ignored as unfinished.
std::string user(const std::string& content, const std::string& extra = "") {
    return R"({"type":"user","sessionId":"s1",)" + extra + R"("message":{"role":"user","content":)" + content + "}}\n";
}
std::string assistant(const std::string& content, const std::string& extra = "") {
    return R"({"type":"assistant","sessionId":"s1",)" + extra + R"("message":{"role":"assistant","content":)" +
           content + "}}\n";
}

// A record is shown only if it belongs to the requested session, is not a sidechain, and its type
// agrees with the role in its message. A repeated uuid replaces the earlier text at the earlier
// place: first, between, second renders as second, between. An empty uuid identifies nothing, so
// such records are simply appended.
TEST(ClaudeConversationSnapshotTest, TranscriptsRenderOneBlockPerMessage) {
    // Blocks without anything to show, such as thinking or a text block without text, leave no
    // trace, and a message made only of them gets no heading. Tool input is printed with sorted
    // keys and two-space indentation. Half a surrogate pair becomes U+FFFD, while a whole pair
    // becomes its character.
    struct Case {
        const char* name;
        std::string transcript;
        std::string text;
    } cases[] = {
        {"user text and assistant text", user(R"("hi")") + assistant(R"([{"type":"text","text":"hello"}])"),
         "\u276F User\nhi" + rule + "\u25CF Claude\nhello"},
        {"tool_use with one input key",
         assistant(R"([{"type":"text","text":"Running."},{"type":"tool_use","name":"Bash","input":{"command":"ls"}}])"),
         "\u25CF Claude\nRunning.\n[Bash]\n{\n  \"command\": \"ls\"\n}"},
        {"tool input keys sorted, name missing", assistant(R"([{"type":"tool_use","input":{"b":1,"a":[2]}}])"),
         "\u25CF Claude\n[Tool]\n{\n  \"a\": [\n    2\n  ],\n  \"b\": 1\n}"},
        {"tool_use without input", assistant(R"([{"type":"tool_use","name":"Read"}])"), "\u25CF Claude\n[Read]"},
        {"user tool_result",
         user(R"([{"type":"tool_result","tool_use_id":"t1","content":[{"type":"text","text":"file.txt"}]}])"),
         "\u276F User\n[Tool result]\nfile.txt"},
        {"image and unknown blocks", user(R"([{"type":"image"},{"type":"thing"},{"type":"text"}])"),
         "\u276F User\n[Image]"},
        {"sidechain and other session absent",
         user(R"("kept")") + user(R"("side")", R"("isSidechain":true,)") +
             R"({"type":"user","sessionId":"s2","message":{"role":"user","content":"other"}})"
             "\n",
         "\u276F User\nkept"},
        {"role differs from type, no message, no session id, other type",
         R"({"type":"user","sessionId":"s1","message":{"role":"assistant","content":"x"}})"
         "\n"
         R"({"type":"user","sessionId":"s1"})"
         "\n"
         R"({"type":"user","message":{"role":"user","content":"x"}})"
         "\n"
         R"({"type":"system","sessionId":"s1","message":{"role":"system","content":"x"}})"
         "\n",
         ""},
        {"same uuid replaces in place",
         assistant(R"([{"type":"text","text":"first"}])", R"("uuid":"u1",)") + user(R"("between")") +
             assistant(R"([{"type":"text","text":"second"}])", R"("uuid":"u1",)"),
         "\u25CF Claude\nsecond" + rule + "\u276F User\nbetween"},
        {"empty uuid appends", assistant(R"("a")", R"("uuid":"",)") + assistant(R"("b")", R"("uuid":"",)"),
         "\u25CF Claude\na" + rule + "\u25CF Claude\nb"},
        {"thinking-only record adds no block", user(R"("q")") + assistant(R"([{"type":"thinking","thinking":"hmm"}])"),
         "\u276F User\nq"},
        {"unfinished last line ignored, empty lines skipped",
         user(R"("done")") + "\n\n" + R"({"type":"user","sessionId":"s1","mess)", "\u276F User\ndone"},
        {"text cut inside a surrogate pair",
         user(R"("cut \ud83d")") + assistant(R"([{"type":"text","text":"\ud83d\ude00"}])"),
         "\u276F User\ncut \uFFFD" + rule + "\u25CF Claude\n\U0001F600"},
        {"no records", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto out = snap::text(c.transcript, "s1");
        // The detail is read only when the assertion fails, so the empty failure is not
        // dereferenced on success.
        ASSERT_FALSE(out.failure) << out.failure->detail;
        // With no records the text is present but empty, which differs from the missing text of a
        // failed snapshot.
        EXPECT_EQ(out.text, c.text);
    }
}

// One bad complete line costs the whole result, including the good records before it. A line that
// does not parse gives json, and so does the byte C3 followed by 28, which is not a valid
// continuation byte. A line that parses but is no object gives invalidRecord.
TEST(ClaudeConversationSnapshotTest, RefusalsFailTheWholeSnapshot) {
    struct Case {
        const char* name;
        std::string transcript;
        snap::ReadError error;
    } cases[] = {
        {"complete non-JSON line", user(R"("fine")") + "not json\n" + user(R"("later")"), snap::ReadError::json},
        {"invalid UTF-8 in a string", user("\"\xC3\x28\""), snap::ReadError::json},
        {"array record", user(R"("fine")") + "[1,2]\n", snap::ReadError::invalidRecord},
        {"scalar record", "7\n", snap::ReadError::invalidRecord},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto out = snap::text(c.transcript, "s1");
        EXPECT_FALSE(out.text);
        // This must be an ASSERT, as the next line dereferences the failure.
        ASSERT_TRUE(out.failure);
        EXPECT_EQ(out.failure->error, c.error);
    }
    // A broken line nobody finished writing is not a failure.
    EXPECT_EQ(snap::text(user(R"("ok")") + "{broken", "s1").text, "\u276F User\nok");
}

TEST(ClaudeConversationSnapshotTest, FilesUpTo32MiBAreReadAndLargerOnesRefused) {
    test::TempFolder dir;
    // One record, then an unfinished line padding the file to the limit.
    std::string data = user(R"("big")");
    // The padding has no newline, so it counts as an unfinished line and is ignored. The file has
    // exactly the permitted size and still renders its one record.
    data.resize(snap::maxTranscriptBytes, 'x');
    auto path = dir.write("t.jsonl", data);
    auto exact = snap::read({.sessionID = "s1", .path = path});
    ASSERT_FALSE(exact.failure);
    EXPECT_EQ(exact.text, "\u276F User\nbig");
    // A single byte more turns success into tooLarge, so the limit itself is included in what is
    // allowed.
    dir.write("t.jsonl", data + "x");
    auto over = snap::read({.sessionID = "s1", .path = path});
    ASSERT_TRUE(over.failure);
    EXPECT_EQ(over.failure->error, snap::ReadError::tooLarge);
    // The limit holds for text in memory too, not just for files.
    EXPECT_EQ(snap::text(data + "x", "s1").failure->error, snap::ReadError::tooLarge);

    auto missing = snap::read({.sessionID = "s1", .path = dir / "none.jsonl"});
    ASSERT_TRUE(missing.failure);
    EXPECT_EQ(missing.failure->error, snap::ReadError::file);
    // The folder exists, yet it cannot be read as a transcript and gives the same error as a
    // missing path.
    auto folder = snap::read({.sessionID = "s1", .path = dir.path()});
    ASSERT_TRUE(folder.failure);
    EXPECT_EQ(folder.failure->error, snap::ReadError::file);
}

// A null pointer or a value that is neither text nor a list gives an empty string.
TEST(ClaudeConversationSnapshotTest, ContentOfAnyValue) {
    EXPECT_EQ(snap::content(nullptr), "");
    auto number = nlohmann::json(3);
    EXPECT_EQ(snap::content(&number), "");
    // The outer result prints its label and then renders its own content, which prints the label
    // again and "inner". The bare string "loose" is no block and is left out, and "t" follows on a
    // new line.
    auto nested = nlohmann::json::parse(
        R"([{"type":"tool_result","content":[{"type":"tool_result","content":"inner"}]},"loose",{"type":"text","text":"t"}])");
    EXPECT_EQ(snap::content(&nested), "[Tool result]\n[Tool result]\ninner\nt");
}

TEST(ClaudeConversationSnapshotTest, AgentPsPrintsTheTextOrTheErrorName) {
    test::TempFolder dir;
    auto good = dir.write("good.jsonl", user(R"("hi")"));
    // An empty array on a finished line is valid JSON but no object, hence the invalidRecord
    // expected below.
    auto bad = dir.write("bad.jsonl", "[]\n");
    auto ok = agentps::run({"transcript", good, "--session", "s1"});
    EXPECT_EQ(ok.status, 0);
    EXPECT_EQ(ok.output, "\u276F User\nhi");
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string output;
    } cases[] = {
        {{"transcript", bad, "--session", "s1"}, 1, "invalidRecord"},
        {{"transcript", dir / "none", "--session", "s1"}, 1, "file"},
    };
    // A failed read exits with 1 and prints just the name of the error.
    for (const auto& c : cases) {
        auto out = agentps::run(c.args);
        EXPECT_EQ(out.status, c.status);
        EXPECT_EQ(out.output, c.output);
    }
    // Leaving out the session is a usage error, told apart from a failed read by status 2.
    EXPECT_EQ(agentps::run({"transcript", good}).status, 2);
}

TEST(ClaudeConversationSnapshotTest, ConversationOfALiveClaudeNeedsAVerifiedSession) {
    // This test does not use a fixture that clears the caches, so it does so itself.
    AgentInfo::clearCachesForTesting();
    test::TempFolder dir;
    // The temporary folder itself is the child's configuration folder, so HOME need not be
    // changed.
    testing::ChildProcess claude({.name = "claude", .environment = {"CLAUDE_CONFIG_DIR=" + dir.path()}});
    const std::string sid = "abcdef01";
    // The start ticks are a parameter so that the same file can first match the child and later
    // contradict it.
    auto writeSession = [&](std::uint64_t ticks) {
        dir.write("sessions/" + std::to_string(claude.pid()) + ".json",
                  R"({"sessionId":")" + sid + R"(","cwd":"/w","procStart":")" + std::to_string(ticks) + "\"}");
    };
    // The folder "-w" is the project key of "/w", the working directory named in the session file.
    auto transcript = dir.write("projects/-w/" + sid + ".jsonl",
                                R"({"type":"user","sessionId":"abcdef01","message":{"role":"user","content":"hi"}})"
                                "\n");
    writeSession(claude.startTicks());
    auto found = snap::source(claude.pid());
    ASSERT_TRUE(found);
    // Comparing the whole source checks the session id and the path together.
    EXPECT_EQ(*found, (snap::Source{sid, transcript}));
    auto out = agentps::run({"conversation", std::to_string(claude.pid())});
    EXPECT_EQ(out.status, 0);
    EXPECT_EQ(out.output, "\u276F User\nhi");

    // A session file of another process start (a reused pid) shows nothing.
    writeSession(claude.startTicks() + 3 * ProcessInspector::ticksPerSecond());
    // The caches were not cleared, so the earlier match must not hide the changed session file.
    EXPECT_FALSE(snap::source(claude.pid()));
    out = agentps::run({"conversation", std::to_string(claude.pid())});
    // Finding no verified session is not an error for the command: it succeeds and prints nothing.
    EXPECT_EQ(out.status, 0);
    EXPECT_EQ(out.output, "");
}

}  // namespace
}  // namespace tarnwick
