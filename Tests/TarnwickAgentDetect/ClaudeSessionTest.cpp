/*
 * Checks how AgentInfo gets from a configuration directory and a process to a Claude session and
 * its transcript. A ConfigDir comes from an environment value or is built by hand over a temporary
 * folder; session files are read from its sessions folder by pid, and transcripts are looked up in
 * its projects folder by working directory and session id. Parsing and matching against process
 * start times are tested on plain values, the lookups on real files. The transcript lookup keeps a
 * cache shared by the whole test process, so the test that counts its entries empties it first.
 */
#include <filesystem>

#include <gtest/gtest.h>

#include "Tarnwick/Core/AgentDetect/AgentInfo.h"
#include "TestProcesses.h"

namespace tarnwick {
namespace {

using ConfigDir = AgentInfo::ClaudeConfigDir;

// An empty value means the default directory, while a relative path is refused instead of being
// resolved against some current directory. Trailing slashes go, but the root keeps its only one. A
// leading "~/" becomes the home directory, so "~/alt/" ends as home plus "/alt".
TEST(ClaudeSessionTest, ConfigDirFromTheEnvironmentValue) {
    const std::string home = AgentInfo::homeDirectory();
    struct Case {
        const char* value;
        std::optional<std::string> path;
    } cases[] = {
        {"", ConfigDir::defaultDir().path},
        {"work/claude", std::nullopt},
        {"/srv/claude///", "/srv/claude"},
        {"/", "/"},
        {"~/alt/", home + "/alt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        auto dir = ConfigDir::fromEnvironmentValue(c.value);
        // A refused value is mapped to nullopt, so refusal and a resolved path can be compared in
        // one expectation.
        EXPECT_EQ(dir ? std::optional<std::string>(dir->path) : std::nullopt, c.path);
    }
    // The text as given survives in raw, slash included, next to the normalised path.
    EXPECT_EQ(ConfigDir::fromEnvironmentValue("/srv/claude/")->raw, "/srv/claude/");
    EXPECT_EQ(ConfigDir::defaultDir().path, home + "/.claude");
}

// A session needs an id of 8 to 64 characters that does not start with a hyphen, and a cwd that is
// a string. Damage in an optional field must not cost the session: the last case has a name ending
// in half of a surrogate pair and is still accepted.
TEST(ClaudeSessionTest, SessionFileKeys) {
    const std::string hex64(64, 'a');
    struct Case {
        const char* name;
        std::string json;
        bool accepted;
    } cases[] = {
        {"minimal", R"({"sessionId":"abcdef01","cwd":"/w"})", true},
        {"seven hex digits", R"({"sessionId":"abcdef0","cwd":"/w"})", false},
        {"leading hyphen", R"({"sessionId":"-bcdef01","cwd":"/w"})", false},
        {"64 characters", R"({"sessionId":")" + hex64 + R"(","cwd":"/w"})", true},
        {"65 characters", R"({"sessionId":")" + hex64 + R"(a","cwd":"/w"})", false},
        {"no cwd", R"({"sessionId":"abcdef01"})", false},
        {"cwd of the wrong type", R"({"sessionId":"abcdef01","cwd":7})", false},
        {"not an object", R"(["abcdef01"])", false},
        {"not json", "{", false},
        {"a name cut inside a surrogate pair", R"({"sessionId":"abcdef01","cwd":"/w","name":"fix \ud83d"})", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AgentInfo::parseSessionFile(c.json).has_value(), c.accepted);
    }
    // Unlike cwd, an optional field of the wrong type is dropped on its own: startedAt is text
    // here, yet name and procStart are still read.
    auto s = AgentInfo::parseSessionFile(
        R"({"sessionId":"abcdef01","cwd":"/w","startedAt":"soon","name":"n","procStart":"Mon Dec  1 10:00:00 2025"})");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->startedAt, std::nullopt);
    EXPECT_EQ(s->name, "n");
    ASSERT_TRUE(s->procStart);
    // The date carries no zone and is read as UTC: 1764583200 is 10:00:00 UTC on 1 December 2025.
    // The day is padded with a second space, which the parser has to take.
    EXPECT_DOUBLE_EQ(secondsSince1970(*s->procStart), 1764583200.0);
    // The same key may hold a bare number, which lands in procStartTicks instead of the date.
    auto ticks = AgentInfo::parseSessionFile(R"({"sessionId":"abcdef01","cwd":"/w","procStart":"329105"})");
    ASSERT_TRUE(ticks);
    EXPECT_EQ(ticks->procStartTicks, 329105u);
    EXPECT_EQ(AgentInfo::parseProcStart("Mon Dec 1 10:00 2025"), std::nullopt);
}

// The fields are ranked. A process date that is 3 s off refuses the session even when startedAt
// fits exactly, so startedAt counts only without a better value. It is also given more room: 4 s
// off passes there, while 3 s is too much for ticks or a date.
TEST(ClaudeSessionTest, VerificationAgainstTheProcessStart) {
    const auto second = ProcessInspector::ticksPerSecond();
    // Offsets are given in multiples of the tick rate, so the cases mean whole seconds at whatever
    // rate the system uses.
    const std::uint64_t ticks = 1000 * second;
    const WallTime wall = wallTimeFromSeconds(1'700'000'000.0);
    auto at = [&](double offset) { return wallTimeFromSeconds(1'700'000'000.0 + offset); };
    using S = AgentInfo::ClaudeSession;
    struct Case {
        const char* name;
        S session;
        bool accepted;
    } cases[] = {
        {"ticks 2 s off", {.procStartTicks = ticks + 2 * second}, true},
        {"ticks 3 s off", {.procStartTicks = ticks - 3 * second}, false},
        {"date 3 s off, startedAt exact", {.startedAt = wall, .procStart = at(3)}, false},
        {"date 1.5 s off", {.procStart = at(-1.5)}, true},
        {"startedAt 4 s off", {.startedAt = at(4)}, true},
        {"startedAt 6 s off", {.startedAt = at(-6)}, false},
        {"no times", {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AgentInfo::sessionMatchesProcess(c.session, ticks, wall), c.accepted);
    }
}

TEST(ClaudeSessionTest, SessionFilesOfSixtyFourKiBAreIgnored) {
    test::TempFolder dir;
    ConfigDir cfg{.raw = std::nullopt, .path = dir.path()};
    std::string body = R"({"sessionId":"abcdef01","cwd":"/w","pad":")";
    std::string tail = "\"}";
    // Fills the pad value so that the whole file has exactly the wanted size. The total must not
    // be below the fixed parts, as the unsigned subtraction would wrap.
    auto padded = [&](std::size_t total) { return body + std::string(total - body.size() - tail.size(), 'x') + tail; };
    dir.write("sessions/4242.json", padded(65536));
    EXPECT_EQ(AgentInfo::claudeSession(4242, cfg), std::nullopt);
    // One byte less under the same name is accepted, so the limit itself is already too large and
    // the earlier refusal must not be remembered.
    dir.write("sessions/4242.json", padded(65535));
    EXPECT_TRUE(AgentInfo::claudeSession(4242, cfg).has_value());
}

TEST(ClaudeSessionTest, MovedTranscriptIsFoundAndCached) {
    // The count of 1 below holds only if no other test has left an entry behind.
    AgentInfo::clearCachesForTesting();
    test::TempFolder dir;
    ConfigDir cfg{.raw = std::nullopt, .path = dir.path()};
    AgentInfo::ClaudeSession session{.id = "abcdef01", .cwd = "/w/proj"};
    EXPECT_EQ(AgentInfo::transcriptPath(session, cfg), std::nullopt);
    // The project folder is the working directory with its slashes turned into hyphens: "/w/proj"
    // gives "-w-proj".
    auto direct = dir.write("projects/-w-proj/abcdef01.jsonl", "");
    EXPECT_EQ(AgentInfo::transcriptPath(session, cfg), direct);
    std::filesystem::remove(direct);
    auto moved = dir.write("projects/-w-other/abcdef01.jsonl", "");
    // The folder derived from cwd no longer has the file, so it has to be found by its name in
    // another project folder.
    EXPECT_EQ(AgentInfo::transcriptPath(session, cfg), moved);
    EXPECT_EQ(AgentInfo::transcriptPathCacheSizeForTesting(), 1u);
    EXPECT_EQ(AgentInfo::transcriptPath(session, cfg), moved);
    std::filesystem::remove(moved);
    // A cached path must still exist to be returned; otherwise a deleted transcript would be
    // reported forever.
    EXPECT_EQ(AgentInfo::transcriptPath(session, cfg), std::nullopt);
}

TEST(ClaudeSessionTest, NewestTranscriptOfAWorkingDirectory) {
    test::TempFolder dir;
    ConfigDir cfg{.raw = std::nullopt, .path = dir.path()};
    auto older = dir.write("projects/-w/a.jsonl", "");
    auto newer = dir.write("projects/-w/b.jsonl", "");
    dir.write("projects/-w/c.txt", "");
    // Files written back to back can share a timestamp, so the older one is set back by an hour.
    // The text file, written last, would be a wrong answer if the extension were ignored.
    std::filesystem::last_write_time(older, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
    EXPECT_EQ(AgentInfo::newestTranscript("/w", cfg), newer);
    EXPECT_EQ(AgentInfo::newestTranscript("", cfg), std::nullopt);
    EXPECT_EQ(AgentInfo::newestTranscript("/elsewhere", cfg), std::nullopt);
}

TEST(ClaudeSessionTest, SessionDirAndWatchPathOfALiveProcess) {
    AgentInfo::clearCachesForTesting();
    test::TempFolder dir;
    // The child carries the temporary folder in its own environment, which is how a lookup given
    // only a pid gets there. It has to run before the session file is written, since that file is
    // named after its pid.
    testing::ChildProcess claude({.name = "claude", .environment = {"CLAUDE_CONFIG_DIR=" + dir.path()}});
    dir.write("sessions/" + std::to_string(claude.pid()) + ".json", R"({"sessionId":"abcdef01","cwd":"/w"})");
    auto transcript = dir.write("projects/-w/abcdef01.jsonl", "");
    auto sessionDir = AgentInfo::claudeSessionDir(claude.pid());
    ASSERT_TRUE(sessionDir);
    // The session directory is the transcript path without its extension; it is returned although
    // no such folder was created.
    EXPECT_EQ(sessionDir->dir, dir / "projects/-w/abcdef01");
    EXPECT_EQ(AgentInfo::claudeWatchPath(claude.pid(), std::nullopt), transcript);
    // Without start times the file cannot be tied to this process.
    EXPECT_EQ(AgentInfo::claudeSessionVerified(claude.pid(), std::nullopt), std::nullopt);
}

}  // namespace
}  // namespace tarnwick
