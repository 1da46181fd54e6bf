/*
 * Pins the relay's line format, lane file names and process identity checks at their exact edges.
 * Events and metadata are encoded, decoded and compared whole, so a field lost on either side
 * fails the comparison. Pane ids go through the name builders, and readUpstream reads files
 * written into a temporary folder. The process tests parse made-up stat records first, then check
 * the running test process and a child that has already been reaped. Where a test walks a table,
 * SCOPED_TRACE puts the case's name into any failure.
 */
#include "TarnwickCodexProto/CodexRelayProto.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "Support/TempFolder.h"

using tarnwick::codexproto::CodexRelayProto;
using Event = CodexRelayProto::Event;
using Kind = Event::Kind;

namespace {

// An event whose encoded JSON is exactly `size` bytes.
Event eventWithJsonSize(std::size_t size) {
    Event e{.type = Kind::tuiOpened, .upstream = ""};
    // The line feed is taken off, so base counts JSON alone: 34 bytes here. This relies on an
    // empty upstream still being written out, not left out like an unset field.
    const std::size_t base = e.encodedLine()->size() - 1;  // {"type":"tuiOpened","upstream":""}
    // 'u' needs no escaping in JSON, so each one adds exactly one byte: a size of 65,535 takes
    // 65,501 of them. A size below base would wrap around, as both are unsigned.
    e.upstream = std::string(size - base, 'u');
    return e;
}

}  // namespace

TEST(CodexRelayEvent, EncodesAndDecodesBack) {
    const Event cases[] = {
        {.type = Kind::tuiClosed},
        {.type = Kind::hello, .v = 3, .pane = "pane-1", .epoch = 1760000000123, .gen = 2, .connected = true,
         .threadId = "019a-thread", .upstream = "/lane/a.sock", .requested = -1},
        {.type = Kind::threadBound, .gen = 1, .threadId = "t", .method = "thread/start"},
        {.type = Kind::observationLost, .gen = 9},
    };
    for (const auto& e : cases) {
        SCOPED_TRACE(CodexRelayProto::kindName(e.type));
        auto line = e.encodedLine();
        ASSERT_TRUE(line);
        EXPECT_EQ(line->back(), '\n');
        // The line goes in with its line feed still on, so decode has to accept what encodedLine
        // returns unchanged.
        EXPECT_EQ(Event::decode(*line), e);
    }
    // Unset fields are left out altogether, not written as null.
    EXPECT_EQ(Event{.type = Kind::tuiClosed}.encodedLine(), "{\"type\":\"tuiClosed\"}\n");
}

TEST(CodexRelayEvent, LineLengthEdges) {
    // The limit counts the line feed: 65,535 bytes of JSON and the feed make 65,536, which still
    // fits, and one more byte of JSON gives no line at all.
    auto fits = eventWithJsonSize(CodexRelayProto::maxLineBytes - 1).encodedLine();
    ASSERT_TRUE(fits);
    EXPECT_EQ(fits->size(), CodexRelayProto::maxLineBytes);
    EXPECT_FALSE(eventWithJsonSize(CodexRelayProto::maxLineBytes).encodedLine());
    // A lone 0xFF is not valid UTF-8. Swapping it for a replacement character would still give a
    // line, but the decoded event would differ from this one.
    const Event bytes{.type = Kind::threadBound, .pane = "p", .threadId = "\xFF"};
    EXPECT_EQ(Event::decode(bytes.encodedLine().value()), bytes) << "not UTF-8, exactly";

    // Decoding: 65,535 bytes of valid JSON decode, 65,536 do not.
    std::string json = "{\"type\":\"hello\"}";
    // JSON allows spaces after the value, so the padding changes only the length: 16 bytes of JSON
    // and 65,519 spaces make 65,535.
    std::string padded = json + std::string(CodexRelayProto::maxLineBytes - 1 - json.size(), ' ');
    EXPECT_TRUE(Event::decode(padded));
    EXPECT_FALSE(Event::decode(padded + " "));
}

