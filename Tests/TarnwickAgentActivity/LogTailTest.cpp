/*
 * Writes session logs to a temporary folder and checks the rows that LogTail::readLogTail makes of
 * them. Reading takes a window at the end of the file, drops a first line that may be cut, parses
 * the remaining lines as records and turns their content blocks into numbered rows, of which the
 * last ones up to a limit are returned. The fixture sets the time zone around each test, since row
 * times are local.
 */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <optional>

#include <nlohmann/json.hpp>

#include "Support/ScopedEnv.h"
#include "Support/TempFolder.h"
#include "Tarnwick/Core/AgentActivity/AgentFiles.h"
#include "Tarnwick/Core/AgentActivity/LogTail.h"

namespace tarnwick {
namespace {

using nlohmann::json;
using Row = AgentTreeRecords::LogRow;

// Every test here reads clock times in a zone two hours ahead of UTC.
class LogTailTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The sign in Etc zone names is reversed, so GMT-2 means UTC+2. The variable has to be set
        // before tzset, which is what makes the C library read TZ again.
        tz_.emplace("TZ", "Etc/GMT-2");
        ::tzset();
    }
    void TearDown() override {
        // The scoped variable is released before tzset, so that the call sees TZ without this
        // test's setting. Left to the fixture's destructor, the release would come too late for
        // it.
        tz_.reset();
        ::tzset();
    }
    test::TempFolder dir;

private:
    std::optional<test::ScopedEnv> tz_;
};

// Builds one record as a complete line. The line feed matters because the tests join records by
// plain appending.
std::string assistant(const json& content, const char* stamp = "2026-03-01T14:03:09.120Z") {
    return json{{"type", "assistant"}, {"timestamp", stamp}, {"message", {{"content", content}}}}.dump() + "\n";
}

TEST_F(LogTailTest, RowsOfOneRecord) {
    auto content = json::parse(R"([
        {"type":"text","text":"first"},
        {"type":"tool_use","name":"Bash","input":{"command":"ls -l","description":"list"}},
        {"type":"text","text":"\nsecond\nline"},
        {"type":"text","text":" \n "},
        {"type":"tool_use","name":"Bash"},
        {"type":"tool_use","name":"Read","input":{"file_path":"/a"}},
        {"type":"tool_use","name":"Grep","input":{"pattern":"x.*"}},
        {"type":"tool_use","name":"Task","input":{"description":"explore"}},
        {"type":"tool_use","input":{"command":"a\nb"}},
        {"type":"image"}
    ])");
    // Ten blocks give eight rows: the text of white space and the image are left out and use up no
    // id. Bash shows its command although a description is there too, and a tool without a name
    // shows as tool. Line feeds become spaces in texts but stay in tool rows.
    auto path = dir.write("t.jsonl", assistant(content));
    auto rows = LogTail::readLogTail(path, std::nullopt, 40);
    std::vector<Row> expected = {
        {1, "16:03:09", "first", false, false},       {2, "16:03:09", "Bash ls -l", true, false},
        {3, "16:03:09", " second line", false, false}, {4, "16:03:09", "Bash ", true, false},
        {5, "16:03:09", "Read /a", true, false},      {6, "16:03:09", "Grep x.*", true, false},
        {7, "16:03:09", "Task explore", true, false}, {8, "16:03:09", "tool a\nb", true, false},
    };
    EXPECT_EQ(rows, expected);
}

TEST_F(LogTailTest, TimeStamps) {
    // The offset is applied before the local zone: 22:03:09+01:00 is 21:03:09 UTC and so 23:03:09
    // here. A space in place of the T, no zone at all, or a year such as 8173 or 1 gives an empty
    // time.
    struct Case {
        const char* stamp;
        const char* time;
    } cases[] = {
        {"2026-03-01T14:03:09.120Z", "16:03:09"},
        {"2026-03-01T14:03:09Z", "16:03:09"},
        {"2026-03-01T22:03:09+01:00", "23:03:09"},
        {"2026-03-01T08:00:00.5-05:00", "15:00:00"},
        {"2026-03-01 14:03:09Z", ""},
        {"2026-03-01T14:03:09", ""},
        {"yesterday", ""},
        {"8173-03-01T14:03:09.120Z", ""},
        {"0001-01-01T00:00:00Z", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stamp);
        auto path = dir.write("t.jsonl", assistant(json::parse(R"([{"type":"text","text":"x"}])"), c.stamp));
        auto rows = LogTail::readLogTail(path, std::nullopt, 40);
        // A stamp that cannot be used costs the row its time, not its place in the log.
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].time, c.time);
    }
}

