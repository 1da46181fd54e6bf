// The two directions of the hook line: what the sending side writes is what
// the receiving side reads, and the receiving side's own encoding reads back
// the same.
#include <gtest/gtest.h>

#include "TarnwickBase/JsonBytes.h"
#include "TarnwickHookProto/HookEvent.h"

namespace tarnwick {
namespace {

// Each row pairs a line as the sender builds it with the event the receiver must read. At the top
// level a null and a missing key read alike: codexThreadId is null in the first row and absent in
// the second, and neither event sets it. Inside data a null counts, so none stays as a key with an
// empty value.
TEST(HookLine, SentLinesDecodeToTheirFieldsAndBack) {
    struct Case {
        const char* name;
        HookLine line;
        HookEvent expected;
    } cases[] = {
        {"all keys, nulls for the unknown",
         {{"v", 1},
          {"event", "PreToolUse"},
          {"agent", "claude"},
          {"sessionId", "S"},
          {"ppid", 4321},
          {"tty", "/dev/pts/7"},
          {"cwd", "/work"},
          {"paneToken", nullptr},
          {"codexThreadId", nullptr},
          {"ts", 1700000000.25},
          {"data", {{"tool_name", "Bash"}, {"n", 3}, {"ok", true}, {"none", nullptr}}}},
         HookEvent{.event = "PreToolUse",
                   .agent = "claude",
                   .sessionId = "S",
                   .ppid = 4321,
                   .tty = "/dev/pts/7",
                   .cwd = "/work",
                   .ts = 1700000000.25,
                   .data = HookCodableValue::Object{{"tool_name", {std::string("Bash")}},
                                                    {"n", {std::int64_t{3}}},
                                                    {"ok", {true}},
                                                    {"none", {}}}}},
        {"launch shim without data keys",
         {{"v", 1},
          {"event", "ShimStart"},
          {"agent", "shell"},
          {"sessionId", "shim-9-1700000000"},
          {"ppid", 9},
          {"tty", nullptr},
          {"cwd", "/"},
          {"paneToken", "tok"},
          {"ts", 1700000000.5},
          {"data", {{"command", "sh -c 'a\nb'"}}}},
         HookEvent{.event = "ShimStart",
                   .agent = "shell",
                   .sessionId = "shim-9-1700000000",
                   .ppid = 9,
                   .cwd = "/",
                   .paneToken = "tok",
                   .ts = 1700000000.5,
                   .data = HookCodableValue::Object{{"command", {std::string("sh -c 'a\nb'")}}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string sent = encodeHookLine(c.line);
        // The command in the second row holds a line feed of its own, which must have been escaped
        // for this to hold.
        ASSERT_EQ(sent.find('\n'), sent.size() - 1);  // one line, LF last
        // The view points into sent, which lives until the end of the loop body.
        auto received = HookEvent::decode(std::string_view(sent).substr(0, sent.size() - 1));
        ASSERT_TRUE(received);
        EXPECT_EQ(*received, c.expected);
        // And back: the receiver's encoding reads as the same event.
        EXPECT_EQ(HookEvent::decode(received->encode()), c.expected);
    }
}

TEST(HookLine, TextThatIsNotUtf8IsRepairedAndAFolderKeptExactly) {
    // ppid, tty and data are left out, and decode must accept the line without them.
    HookLine line = {{"v", 1}, {"event", "Stop\xff"}, {"agent", "claude"}, {"sessionId", "S"}, {"ts", 1}};
    // putText carries a path so that its exact bytes can be restored, here the \xff. The event
    // above was set directly and comes back with U+FFFD in that place.
    base::putText(line, "cwd", "/w/bad\xff");
    const std::string sent = encodeHookLine(line);
    auto received = HookEvent::decode(std::string_view(sent).substr(0, sent.size() - 1));
    ASSERT_TRUE(received);
    EXPECT_EQ(received->event, "Stop\uFFFD");
    EXPECT_EQ(received->cwd, "/w/bad\xff");
    // The application's own encoding keeps the folder too.
    EXPECT_EQ(HookEvent::decode(received->encode())->cwd, "/w/bad\xff");
}

}  // namespace
}  // namespace tarnwick