TEST(CodexRelayEvent, DecodeRefusals) {
    struct Case {
        std::string_view name;
        std::string_view line;
        bool decodes;
    };
    // A known field of the wrong type refuses the whole line instead of being dropped, while
    // unknown keys and nulls are passed over. Numbers go by value: 2.0 is a whole number and
    // decodes, 2.5 does not.
    const Case cases[] = {
        {"kind in other letter case", R"({"type":"tuiopened"})", false},
        {"unknown kind", R"({"type":"bye"})", false},
        {"no type", R"({"gen":1})", false},
        {"type not a string", R"({"type":1})", false},
        {"gen as a string", R"({"type":"tuiClosed","gen":"1"})", false},
        {"connected as a number", R"({"type":"hello","connected":1})", false},
        {"threadId as a number", R"({"type":"threadBound","threadId":5})", false},
        {"not an object", R"(["hello"])", false},
        {"not JSON", "hello", false},
        {"extra key ignored", R"({"type":"tuiClosed","gen":1,"extra":{"a":1}})", true},
        {"null counts as absent", R"({"type":"tuiClosed","gen":null})", true},
        {"trailing line feed and spaces", "{\"type\":\"tuiClosed\"}  \n", true},
        {"integral float gen", R"({"type":"tuiClosed","gen":2.0})", true},
        {"fractional gen", R"({"type":"tuiClosed","gen":2.5})", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Event::decode(c.line).has_value(), c.decodes);
    }
    // The table looks only at whether a line decodes; this compares the fields too, so an ignored
    // key must leave no trace in the event.
    auto ignored = Event::decode(R"({"type":"tuiClosed","gen":1,"extra":true})");
    EXPECT_EQ(ignored, (Event{.type = Kind::tuiClosed, .gen = 1}));
}

TEST(CodexRelayMeta, RoundTripAndRequiredFields) {
    CodexRelayProto::Meta meta{.pid = 42, .startSec = 1700000000, .startUsec = 250000, .pane = "p1"};
    auto text = meta.encoded();
    ASSERT_TRUE(text);
    EXPECT_EQ(CodexRelayProto::Meta::decode(*text), meta);
    // Keys may come in another order. The protocolVersion of 3 belongs to the format, and the same
    // object without it is refused below.
    EXPECT_EQ(CodexRelayProto::Meta::decode(R"({"pane":"p1","pid":42,"protocolVersion":3,"startUsec":250000,"startSec":1700000000})"),
              meta);
    EXPECT_FALSE(CodexRelayProto::Meta::decode(R"({"pid":42,"startSec":1,"startUsec":0,"pane":"p"})"));
    // 4294967296 is 2^32, which would become 0 if cut to 32 bits, so an oversized pid has to be
    // refused and not narrowed.
    EXPECT_FALSE(CodexRelayProto::Meta::decode(R"({"pid":4294967296,"startSec":1,"startUsec":0,"pane":"p","protocolVersion":3})"));
}

TEST(CodexRelayLane, FileNames) {
    EXPECT_EQ(CodexRelayProto::tuiSocketName("abc"), "p-abc.sock");
    EXPECT_EQ(CodexRelayProto::observerSocketName("abc"), "o-abc.sock");
    EXPECT_EQ(CodexRelayProto::metaName("abc"), "relay-abc.json");
    EXPECT_EQ(CodexRelayProto::upstreamFileName("abc"), "relay-abc.upstream");
    EXPECT_EQ(CodexRelayProto::homeFileName("abc"), "relay-abc.home");
    EXPECT_EQ(CodexRelayProto::defaultUpstream("/x/lane"), "/x/lane/a.sock");
}

// Pane ids go straight into file names in the lane folder.
TEST(CodexRelayLane, UnsafePaneIdsGiveNoNames) {
    struct Case {
        std::string_view name;
        std::string pane;
        bool safe;
    };
    // The limit is on bytes, 64 at most. A single dot is fine but two in a row are refused
    // wherever they stand. The NUL case passes its length of 3, since otherwise the string would
    // end at "a" and be a valid id.
    const Case cases[] = {
        {"plain", "pane-7", true},
        {"64 bytes", std::string(64, 'a'), true},
        {"65 bytes", std::string(65, 'a'), false},
        {"slash", "a/b", false},
        {"parent", "..", false},
        {"dots inside", "a..b", false},
        {"one dot", "a.b", true},
        {"NUL", std::string("a\0b", 3), false},
        {"empty", "", false},
        {"non-ASCII", "é٣", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CodexRelayProto::isSafePaneId(c.pane), c.safe);
        // The name builders have to agree with isSafePaneId: a refused id gives no name, so a
        // caller can't end up with a path built from it.
        EXPECT_EQ(CodexRelayProto::tuiSocketName(c.pane).has_value(), c.safe);
        EXPECT_EQ(CodexRelayProto::metaName(c.pane).has_value(), c.safe);
        EXPECT_EQ(CodexRelayProto::upstreamFileName(c.pane).has_value(), c.safe);
    }
}

