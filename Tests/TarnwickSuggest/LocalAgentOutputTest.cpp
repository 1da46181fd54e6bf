/*
 * Checks the steps that turn an agent's raw output into a reply that can be used. Byte chunks
 * become whole lines, lines are classified by backend, the last reply is found in the collected
 * output, and its JSON is parsed into an NLResult or refused. Each step is tested apart on literal
 * input, so no agent has to run. The last test works on temporary folders and covers which of
 * Claude's transcripts are deleted afterwards.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "Support/TempFolder.h"
#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/Core/Suggest/LocalAgentOutput.h"
#include "Tarnwick/Core/Suggest/StreamAccumulator.h"
#include "TestKeys.h"

namespace tarnwick {
namespace {

using Event = LocalAgentOutput::Event;
using Kind = NLResult::Kind;

// Lines and data() treat bytes differently: a bad byte becomes U+FFFD in the line, while data()
// keeps it as it came. Decoding has to wait for the whole line, or the character split over two
// chunks would turn into replacement characters.
TEST(StreamAccumulator, GivesOnlyCompleteLinesAndKeepsEveryByte) {
    struct Case {
        std::string name;
        std::vector<std::string> chunks;
        // Needs one inner list for each chunk, empty when the chunk completes no line, because the
        // loop indexes both vectors with the same i.
        std::vector<std::vector<std::string>> lines;  // per chunk
    };
    const Case cases[] = {
        {"cut mid-line", {"{\"a\":", "1}\n"}, {{}, {"{\"a\":1}"}}},
        {"three lines in one chunk", {"a\nb\nc\n"}, {{"a", "b", "c"}}},
        {"carriage return stays, empty line given", {"x\r\n\n"}, {{"x\r", ""}}},
        {"final line without a line feed never given", {"done\ntail"}, {{"done"}}},
        {"bad bytes replaced",
         {"\xff"
          "ok\n"},
         {{"\xEF\xBF\xBD"
           "ok"}}},
        {"multi-byte character split across chunks", {"\xE3\x81", "\x82\n"}, {{}, {"あ"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StreamAccumulator accumulator;
        std::string all;
        for (std::size_t i = 0; i < c.chunks.size(); ++i) {
            EXPECT_EQ(accumulator.ingest(c.chunks[i]), c.lines[i]) << "chunk " << i;
            all += c.chunks[i];
        }
        EXPECT_EQ(accumulator.data(), all);
    }
}

TEST(StreamAccumulator, BoundsTheOutputAndAnOverlongLine) {
    StreamAccumulator accumulator;
    // An endless line is dropped up to its line feed; the next line is whole.
    const std::string big(StreamAccumulator::maxLineBytes / 2 + 1, 'x');
    // One piece is just over half of maxLineBytes, so the first still fits and the second takes
    // the line past the bound.
    EXPECT_TRUE(accumulator.ingest(big).empty());
    EXPECT_TRUE(accumulator.ingest(big).empty());
    EXPECT_TRUE(accumulator.ingest(big + "\nnext\n") == std::vector<std::string>{"next"});
    // Past its bound the output keeps the newest bytes.
    for (int i = 0; i < 8; ++i) accumulator.ingest(big);
    // These bytes end a line that is already overlong, yet data() must still finish with them: the
    // line bound and the output bound work separately, and a result at the very end survives.
    accumulator.ingest("{\"type\":\"result\"}\n");
    const std::string data = accumulator.data();
    EXPECT_EQ(data.size(), StreamAccumulator::maxDataBytes);
    EXPECT_TRUE(data.ends_with("{\"type\":\"result\"}\n"));
}

TEST(LocalAgentOutput, ClassifiesEventLines) {
    struct Case {
        std::string line;
        std::string backend;
        Event expected;
    };
    // A line must start with a brace; the leading blank in the first row is enough to have it
    // ignored. Types are matched as exact text, so a blank after the colon misses the match and
    // the line counts only as progress. For claude, tool_use inside an assistant line outranks the
    // assistant type and gives running instead of thinking.
    const Case cases[] = {
        {R"( {"type":"item.started"})", "codex", Event::ignored},
        {"", "claude", Event::ignored},
        {R"({"type":"item.started","item":{"type":"command_execution"}})", "codex", Event::running},
        {R"({"type":"item.completed","item":{"type":"agent_message","text":"x"}})", "codex", Event::thinking},
        {R"({"type":"item.completed","item":{"type":"reasoning"}})", "codex", Event::thinking},
        {R"({"type":"turn.completed"})", "codex", Event::progress},
        // codex rows are not read for claude, nor claude's for codex
        {R"({"type":"assistant","x":"command_execution"})", "claude", Event::thinking},
        {R"({"type":"assistant","message":{"content":[{"type":"tool_use"}]}})", "claude", Event::running},
        {R"({"type":"user","message":{}})", "claude", Event::thinking},
        {R"({"type":"system","subtype":"init"})", "claude", Event::thinking},
        {R"({"type": "assistant"})", "claude", Event::progress},  // key and value with a blank between
        {R"({"type":"result","result":"{}"})", "claude", Event::progress},
        {R"({"type":"assistant"})", "codex", Event::progress},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.backend + " " + c.line);
        EXPECT_EQ(LocalAgentOutput::classifyEvent(c.line, c.backend), c.expected);
    }
}

TEST(LocalAgentOutput, ExtractsTheLastReply) {
    struct Case {
        std::string name;
        std::string output;
        std::optional<std::string> codex, claude;
    };
    // Both extractors read the same output, so each row also shows that one backend's events mean
    // nothing to the other. Later replies replace earlier ones, but an empty text does not, so
    // "from msg" and "one" survive the blank reply after them. Lines that are not JSON objects,
    // such as [1], are skipped without ending the search.
    const Case cases[] = {
        {"items: the last agent message wins",
         "{\"type\":\"item.completed\",\"item\":{\"type\":\"agent_message\",\"text\":\"first\"}}\n"
         "not json\n[1]\n"
         "{\"type\":\"item.completed\",\"item\":{\"type\":\"agent_message\",\"text\":\"second\"}}\n"
         "{\"type\":\"turn.completed\"}\n",
         "second", std::nullopt},
        {"msg events with message, empty text skipped",
         "{\"id\":\"0\",\"msg\":{\"type\":\"agent_message\",\"message\":\"from msg\"}}\n"
         "{\"id\":\"0\",\"msg\":{\"type\":\"agent_message\",\"message\":\"\"}}\n",
         "from msg", std::nullopt},
        {"item_type, and a later candidate within a line wins",
         "{\"item_type\":\"assistant_message\",\"text\":\"outer\",\"item\":{\"type\":\"agent_message\",\"text\":"
         "\"inner\"}}\n",
         "inner", std::nullopt},
        {"claude: last non-empty result",
         "{\"type\":\"result\",\"result\":\"one\"}\n{\"type\":\"result\",\"result\":\"\"}\n"
         "{\"type\":\"results\",\"result\":\"no\"}\n",
         std::nullopt, "one"},
        {"claude: result of the wrong type", "{\"type\":\"result\",\"result\":3}\n", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LocalAgentOutput::codexLastMessage(c.output), c.codex);
        EXPECT_EQ(LocalAgentOutput::claudeResultText(c.output), c.claude);
    }
}

TEST(LocalAgentOutput, ParsesAndChecksTheReply) {
    // Two different halves show which end is kept: the first 400 characters are 250 a's and 150
    // b's.
    const std::string answer500 = std::string(250, 'a') + std::string(250, 'b');
    // "echo " is 5 bytes and the x's are 508, one over the limit. Dropping the first byte gives
    // exactly 512, which is still accepted.
    const std::string command513 = "echo " + std::string(508, 'x');
    const std::string token = test::randomFrom(test::base64, 40, 31);
    struct Case {
        std::string name;
        std::string reply;
        std::optional<NLResult> expected;
    };
    // Answers are shortened but commands are refused whole, since a cut command would be a
    // different command. The answer limit counts characters: two kana and 399 x's are 401, so one
    // x goes, although the 400 kept take 404 bytes. An unknown kind falls back to an answer, so it
    // can't come out as a command.
    const Case cases[] = {
        {"command", R"({"kind":"command","text":"df -h ."})", NLResult{Kind::command, "df -h ."}},
        {"code fence around it", "```json\n{\"kind\":\"answer\",\"text\":\" 12 GB free \\n\"}\n```",
         NLResult{Kind::answer, "12 GB free"}},
        {"answer cut to 400 characters", R"({"kind":"answer","text":")" + answer500 + "\"}",
         NLResult{Kind::answer, answer500.substr(0, 400)}},
        {"characters, not bytes", R"({"kind":"answer","text":"ああ)" + std::string(399, 'x') + "\"}",
         NLResult{Kind::answer, "ああ" + std::string(398, 'x')}},
        {"an unknown kind is an answer", R"({"kind":"note","text":"hi"})", NLResult{Kind::answer, "hi"}},
        {"caution is accepted", R"({"kind":"command","text":"git checkout main"})",
         NLResult{Kind::command, "git checkout main"}},
        {"destructive", R"({"kind":"command","text":"rm -rf ~"})", std::nullopt},
        {"513 bytes", R"({"kind":"command","text":")" + command513 + "\"}", std::nullopt},
        {"512 bytes", R"({"kind":"command","text":")" + command513.substr(1) + "\"}",
         NLResult{Kind::command, command513.substr(1)}},
        {"line break inside", R"({"kind":"command","text":"ls\npwd"})", std::nullopt},
        {"high-entropy token", R"({"kind":"command","text":"export K=)" + token + "\"}", std::nullopt},
        {"two separate objects", R"({"kind":"answer","text":"a"} {"kind":"answer","text":"b"})", std::nullopt},
        {"no text", R"({"kind":"answer"})", std::nullopt},
        {"text not a string", R"({"kind":"answer","text":5})", std::nullopt},
        {"empty after trimming", R"({"kind":"answer","text":"  \n "})", std::nullopt},
        {"braces reversed", "} {", std::nullopt},
        {"no object", "plain words", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LocalAgentOutput::parse(c.reply), c.expected);
    }
}

TEST(LocalAgentOutput, RemovesOnlyThisRunsShortTranscripts) {
    test::TempFolder config;
    test::TempFolder work;
    const std::string project = "projects/" + LocalAgentOutput::projectFolderName(work.path());
    // The search starts at 9 to step over "projects/". The rest must hold no dot or slash, so the
    // work path becomes a single folder name.
    ASSERT_EQ(project.find_first_of("./", 9), std::string::npos);
    const std::string marked = std::string(LocalAgentOutput::transcriptMarker) + "。以下\n";
    const auto since = std::chrono::system_clock::now() - std::chrono::seconds(60);

    // Only this file meets every condition. The others each miss one: age, size, marker,
    // extension, or the marker's place near the start. The raw line feed inside the quotes makes
    // this invalid JSON, so the marker has to be found as plain text.
    const std::string own = config.write(project + "/own.jsonl", "{\"prompt\":\"" + marked + "\"}\n");
    const std::string older = config.write(project + "/older.jsonl", marked);
    // Moves the file to before the cutoff of 60 seconds ago; its name and content would otherwise
    // qualify.
    test::backdate(older, 3600);
    config.write(project + "/large.jsonl", marked + std::string(300 * 1024, 'x'));
    config.write(project + "/other.jsonl", "a session of the user's own\n");
    config.write(project + "/notes.txt", marked);
    // The marker past the first 8 KiB is not looked for.
    config.write(project + "/late.jsonl", std::string(8192, ' ') + marked);

    std::vector<std::string> logged;
    TWDebugLog::setCaptureForTesting([&logged](std::string_view line) { logged.emplace_back(line); });
    const auto removed = LocalAgentOutput::removeClaudeTranscript(config.path(), work.path(), since);
    // The capture holds a reference to the local vector, so it is taken off before the checks,
    // where a failing ASSERT would leave the test early.
    TWDebugLog::setCaptureForTesting(nullptr);

    EXPECT_EQ(removed, std::vector<std::string>{"own.jsonl"});
    EXPECT_FALSE(std::filesystem::exists(own));
    for (const char* kept : {"older.jsonl", "large.jsonl", "other.jsonl", "notes.txt", "late.jsonl"})
        EXPECT_TRUE(std::filesystem::exists(config / (project + "/" + kept))) << kept;
    // An ASSERT, because the next check reads logged[0], which must exist.
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find("aiInvoke: claude transcript 削除 own.jsonl"), std::string::npos) << logged[0];
    // A folder Claude never used: nothing to do, no message.
    EXPECT_TRUE(LocalAgentOutput::removeClaudeTranscript(config / "none", work.path(), since).empty());
}

}  // namespace
}  // namespace tarnwick
