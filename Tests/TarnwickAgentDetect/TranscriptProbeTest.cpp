/*
 * Feeds hand-made transcript lines to AgentInfo and checks what it reads from them: the model, the
 * effort level and the time since which the agent has waited for a peer. Small builders make one
 * JSON line each, and the cases join them in different orders, because the result depends on which
 * line comes last. The final test goes through real files to show that only their end is read.
 */
#include <gtest/gtest.h>

#include "Tarnwick/Core/AgentDetect/AgentInfo.h"
#include "TestProcesses.h"

namespace tarnwick {
namespace {

std::string record(const std::string& model) {
    return R"({"type":"assistant","message":{"model":")" + model + R"("}})" "\n";
}
std::string notice(const std::string& name) {
    return R"({"type":"system","content":"Set model to )" + name + R"("})" "\n";
}

// A later notice can add what a record lacks: the record gives claude-opus-4-6 and the notice
// "Opus 4.6 (1M context)" turns it into claude-opus-4-6[1m]. A later record of the same model
// keeps that suffix, while a record of a different model replaces the notice.
TEST(TranscriptProbeTest, ModelFromRecordsAndNotices) {
    struct Case {
        const char* name;
        std::string tail;
        std::optional<std::string> model;
    } cases[] = {
        {"empty", "", std::nullopt},
        {"record", record("claude-opus-4-6"), "claude-opus-4-6"},
        {"notice after record adds the context", record("claude-opus-4-6") + notice("Opus 4.6 (1M context)"),
         "claude-opus-4-6[1m]"},
        {"same model recorded after the notice keeps it",
         notice("Opus 4.6 (1M context)") + record("claude-opus-4-6"), "claude-opus-4-6[1m]"},
        {"another model recorded later wins", notice("Sonnet 4.5") + record("claude-opus-4-6"), "claude-opus-4-6"},
        {"coloured notice",
         R"({"content":"Set model to \u001b[1mOpus 4.1\u001b[22m and more"})" "\n", "claude-opus-4-1"},
        {"unmappable notice, no record", notice("Weird (x"), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AgentInfo::sessionStateOfTail(c.tail).model, c.model);
    }
    // Effort lines are found in plain text too, and the last one wins.
    auto efforts = AgentInfo::sessionStateOfTail("Set effort level to low\nSet effort level to high\n");
    EXPECT_EQ(efforts.effort, "high");
}

TEST(TranscriptProbeTest, ModelIdsFromDisplayNames) {
    struct Case {
        const char* name;
        std::optional<std::string> id;
    } cases[] = {
        {"Opus 4.1", "claude-opus-4-1"},
        {"Sonnet 4.5 (1M context)", "claude-sonnet-4-5[1m]"},
        {"Opus 4.6 (default) and saved as your default", "claude-opus-4-6"},
        {"Opus (odd", std::nullopt},
        {"  ", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AgentInfo::modelID(c.name), c.id);
    }
}

std::string sendMessage(const std::string& to, const std::string& timestamp) {
    std::string ts = timestamp.empty() ? "" : R"(,"timestamp":")" + timestamp + "\"";
    return R"({"type":"assistant","message":{"content":[{"type":"tool_use","name":"SendMessage","input":{"to":")" +
           to + R"(","message":"hi"}}]})" + ts + "}\n";
}

TEST(TranscriptProbeTest, PeerWaits) {
    // Only a message to a peer opens a wait, dated by its own timestamp. A tool result is also a
    // user record but leaves the wait open; a user record without one ends it. With no timestamp
    // the wait still counts, from distantPast().
    const auto at = parseIsoDate("2026-01-02T03:04:05.250Z");
    ASSERT_TRUE(at);
    const std::string toolResult = R"({"type":"user","message":{"content":[{"tool_use_id":"t"}]}})" "\n";
    struct Case {
        const char* name;
        std::string tail;
        std::optional<WallTime> since;
    } cases[] = {
        {"to main opens nothing", sendMessage("main", "2026-01-02T03:04:05.250Z"), std::nullopt},
        {"to a peer", sendMessage("peer", "2026-01-02T03:04:05.250Z"), at},
        {"tool result keeps it open", sendMessage("peer", "2026-01-02T03:04:05.250Z") + toolResult, at},
        {"peer message ends it", sendMessage("peer", "2026-01-02T03:04:05.250Z") + "<cross-session-message from=x>\n",
         std::nullopt},
        {"user prompt ends it", sendMessage("peer", "2026-01-02T03:04:05Z") + R"({"type":"user"})" "\n",
         std::nullopt},
        {"no timestamp", sendMessage("peer", ""), distantPast()},
        {"without fraction", sendMessage("peer", "2026-01-02T03:04:05Z"), parseIsoDate("2026-01-02T03:04:05Z")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AgentInfo::peerWaitSince(c.tail), c.since);
    }
}

TEST(TranscriptProbeTest, ReadsOnlyTheTail) {
    test::TempFolder dir;
    EXPECT_EQ(AgentInfo::sessionState(dir / "missing"), AgentSessionState{});
    EXPECT_EQ(AgentInfo::sessionState(dir.write("empty.jsonl", "")), AgentSessionState{});
    std::string early = record("claude-opus-4-6") + std::string(100 * 1024, 'x') + "\n";
    // The padding makes the file 200 KiB plus one byte whatever the record's length, so a tail of
    // 200 KiB already starts past the record's first byte.
    auto path = dir.write("long.jsonl", early + std::string(200 * 1024 - early.size(), 'y') + "\n");
    EXPECT_EQ(AgentInfo::sessionState(path).model, std::nullopt);
    auto recent = dir.write("recent.jsonl", std::string(300 * 1024, 'y') + "\n" + record("claude-haiku-4-5"));
    EXPECT_EQ(AgentInfo::sessionState(recent).model, "claude-haiku-4-5");
}

}  // namespace
}  // namespace tarnwick