TEST_F(LogTailTest, KeepsTheLastRowsWithTheirIds) {
    std::string text = json{{"type", "user"}, {"message", {{"content", "q"}}}}.dump() + "\n" +
                       json{{"type", "system"}}.dump() + "\n";
    for (int i = 1; i <= 55; ++i)
        text += assistant(json::array({{{"type", "text"}, {"text", "row " + std::to_string(i)}}}));
    auto rows = LogTail::readLogTail(dir.write("t.jsonl", text), std::nullopt, 40);
    // Of 55 rows the last 40 stay, beginning with 55 - 40 + 1 = 16. That row 16 has id 16 also
    // shows that the user and system records before it took no id.
    ASSERT_EQ(rows.size(), 40u);
    EXPECT_EQ(rows.front().id, 16);
    EXPECT_EQ(rows.front().text, "row 16");
    EXPECT_EQ(rows.back().id, 55);
}

TEST_F(LogTailTest, WindowEdges) {
    // The extra x further down makes the window open right at the start of the first record. That
    // record is whole there and is dropped all the same: a window that does not begin with the
    // file loses its first line, whatever it holds.
    const std::string row = assistant(json::array({{{"type", "text"}, {"text", "kept"}}}));
    // Exactly the window: read whole, first line stays.
    std::string exact = row + std::string(agentfiles::kTailWindow - row.size() * 2, '\n') + row;
    ASSERT_EQ(exact.size(), agentfiles::kTailWindow);
    EXPECT_EQ(LogTail::readLogTail(dir.write("exact.jsonl", exact), std::nullopt, 40).size(), 2u);
    // One byte more: the first line inside the window is dropped.
    EXPECT_EQ(LogTail::readLogTail(dir.write("over.jsonl", "x" + exact), std::nullopt, 40).size(), 1u);
}

TEST_F(LogTailTest, JapaneseCutInsideACharacter) {
    // The window starts on the second byte of a three-byte character: the
    // partial first line is dropped and the rest still decodes.
    const std::string japanese = assistant(json::array({{{"type", "text"}, {"text", "日本語のテキスト"}}}));
    std::string text;
    while (text.size() < agentfiles::kTailWindow + 4096)
        text += japanese;
    // The search begins where the window starts now, so the match cannot lie before it and the
    // padding count below is at least one. With character + 1 + kTailWindow as the new size, the
    // window opens at character + 1.
    const std::size_t character = text.find("日", text.size() - agentfiles::kTailWindow);
    // Trailing empty lines move the window's start to where we want it.
    text += std::string(character + 1 + agentfiles::kTailWindow - text.size(), '\n');
    // UTF-8 continuation bytes have 10 as their top bits, so this confirms that the window really
    // opens inside a character.
    ASSERT_EQ(static_cast<unsigned char>(text[text.size() - agentfiles::kTailWindow]) & 0xC0, 0x80);
    auto rows = LogTail::readLogTail(dir.write("jp.jsonl", text), std::nullopt, 40);
    ASSERT_EQ(rows.size(), 40u);
    EXPECT_EQ(rows.back().text, "日本語のテキスト");
}

TEST_F(LogTailTest, UnreadableOrInvalid) {
    EXPECT_TRUE(LogTail::readLogTail(dir.path() + "/missing.jsonl", std::nullopt, 40).empty());
    // A single bad byte empties the result, including the good row before it.
    auto bad = dir.write("bad.jsonl", assistant(json::array({{{"type", "text"}, {"text", "ok"}}})) + "\xff\n");
    EXPECT_TRUE(LogTail::readLogTail(bad, std::nullopt, 40).empty()) << "invalid UTF-8 in the window";
    // These 150 characters are ten more than a row keeps.
    auto text140 = std::string(150, 'a');
    auto rows = LogTail::readLogTail(
        dir.write("long.jsonl", assistant(json::array({{{"type", "text"}, {"text", text140}}}))), std::nullopt, 40);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].text, std::string(140, 'a'));
}

}  // namespace
}  // namespace tarnwick
