// The ledger of what the suggestion client sent: its file, its bound and
// the payload's exact text.
#include "Tarnwick/Core/Cloud/CloudLedger.h"

#include <sys/stat.h>

#include <cmath>

#include <gtest/gtest.h>

#include "Support/TempFolder.h"

namespace tarnwick {
namespace {

using nlohmann::json;

// Builds a ledger file of `count` entries, newest first: the date falls by one second for each
// index and the id ends in the index, so entry 0 is the newest. Odd entries carry status 200 and
// even ones have no status key, which lets a test tell the two cases apart by position. With
// `dropModeOfSecond` the entry at index 1 lacks its mode and the others stay complete.
std::string entriesJSON(int count, bool dropModeOfSecond = false) {
    json array = json::array();
    for (int i = 0; i < count; ++i) {
        char id[40];
        std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012d", i);
        json e = {{"id", id}, {"date", 787000000.25 - i}, {"mode", "shell_failure"}, {"payload", "{}"}};
        if (i % 2) e["status"] = 200;
        if (dropModeOfSecond && i == 1) e.erase("mode");
        array.push_back(e);
    }
    return array.dump();
}

TEST(CloudLedgerTest, PayloadIsPrettySortedWithSpacedColonsAndEscapedSlashes) {
    struct Case {
        const char* name;
        json body;
        std::string expected;
    };
    const Case cases[] = {
        {"nested, sorted", json::parse(R"({"v":1,"mode":"nl_command","ctx":{"cwdKind":"home","b":[1,2.5,true]}})"),
         "{\n  \"ctx\" : {\n    \"b\" : [\n      1,\n      2.5,\n      true\n    ],\n    \"cwdKind\" : \"home\"\n  },\n"
         "  \"mode\" : \"nl_command\",\n  \"v\" : 1\n}"},
        {"slashes, quotes, control characters, non-ASCII kept",
         {{"q", "a/b \"c\"\n\t\x01 ⟨token⟩"}},
         "{\n  \"q\" : \"a\\/b \\\"c\\\"\\n\\t\\u0001 ⟨token⟩\"\n}"},
        {"empty containers",
         {{"a", json::object()}, {"b", json::array()}},
         "{\n  \"a\" : {\n\n  },\n  \"b\" : [\n\n  ]\n}"},
        {"not a number", {{"x", std::nan("")}}, "(encode error)"},
        {"not UTF-8", {{"x", std::string("\xff\xfe")}}, "(encode error)"},
    };
    // The last two bodies have no valid JSON text. The library's own dump would write NaN as null
    // and throw on bad UTF-8, while here both must end in the same fixed marker text.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CloudLedger::payloadText(c.body), c.expected);
    }
}

// Of the 60 entries in the file, the 50 at its head stay in memory, indexes 0 to 49. The cut shows
// on disk once the next record is written.
TEST(CloudLedgerTest, LoadingKeepsTheNewestFiftyAndLeavesTheFileAlone) {
    test::TempFolder folder;
    const std::string path = folder.write("cloud-ledger.json", entriesJSON(60));
    CloudLedger ledger(path);
    ASSERT_EQ(ledger.entries().size(), 50u);
    EXPECT_EQ(ledger.entries().front().id, "00000000-0000-4000-8000-000000000000");
    EXPECT_EQ(ledger.entries()[1].status, 200);
    EXPECT_EQ(ledger.entries()[0].status, std::nullopt);
    EXPECT_EQ(folder.read("cloud-ledger.json"), entriesJSON(60)) << "loading never writes";

    // The new entry goes in at the front. With the 50 already loaded that makes 51, so index 49
    // falls off and the last stored id ends in 48.
    const std::string id = ledger.record("agent_reply", {{"max", 1}});
    const auto stored = CloudLedger::decode(folder.read("cloud-ledger.json"));
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->size(), 50u);
    EXPECT_EQ(stored->front().id, id);
    EXPECT_EQ(stored->back().id, "00000000-0000-4000-8000-000000000048");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask keeps the permission bits alone. The payloads are copies of what was sent, so the
    // file must be readable and writable by its owner and nobody else.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// One incomplete entry makes the whole list load as empty, not just that entry. The file keeps its
// text until a record is made, which then writes a list of one and drops the three old entries.
TEST(CloudLedgerTest, AnEntryWithoutModeLoadsAsEmptyAndTheNextRecordReplacesTheFile) {
    test::TempFolder folder;
    const std::string path = folder.write("cloud-ledger.json", entriesJSON(3, true));
    CloudLedger ledger(path);
    EXPECT_TRUE(ledger.entries().empty());
    EXPECT_EQ(folder.read("cloud-ledger.json"), entriesJSON(3, true));
    ledger.record("nl_command", {{"max", 1}});
    const auto stored = CloudLedger::decode(folder.read("cloud-ledger.json"));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->size(), 1u);
    // In turn: an object in place of the list, a list of numbers, an id that is not a UUID,
    // cut-off text, and a date given as a string. Each must make decode give no value at all
    // rather than a shortened list.
    for (const char* broken : {"{}", "[1]", "[{\"id\":\"x\",\"date\":1,\"mode\":\"m\",\"payload\":\"p\"}]", "[",
                               "[{\"id\":\"00000000-0000-4000-8000-000000000000\",\"date\":\"1\",\"mode\":\"m\","
                               "\"payload\":\"p\"}]"}) {
        SCOPED_TRACE(broken);
        EXPECT_FALSE(CloudLedger::decode(broken));
    }
}

TEST(CloudLedgerTest, NotesWriteTheStatusOrNoKeyAndIgnoreEntriesPushedOut) {
    test::TempFolder folder;
    CloudLedger ledger(folder / "cloud-ledger.json");
    int changes = 0;
    QObject::connect(&ledger, &CloudLedger::entriesChanged, [&] { ++changes; });
    const std::string oldest = ledger.record("shell_failure", {{"a", "b/c"}});
    const std::string second = ledger.record("shell_failure", {{"n", 2}});
    // The ledger is newest first, so `second` is file[0] and `oldest` is file[1]. A note without a
    // status must leave the key out of the file, not write null.
    ledger.note(oldest, std::nullopt);
    ledger.note(second, 401);
    auto file = json::parse(folder.read("cloud-ledger.json"));
    EXPECT_FALSE(file[1].contains("status"));
    EXPECT_EQ(file[0]["status"], 401);
    EXPECT_EQ(file[1]["payload"], "{\n  \"a\" : \"b\\/c\"\n}");
    EXPECT_TRUE(file[1]["date"].is_number_float());
    EXPECT_EQ(file[1]["id"].get<std::string>().size(), 36u);

    // Two records before and 49 here make 51, one past the bound, so `oldest` is gone and `second`
    // is now the last entry.
    for (int i = 0; i < 49; ++i) ledger.record("agent_reply", json::object());
    ASSERT_EQ(ledger.entries().size(), 50u);
    EXPECT_EQ(ledger.entries().back().id, second) << "the 51st record drops the oldest";
    const std::string before = folder.read("cloud-ledger.json");
    // A note for an id that was pushed out must neither rewrite the file nor emit entriesChanged,
    // so both are compared with their state just before the call.
    const int changesBefore = changes;
    ledger.note(oldest, 200);
    EXPECT_EQ(folder.read("cloud-ledger.json"), before);
    EXPECT_EQ(changes, changesBefore);
}

}  // namespace
}  // namespace tarnwick