TEST(CodexRelayLane, ReadUpstream) {
    tarnwick::test::TempFolder lane;
    struct Case {
        std::string_view name;
        // No content means that no file is written, which differs from an empty file.
        std::optional<std::string> content;
        std::optional<std::string> expected;
    };
    // Whitespace around the path is trimmed, and what is left has to start with a slash. A file of
    // 4,095 bytes is read whole; at 4,096 it is refused, not cut to a shorter path.
    const Case cases[] = {
        {"path between spaces and a newline", "  /run/codex/a.sock \n", "/run/codex/a.sock"},
        {"relative path", "run/a.sock\n", std::nullopt},
        {"empty", "", std::nullopt},
        {"4095 bytes", "/" + std::string(4094, 'a'), "/" + std::string(4094, 'a')},
        {"4096 bytes starting with a slash", "/" + std::string(4095, 'a'), std::nullopt},
        {"not UTF-8", "/a\xFF", std::nullopt},
        {"missing", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the previous case's file, so that "missing" really finds none. Removing a file
        // that isn't there is no error, which the first case needs.
        std::filesystem::remove(lane.path() + "/relay-p.upstream");
        if (c.content) lane.write("relay-p.upstream", *c.content);
        EXPECT_EQ(CodexRelayProto::readUpstream(lane.path(), "p"), c.expected);
    }
    lane.write("relay-p.upstream", "/x.sock");
    EXPECT_FALSE(CodexRelayProto::readUpstream(lane.path(), "../p")) << "unsafe pane id";
}

TEST(CodexRelayProcess, StartFromStat) {
    struct Case {
        std::string_view name;
        std::int32_t pid;
        std::string stat;
        // Start time as seconds and microseconds.
        std::optional<std::pair<std::int64_t, std::int64_t>> expected;
    };
    // Fields 3 to 21, then 22 = start ticks.
    const std::string middle = "S 1 1 1 0 -1 4194560 100 0 0 0 1 2 0 0 20 0 1 0 ";
    // With 100 ticks a second, 12345 ticks are 123.45 s; added to the base of 1000 s they give
    // 1123 s and 450000 µs. A process name may itself hold spaces and parentheses, so fields can
    // be counted only from the last closing one.
    const Case cases[] = {
        {"plain", 77, "77 (sh) " + middle + "12345 1000 50", std::pair{1000 + 123, 450000}},
        {"name with spaces and parentheses", 77, "77 (a) b (c) " + middle + "100 9", std::pair{1001, 0}},
        {"another pid's record", 78, "77 (sh) " + middle + "100 9", std::nullopt},
        {"cut short", 77, "77 (sh) S 1 1", std::nullopt},
        {"no parenthesis", 77, "77 sh " + middle + "100", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CodexRelayProto::startFromStat(c.pid, c.stat, 1000, 100), c.expected);
    }
}

TEST(CodexRelayProcess, RelayAlive) {
    auto own = CodexRelayProto::processStart(static_cast<std::int32_t>(::getpid()));
    ASSERT_TRUE(own);
    CodexRelayProto::Meta meta{.pid = static_cast<std::int32_t>(::getpid()), .startSec = own->first,
                               .startUsec = own->second, .pane = "p"};
    EXPECT_TRUE(CodexRelayProto::relayAlive(meta));
    EXPECT_EQ(CodexRelayProto::processStart(meta.pid), own) << "fixed for the life of the process";

    // The pid is alive but the start time is one microsecond off. That must count as another
    // process, since the system hands out pids again.
    auto changed = meta;
    changed.startUsec += 1;
    EXPECT_FALSE(CodexRelayProto::relayAlive(changed));

    // A child that has exited and been reaped no longer exists.
    pid_t child = ::fork();
    // _exit skips the exit handlers and buffered output that the child copied from the test
    // process.
    if (child == 0) ::_exit(0);
    ASSERT_GT(child, 0);
    int status = 0;
    // Until it is waited for, an exited child stays in the process table as a zombie and its pid
    // still exists.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    auto dead = meta;
    dead.pid = static_cast<std::int32_t>(child);
    EXPECT_FALSE(CodexRelayProto::relayAlive(dead));
    EXPECT_FALSE(CodexRelayProto::processStart(0));
    EXPECT_FALSE(CodexRelayProto::processStart(-1));
}
