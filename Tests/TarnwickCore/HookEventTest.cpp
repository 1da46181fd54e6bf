/*
 * Feeds lines of JSON text to HookEvent::decode and compares the result with a plain yes or no, a
 * whole expected struct or single values inside data. lineWith starts from a line that decodes and
 * changes one key, so a refusal can be put down to that key. Encoding is tested by decoding its
 * output again. peekNames is tested apart, on text cut off before the JSON is complete. The tests
 * share no state and need no particular order.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Tarnwick/Core/AgentHooks/HookEvent.h"

namespace tarnwick {
namespace {

using nlohmann::json;

// A valid line with one key replaced (or removed, with a null json).
std::string lineWith(const char* key, const std::optional<json>& value) {
    // These five keys are the smallest line that decodes; the other keys in this table are
    // optional.
    json j = {{"v", 1},         {"event", "Stop"}, {"agent", "claude"}, {"sessionId", "s"},
              {"ts", 1700000000.5}};
    // The two kinds of nothing differ here: std::nullopt erases the key, while nullptr becomes a
    // JSON null that is written out. So "no ts" sends no such key, and "ts null" sends "ts":null.
    if (value)
        j[key] = *value;
    else
        j.erase(key);
    return j.dump();
}

// Integer keys go by value and not by spelling: 4242.0 is dumped with its fraction, read back as a
// double and still taken, while 4242.5 is refused. 1e19 has no fraction but lies above the 64-bit
// signed limit of about 9.2e18, so it is refused too. A null counts as absent for tty and data,
// which are optional, but is refused for sessionId and ts.
TEST(HookEvent, RequiredAndOptionalKeys) {
    struct Case {
        const char* name;
        std::string line;
        bool decodes;
    } cases[] = {
        {"minimal", lineWith("v", 1), true},
        {"version 2 is not refused", lineWith("v", 2), true},
        {"version 0 is not refused", lineWith("v", 0), true},
        {"version not an integer", lineWith("v", 1.5), false},
        {"version written as 1.0", lineWith("v", 1.0), true},
        {"pid written as 4242.0", lineWith("pid", 4242.0), true},
        {"ppid written as 1.0", lineWith("ppid", 1.0), true},
        {"pid with a fraction", lineWith("pid", 4242.5), false},
        {"pid past 64 bits as a double", lineWith("pid", 1e19), false},
        {"version too large for 64 bits", lineWith("v", json(18446744073709551615ull)), false},
        {"no ts", lineWith("ts", std::nullopt), false},
        {"ts as a string", lineWith("ts", "1700000000"), false},
        {"ts null", lineWith("ts", nullptr), false},
        {"no event", lineWith("event", std::nullopt), false},
        {"agent not a string", lineWith("agent", 3), false},
        {"sessionId null", lineWith("sessionId", nullptr), false},
        {"tty null is absent", lineWith("tty", nullptr), true},
        {"tty of the wrong kind", lineWith("tty", 5), false},
        {"ppid as a string", lineWith("ppid", "12"), false},
        {"data null is absent", lineWith("data", nullptr), true},
        {"data not an object", lineWith("data", "x"), false},
        {"unknown key of any kind", lineWith("extra", json::array({1, {{"a", nullptr}}})), true},
        {"not an object", "[1]", false},
        {"not JSON", "{\"v\":1,", false},
        {"empty", "", false},
        {"invalid UTF-8 in a string",
         R"({"v":1,"event":"Stop","agent":"claude","sessionId":"s)" "\xc3" R"(","ts":1})", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The line is printed on failure, because the case name alone does not show what dump made
        // of the value.
        EXPECT_EQ(HookEvent::decode(c.line).has_value(), c.decodes) << c.line;
    }
}

TEST(HookEvent, FieldsDecodeToTheirValues) {
    // Every key is present here, one of them as null, and ts is written without a fraction, so an
    // integer has to arrive as the double 1700000000.0.
    auto e = HookEvent::decode(
        R"({"v":1,"event":"PreToolUse","agent":"codex","sessionId":"s1","pid":null,"ppid":4242,)"
        R"("tty":"/dev/pts/3","cwd":"/w","paneToken":"tok","codexThreadId":"th","ts":1700000000})");
    ASSERT_TRUE(e);
    HookEvent expected{.v = 1,
                       .event = "PreToolUse",
                       .agent = "codex",
                       .sessionId = "s1",
                       .pid = std::nullopt,
                       .ppid = 4242,
                       .tty = "/dev/pts/3",
                       .cwd = "/w",
                       .paneToken = "tok",
                       .codexThreadId = "th",
                       .ts = 1700000000.0,
                       .data = std::nullopt};
    // Comparing whole structs also catches a value that lands in the wrong field, such as pid and
    // ppid swapped.
    EXPECT_EQ(*e, expected);
}

TEST(HookEvent, DataValuesKeepTheirKinds) {
    // One member for each kind of JSON value, with a null nested inside an object and an integer
    // too big for 64 signed bits.
    auto e = HookEvent::decode(lineWith(
        "data", json{{"b", true},
                     {"i", 1},
                     {"d", 1.5},
                     {"s", "x"},
                     {"a", json::array({1, "two"})},
                     {"o", {{"n", nullptr}}},
                     {"big", json(18446744073709551615ull)},
                     {"message", 5}}));
    ASSERT_TRUE(e);
    using V = HookCodableValue;
    // Integers stay std::int64_t and do not become doubles, so 1 and 1.5 end as different kinds.
    // The exception is 18446744073709551615, which is past the signed range and is kept as the
    // nearest double. V{} is the null value.
    HookCodableValue::Object expected = {
        {"b", V{true}},
        {"i", V{std::int64_t{1}}},
        {"d", V{1.5}},
        {"s", V{std::string("x")}},
        {"a", V{V::Array{V{std::int64_t{1}}, V{std::string("two")}}}},
        {"o", V{V::Object{{"n", V{}}}}},
        {"big", V{18446744073709551615.0}},
        {"message", V{std::int64_t{5}}},
    };
    EXPECT_EQ(e->data, expected);
    // Readers asking for a string message see none.
    EXPECT_EQ(e->dataString("message"), nullptr);
    EXPECT_EQ(*e->dataString("s"), "x");
    // A null member is still found: member gives a pointer to a value that is null, which readers
    // can tell from a missing key.
    EXPECT_EQ(e->dataMember("o")->member("n")->isNull(), true);
}

TEST(HookEvent, DeepDataIsCutToNullInsteadOfFailing) {
    // Built as text: copying or printing such a value would itself recurse.
    std::string deep = std::string(100000, '[') + std::string(100000, ']');
    // The two closing braces end data and then the event, so the text is valid JSON and its depth
    // is the only unusual thing about it.
    auto e = HookEvent::decode(R"({"v":1,"event":"Stop","agent":"claude","sessionId":"s","ts":1,"data":{"x":)" +
                               deep + "}}");
    ASSERT_TRUE(e);
    // Follow the nesting down to where it was cut.
    const HookCodableValue* v = e->dataMember("x");
    int depth = 0;
    // Stops at the first value that is not an array or has no elements. Without a cut that would
    // be the innermost empty array, which is not null, so the isNull check below is what shows
    // that the nesting was cut.
    while (v && v->array() && !v->array()->empty()) {
        v = &v->array()->front();
        ++depth;
    }
    ASSERT_NE(v, nullptr);
    EXPECT_TRUE(v->isNull());
    EXPECT_LT(depth, 100000);
}

TEST(HookEvent, EncodeWritesWhatDecodeReads) {
    // The values are picked for what can go wrong in writing: a newline in cwd, a quote inside
    // data, and pid, tty and paneToken left unset.
    HookEvent e{.v = 3,
                .event = "Stop",
                .agent = "gemini",
                .sessionId = "s",
                .ppid = 7,
                .cwd = "/a\nb",
                .ts = 12.25,
                .data = HookCodableValue::Object{{"k", HookCodableValue{std::string("v\"")}}}};
    std::string line = e.encode();
    // A line feed ends an event on the wire, so the one in cwd must leave as an escape and not as
    // a raw byte.
    EXPECT_EQ(line.find('\n'), std::string::npos);
    EXPECT_EQ(json::parse(line).contains("tty"), false);  // absent stays absent
    // 12.25 has an exact binary form, so comparing ts for equality after the trip through text is
    // sound.
    EXPECT_EQ(HookEvent::decode(line), e);
}

// Each partial text would fail to decode as a whole, yet the names that were complete before the
// cut are still found. A key counts only at the top level: "inner" sits inside data and is passed
// over for the later "Outer". Where the cut falls inside the key "agent", that name stays empty
// while event is still given.
TEST(HookEvent, NamesArePeekedFromACutLine) {
    struct Case {
        const char* name;
        std::string partial;
        std::optional<std::string> event, agent;
    } cases[] = {
        {"cut inside data", R"({"v":1,"event":"PreToolUse","agent":"claude","data":{"tool_input":"xxxx)",
         "PreToolUse", "claude"},
        {"cut before agent", R"({"v":1,"event":"Stop","ag)", "Stop", std::nullopt},
        {"nested event key is not the event", R"({"data":{"event":"inner"},"agent":"codex","event":"Outer")",
         "Outer", "codex"},
        {"not JSON", "garbage", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto names = HookEvent::peekNames(c.partial);
        EXPECT_EQ(names.event, c.event);
        EXPECT_EQ(names.agent, c.agent);
    }
}

}  // namespace
}  // namespace tarnwick
