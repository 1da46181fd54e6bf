/*
 * Checks the JSON lines exchanged with the companion's widgets, in both directions. Decoding is
 * all or nothing: one bad value at any tested depth refuses the whole line, while unknown keys are
 * passed over. An absent field and an empty or false one are different states, and decoding,
 * encoding and comparison all have to keep them apart. The helpers build a valid line and change
 * one part of it, so each case fails or passes because of that part.
 */
#include "Tarnwick/Core/Companion/WidgetProtocol.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tarnwick::companion {
namespace {

using nlohmann::json;

// A line of the companion's widget vocabulary with `patch` merged into the
// command; "drop" names a top-level key to take out.
std::string commandLine(const json& patch, const char* drop = nullptr) {
    // Holds the required keys with valid values, so a refused case is refused because of its patch
    // or its dropped key.
    json line = {{"v", 1}, {"type", "widget.command"}, {"app", "harborlight"}, {"actionId", "thumbs.start"}};
    // An empty `{}` argument arrives as a null value, not as an empty object, and update throws on
    // null.
    if (!patch.is_null()) line.update(patch);
    if (drop) line.erase(drop);
    return line.dump();
}

// The base is taken by value, so the shared samples stay unchanged between cases. Keys are
// replaced at the top level and not merged deeper, which is why nested changes are built from the
// inside out with nested calls.
json with(json base, const json& patch) {
    base.update(patch);
    return base;
}

// The table checks just whether a line decodes. What the fields then hold is the subject of the
// next test.
struct DecodeCase {
    const char* name;
    std::string line;
    bool decodes;
};

TEST(WidgetProtocol, DecodeAcceptsOrRefusesWholeLines) {
    // Has the two keys that sessions and panes both need, so the cases use it for either.
    const json card = {{"id", "P1"}, {"title", "zsh"}};
    // A complete presentation. Cases change its revision or remove its sourceEpoch, and the error
    // has to travel up through pane and session to refuse the line.
    const json presentation = {{"activity", "inactive"}, {"revision", 3}, {"sourceEpoch", "E"}, {"observedAt", 1.5}};
    // The cases mark out the number and null rules. Whole numbers are fine where fractions are
    // allowed (width 900, gauge 3), but fractions and values out of range fail in integer fields
    // (revision 2.5, procsTotal 1e300). Null counts as absent for an optional field such as name
    // or symbol, yet fails for a required title and inside a list of numbers. A boolean is not
    // taken for a number, nor 1 for a boolean.
    const DecodeCase cases[] = {
        {"envelope only", R"({"v":1,"type":"widget.hello","app":"a"})", true},
        {"v missing", commandLine({}, "v"), false},
        {"v as a string", commandLine({{"v", "1"}}), false},
        {"v of 7 still reads", commandLine({{"v", 7}}), true},
        {"app missing", commandLine({}, "app"), false},
        {"name null is absent", commandLine({{"name", nullptr}}), true},
        {"unknown keys at every level",
         commandLine({{"zz", {1, 2}}, {"sessions", {{{"id", "P"}, {"title", "t"}, {"zz", true}}}}}), true},
        {"unread true", commandLine({{"sessions", {with(card, json{{"panes", {with(card, json{{"unread", true}})}}})}}}), true},
        {"unread 1 fails the line", commandLine({{"sessions", {with(card, json{{"panes", {with(card, json{{"unread", 1}})}}})}}}),
         false},
        {"revision 2.5 fails",
         commandLine({{"sessions",
                       {with(card, json{{"panes", {with(card, json{{"agentPresentation", with(presentation, json{{"revision", 2.5}})}})}}})}}}),
         false},
        {"presentation without sourceEpoch",
         commandLine({{"sessions", {with(card, json{{"panes", {with(card, json{{"agentPresentation", [&] {
                                                                          json p = presentation;
                                                                          p.erase("sourceEpoch");
                                                                          return p;
                                                                      }()}})}}})}}}),
         false},
        {"width 900 as an integer", commandLine({{"tab", {{"title", "t"}, {"width", 900}, {"height", 560.5}}}}), true},
        {"tab without height", commandLine({{"tab", {{"title", "t"}, {"width", 900}}}}), false},
        {"a card without title fails the whole line",
         commandLine({{"sessions", {card, {{"id", "P2"}}}}}), false},
        {"bg as a string", commandLine({{"sessions", {with(card, json{{"bg", "0"}})}}}), false},
        {"rect holding a null", commandLine({{"rect", {1, nullptr, 3, 4}}}), false},
        {"rect of three numbers still reads", commandLine({{"rect", {1, 2, 3}}}), true},
        {"ear without priority", commandLine({{"ear", {{"text", "x"}}}}), false},
        {"ear with text and priority", commandLine({{"ear", {{"text", ""}, {"priority", 0}}}}), true},
        {"action with a null symbol", commandLine({{"actions", {{{"id", "a"}, {"title", "t"}, {"symbol", nullptr}}}}}),
         true},
        {"action with a null title", commandLine({{"actions", {{{"id", "a"}, {"title", nullptr}}}}}), false},
        {"empty data and status", commandLine({{"data", json::object()}, {"status", json::object()}}), true},
        {"empty decl", commandLine({{"widgets", {json::object()}}}), false},
        {"zones empty and mixed", commandLine({{"snapLayouts", {{{"id", "s"}, {"name", "n"}, {"columns", 2},
                                                                  {"rows", 1}, {"zones", {json::array(), {0, 1}}}}}}}),
         true},
        {"zone holding 0.5", commandLine({{"snapLayouts", {{{"id", "s"}, {"name", "n"}, {"columns", 2}, {"rows", 1},
                                                             {"zones", {{0.5}}}}}}}),
         false},
        {"facts value a number", commandLine({{"data", {{"facts", {{"k", 1}}}}}}), false},
        {"seriesCap 2.5", commandLine({{"data", {{"seriesCap", 2.5}}}}), false},
        {"tint as digits", commandLine({{"items", {{{"id", "i"}, {"tint", "12"}}}}}), false},
        {"gauge as an integer", commandLine({{"data", {{"gauge", 3}}}}), true},
        {"integer out of range", commandLine({{"data", {{"procsTotal", 1e300}}}}), false},
        {"boolean where a number goes", commandLine({{"data", {{"gauge", true}}}}), false},
        {"not an object", "[1,2]", false},
        {"not JSON", "{\"v\":1,", false},
        {"invalid UTF-8", std::string("{\"v\":1,\"type\":\"\xff\",\"app\":\"a\"}"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The raw line is printed on a mismatch, because the nested initializers make it hard to
        // see what JSON a case really produced.
        EXPECT_EQ(decodeWidgetMessage(c.line).has_value(), c.decodes) << c.line;
    }
}

TEST(WidgetProtocol, DecodedFieldsKeepPresenceAndValues) {
    const auto message =
        decodeWidgetMessage(commandLine({{"name", nullptr},
                                         {"tab", {{"title", "t"}, {"width", 900}, {"height", 560}}},
                                         {"sessions", json::array()},
                                         {"items", {{{"id", "same"}, {"title", "a"}}, {{"id", "same"}}}},
                                         {"data", {{"series", json::array()}, {"facts", {{"k", "v"}}}}}}));
    ASSERT_TRUE(message);
    EXPECT_FALSE(message->name);
    EXPECT_EQ(message->tab->width, 900.0);
    // An empty list in the JSON must arrive as a present, empty list, unlike the null name above,
    // which arrives as absent.
    ASSERT_TRUE(message->sessions);
    EXPECT_TRUE(message->sessions->empty());
    ASSERT_EQ(message->items->size(), 2u);
    // Items with the same id are both kept, in their order. The second has no title, so comparing
    // the whole item also shows that nothing leaked into it from the first.
    EXPECT_EQ((*message->items)[1], (WidgetItem{.id = "same"}));
    EXPECT_EQ(message->data->series, std::vector<double>{});
    EXPECT_NE(*message->data, WidgetData{}) << "an empty series is present";
    EXPECT_EQ(message->data->facts->at("k"), "v");
}

// Fills fields at every level from session down to presentation. The title has quotes and a line
// break to exercise escaping, unread is false and not absent, and the .25 in observedAt is exact
// in binary, so the value can be compared for equality after a round trip.
WidgetSession sampleCard() {
    WidgetPane pane{.id = "P1",
                    .title = "build \"x\"\nline",
                    .tty = "/dev/pts/3",
                    .agentPresentation = WidgetAgentPresentation{.agent = "codex",
                                                                 .activity = "thinking",
                                                                 .reason = "hook.question",
                                                                 .revision = 4,
                                                                 .sourceEpoch = "7F1C9A52-0000-4000-8000-00000000ABCD",
                                                                 .observedAt = 1.7e9 + 0.25,
                                                                 .pid = 812},
                    .unread = false,
                    .agentSessionId = "thread-1"};
    return WidgetSession{.id = "P1",
                         .title = pane.title,
                         .state = "thinking",
                         .panes = std::vector{pane},
                         .windowId = "W1",
                         .bg = 0x1E1E2E};
}

TEST(WidgetProtocol, WrittenLinesReadBackEqualAndStayOneLine) {
    WidgetMessage message{.type = "widget.state", .app = "dev.tarnwick.app", .name = "tarnwick"};
    message.tab = WidgetTab{.title = "tarnwick", .symbol = "terminal", .icon = "iVBO", .width = 900, .height = 560};
    message.sessions = std::vector{sampleCard()};
    const auto text = encodeWidgetMessage(message);
    ASSERT_TRUE(text);
    // The title holds a real line break, so this passes just when it is written as an escape. A
    // raw one would cut the message in two for a reader that goes line by line.
    EXPECT_EQ(text->find('\n'), std::string::npos);
    // None of the sample's texts contains this word, so a hit could come just from an absent field
    // written as null.
    EXPECT_EQ(text->find("null"), std::string::npos);
    EXPECT_EQ(text->find("\"frame\""), std::string::npos) << "absent fields are left out";
    const auto back = decodeWidgetMessage(*text);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->tab, message.tab);
    EXPECT_EQ(back->sessions, message.sessions);

    // An empty list is written as `[]`, while after the reset the key is left out altogether. A
    // reader can therefore tell "no sessions" from "nothing said about sessions".
    WidgetMessage empty{.type = "widget.state", .app = "a", .sessions = std::vector<WidgetSession>{}};
    EXPECT_NE(encodeWidgetMessage(empty)->find("\"sessions\":[]"), std::string::npos);
    empty.sessions.reset();
    EXPECT_EQ(encodeWidgetMessage(empty)->find("sessions"), std::string::npos);
}

// JSON has no infinity or NaN, and nlohmann::json writes them as null, which the decoder refuses
// in a rect, for instance. The encoder therefore returns nothing for the whole message, wherever
// the number sits: deep in a pane, in the tab or in a list.
TEST(WidgetProtocol, NonFiniteNumbersWriteNothing) {
    const double bad[] = {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                          std::nan("")};
    for (double value : bad) {
        SCOPED_TRACE(value);
        WidgetMessage observed{.type = "widget.state", .app = "a", .sessions = std::vector{sampleCard()}};
        (*(*observed.sessions)[0].panes)[0].agentPresentation->observedAt = value;
        EXPECT_FALSE(encodeWidgetMessage(observed));
        WidgetMessage wide{.type = "widget.state", .app = "a"};
        // The height is finite, so the width alone must stop the message.
        wide.tab = WidgetTab{.title = "t", .width = value, .height = 1};
        EXPECT_FALSE(encodeWidgetMessage(wide));
        WidgetMessage rect{.type = "widget.command", .app = "a", .rect = std::vector<double>{0, value, 1, 1}};
        EXPECT_FALSE(encodeWidgetMessage(rect));
    }
}

// Comparison keeps absent and false apart, and compares doubles by the usual floating-point rules:
// 0.0 equals -0.0, and NaN differs even from itself. A presentation holding NaN would thus look
// changed at each comparison, also against its own copy.
TEST(WidgetProtocol, Equality) {
    WidgetPane absent{.id = "P", .title = "t"};
    WidgetPane unreadFalse = absent;
    unreadFalse.unread = false;
    EXPECT_NE(absent, unreadFalse);
    WidgetAgentPresentation zero{.activity = "inactive", .observedAt = 0.0};
    WidgetAgentPresentation negativeZero{.activity = "inactive", .observedAt = -0.0};
    EXPECT_EQ(zero, negativeZero);
    WidgetAgentPresentation notANumber{.activity = "inactive", .observedAt = std::nan("")};
    EXPECT_NE(notANumber, notANumber);
}

}  // namespace
}  // namespace tarnwick::companion
