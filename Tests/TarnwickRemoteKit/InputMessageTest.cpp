// Viewer input: keys matched exactly, "modifiers" always present, text with
// control characters refused whole by the host.
#include <gtest/gtest.h>

#include "TarnwickRemoteKit/ControlMessage.h"
#include "TarnwickRemoteKit/InputMessage.h"

using namespace tarnwick::remotekit;

TEST(InputMessageTest, ReadsOrFails) {
    struct Case {
        const char* json;
        std::optional<InputMessage> expected;
    };
    using M = InputMessage;
    const Case cases[] = {
        {R"({"kind":"key","key":"pageUp","modifiers":0})", M{M::Key{.key = RemoteSpecialKey::pageUp}}},
        {R"({"kind":"key","key":"pageUp"})", std::nullopt},
        {R"({"kind":"key","key":"PageUp","modifiers":0})", std::nullopt},
        {R"({"kind":"key","key":"f13","modifiers":0})", std::nullopt},
        {R"({"kind":"key","key":"delete","modifiers":4})",
         M{M::Key{.key = RemoteSpecialKey::del, .modifiers = RemoteModifiers::shift}}},
        {R"({"kind":"chord","character":"c","modifiers":1})",
         M{M::Chord{.character = "c", .modifiers = RemoteModifiers::control}}},
        // Bits past the four named ones are carried.
        {R"({"kind":"chord","character":"c","modifiers":48})", M{M::Chord{.character = "c", .modifiers = {48}}}},
        {R"({"kind":"scroll","lines":-3})", M{M::Scroll{.lines = -3}}},
        {R"({"kind":"scroll","lines":"3"})", std::nullopt},
        {R"({"kind":"text","text":""})", M{M::Text{.text = ""}}},
        {R"({"kind":"paste","text":"x"})", std::nullopt},
        {R"({"text":"x"})", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        auto m = InputMessage::decode(c.json);
        ASSERT_EQ(m.hasValue(), c.expected.has_value());
        if (m) {
            EXPECT_EQ(*m, *c.expected);
        }
    }
    // A paste is the viewer family's.
    EXPECT_TRUE(ViewerMessage::decode(R"({"kind":"paste","text":"x"})"));
}

TEST(InputMessageTest, WritesModifiersEvenWhenNone) {
    InputMessage key{InputMessage::Key{.key = RemoteSpecialKey::f12}};
    EXPECT_EQ(*key.encode(), R"({"kind":"key","key":"f12","modifiers":0})");
    for (const InputMessage& m :
         {key, InputMessage{InputMessage::Text{.text = "héllo 👋"}}, InputMessage{InputMessage::Scroll{.lines = 9}}})
        EXPECT_EQ(*InputMessage::decode(*m.encode()), m);
}

TEST(InputMessageTest, ModifierSetActsOnTheRawBits) {
    RemoteModifiers all{15};
    EXPECT_TRUE(all.contains(RemoteModifiers::control | RemoteModifiers::command));
    RemoteModifiers m = RemoteModifiers::control;
    m.insert(RemoteModifiers::shift);
    EXPECT_EQ(m.rawValue, 5);
    m.remove(RemoteModifiers::control);
    EXPECT_EQ(m, RemoteModifiers::shift);
    EXPECT_TRUE(m.isDisjoint(RemoteModifiers::option));
    EXPECT_TRUE(RemoteModifiers{}.isEmpty());
}

TEST(InputMessageTest, TextWithAnyControlCharacterIsRefused) {
    struct Case {
        const char* text;
        bool typeable;
    };
    const Case cases[] = {
        {"ls -la", true}, {"", true},      {"héllo 日本 👋", true}, {"\xC2\x85", true},  // NEL (U+0085) passes
        {"a\nb", false},  {"a\rb", false}, {"a\tb", false},        {"\x1b[A", false},  {"x\x7f", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(isTypeableText(c.text), c.typeable);
    }
}
