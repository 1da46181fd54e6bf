/*
 * Checks the hook command's steps one by one and then joined: choosing a mode from the arguments,
 * turning standard input or a Codex notification into a JSON payload, building a line from
 * arguments, payload and context, and encoding that line as text. Table rows run under
 * SCOPED_TRACE, so a failure names its row. Tests of the encoded text often strip the final line
 * feed and hand the rest to HookEvent::decode, which holds the sender to what the receiver reads.
 * Process facts come from a fixed Context, so expected lines do not depend on the terminal or
 * clock of the test run.
 */
#include <gtest/gtest.h>

#include "TarnwickHookProto/HookEvent.h"
#include "TarnwickHook/HookTool.h"

namespace tarnwick::hook {
namespace {

using nlohmann::json;

// The quarter second has an exact binary form, so ts can be compared for equality. paneToken is
// left unset, which a hook line shows as null.
Context sampleContext() {
    return Context{.ppid = 4321, .cwd = "/work", .tty = "/dev/pts/7", .now = 1700000000.25};
}

// The words count only at index 1, right after the program name: in {"hook", "x", "run", "claude"}
// run sits at index 2 and the mode stays hook. run also needs a command behind it, while
// --codex-notify selects its mode even without a value.
TEST(HookTool, ModeIsChosenByTheFirstArgument) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        Mode expected;
    } cases[] = {
        {"run with a command", {"hook", "run", "claude"}, Mode::launchShim},
        {"run alone is an event name", {"hook", "run"}, Mode::hook},
        {"run later on the line", {"hook", "x", "run", "claude"}, Mode::hook},
        {"codex notify", {"hook", "--codex-notify", "{}"}, Mode::codexNotify},
        {"codex notify alone", {"hook", "--codex-notify"}, Mode::codexNotify},
        {"no arguments", {"hook"}, Mode::hook},
        {"agent flag", {"hook", "--agent", "codex"}, Mode::hook},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(selectMode(c.args), c.expected);
    }
}

// The whole text has to equal "1". A trailing space is not trimmed and other words for yes do not
// count.
TEST(HookTool, OnlyExactlyOneDisables) {
    EXPECT_TRUE(disabledBy("1"));
    for (const char* v : {"", "0", "true", "1 ", "yes"}) {
        SCOPED_TRACE(v);
        EXPECT_FALSE(disabledBy(v));
    }
    // getenv returns null for an unset variable, so null must be accepted and mean the same as an
    // empty value.
    EXPECT_FALSE(disabledBy(nullptr));
}

// Valid JSON is not enough: the top level must be an object, so arrays, numbers and strings are
// refused. Whitespace around the object is fine, but other text after it, as in {"a":1} x, refuses
// the whole input instead of using the part that parsed.
TEST(HookTool, StandardInputMustHoldAnObject) {
    struct Case {
        const char* text;
        bool accepted;
    } cases[] = {
        {"", false},      {"  \n", false},         {"[1,2]", false},       {"42", false},
        {"\"s\"", false}, {"{\"a\":1", false},     {"{\"a\":1} x", false}, {"{}", true},
        {" {\"hook_event_name\":\"Stop\"}\n", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(payloadFromStdin(c.text).has_value(), c.accepted);
    }
}

// session_id comes from thread-id, then turn-id, then the fixed text codex, and a value that is
// not a string counts as missing: thread-id 5 with turn-id "9" gives "9". Input messages are
// joined with one space, and a single entry that is not a string drops the whole prompt. Fields
// without a value are left out of the payload, not set to null.
TEST(HookTool, CodexNotificationBecomesAStopPayload) {
    struct Case {
        const char* name;
        const char* notification;
        std::optional<json> expected;
    } cases[] = {
        {"thread id wins over turn id",
         R"({"type":"agent-turn-complete","thread-id":"T","turn-id":"9","input-messages":["a","b"],"last-assistant-message":"M","cwd":"/d"})",
         json{{"hook_event_name", "Stop"},
              {"session_id", "T"},
              {"turn_id", "9"},
              {"prompt", "a b"},
              {"message", "M"},
              {"cwd", "/d"}}},
        {"turn id when the thread id is not a string", R"({"type":"agent-turn-complete","thread-id":5,"turn-id":"9"})",
         json{{"hook_event_name", "Stop"}, {"session_id", "9"}, {"turn_id", "9"}}},
        {"codex when neither is given", R"({"type":"agent-turn-complete"})",
         json{{"hook_event_name", "Stop"}, {"session_id", "codex"}}},
        {"empty input messages give no prompt", R"({"type":"agent-turn-complete","input-messages":[]})",
         json{{"hook_event_name", "Stop"}, {"session_id", "codex"}}},
        {"input messages that are not all strings give no prompt",
         R"({"type":"agent-turn-complete","input-messages":["a",1]})",
         json{{"hook_event_name", "Stop"}, {"session_id", "codex"}}},
        {"other type", R"({"type":"approval-requested","thread-id":"T"})", std::nullopt},
        {"type not a string", R"({"type":1})", std::nullopt},
        {"no type", R"({"thread-id":"T"})", std::nullopt},
        {"not JSON: the flag itself", "--codex-notify", std::nullopt},
        {"array", R"([{"type":"agent-turn-complete"}])", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Whole objects are compared, so a surplus key fails a row just as a missing one does.
        EXPECT_EQ(payloadFromNotification(c.notification), c.expected);
    }
}

// --agent followed by a value names the agent, switches the positionals off and takes the event
// from the payload, where exactly gemini maps BeforeTool to PreToolUse. Without a value it is an
// ordinary word: {"h", "x", "y", "--agent"} gives event x and agent y. With codexNotify set, the
// flag and its JSON at indexes 1 and 2 must not be read as event and agent.
TEST(HookTool, EventAndAgentFollowFlagAndPositionalRules) {
    json payload = {{"hook_event_name", "BeforeTool"}, {"session_id", "S"}};
    struct Case {
        const char* name;
        std::vector<std::string> args;
        bool codexNotify;
        const char* event;
        const char* agent;
    } cases[] = {
        {"no arguments", {"h"}, false, "BeforeTool", "claude"},
        {"positional event only", {"h", "Stop"}, false, "Stop", "claude"},
        {"positional event and agent", {"h", "Stop", "codex"}, false, "Stop", "codex"},
        {"agent flag maps gemini names", {"h", "--agent", "gemini"}, false, "PreToolUse", "gemini"},
        {"flag switches positionals off", {"h", "Stop", "x", "--agent", "gemini"}, false, "PreToolUse", "gemini"},
        {"only exactly gemini maps", {"h", "--agent", "Gemini"}, false, "BeforeTool", "Gemini"},
        {"flag without value is an event name", {"h", "--agent"}, false, "--agent", "claude"},
        {"first flag decides", {"h", "x", "y", "--agent"}, false, "x", "y"},
        {"codex notify is always codex", {"h", "--codex-notify", "{}"}, true, "BeforeTool", "codex"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Line line = hookLine(c.args, c.codexNotify, payload, sampleContext());
        EXPECT_EQ(line["event"], c.event);
        EXPECT_EQ(line["agent"], c.agent);
    }
}

TEST(HookTool, LineCarriesEveryFieldWithNullsForMissingValues) {
    // The payload mixes three kinds of key: hook_event_name and session_id move to the top level,
    // extra is not passed on, and message is present with null, which data keeps. prompt is absent
    // and so gets no key in data.
    json payload = {{"hook_event_name", "PreToolUse"}, {"session_id", "S"}, {"tool_name", "Bash"},
                    {"tool_input", {{"command", "ls"}}}, {"message", nullptr}, {"extra", 1}};
    Line line = hookLine({"h"}, false, payload, sampleContext());
    json expected = {{"v", 1},
                     {"event", "PreToolUse"},
                     {"agent", "claude"},
                     {"sessionId", "S"},
                     {"ppid", 4321},
                     {"tty", "/dev/pts/7"},
                     {"cwd", "/work"},
                     {"paneToken", nullptr},
                     {"codexThreadId", nullptr},
                     {"ts", 1700000000.25},
                     {"data", {{"tool_name", "Bash"}, {"tool_input", {{"command", "ls"}}}, {"message", nullptr}}}};
    // json sorts its keys, so this compares content only; the order of the keys is checked on the
    // encoded text below.
    EXPECT_EQ(json(line), expected);
    EXPECT_FALSE(line.contains("pid"));
    // The event name leads, so a cut line still names it.
    EXPECT_EQ(tarnwick::encodeHookLine(line).rfind("{\"v\":1,\"event\":\"PreToolUse\"", 0), 0u);
}

// Found by review: a payload nested a few hundred thousand levels deep
// overflowed the stack while it was copied into the line.
TEST(HookTool, DeeplyNestedPayloadIsCutWhereTheApplicationCutsIt) {
    constexpr std::size_t levels = 400'000;
    auto payload = payloadFromStdin(R"({"session_id":"S","tool_input":)" + std::string(levels, '[') +
                                    std::string(levels, ']') + "}");
    ASSERT_TRUE(payload);
    // The event is given as an argument because this payload has no hook_event_name.
    Line line = hookLine({"h", "PreToolUse"}, false, *payload, sampleContext());
    const std::string text = tarnwick::encodeHookLine(line);

    // tool_input is level 1 of "data": arrays on levels 1 to 255 stay.
    const json kept = json::parse(std::string(255, '[') + "null" + std::string(255, ']'));
    // The array on level 256 gives way to null. The built line and the event read back must show
    // the same cut, so the receiver has nothing left to take away.
    EXPECT_EQ(json(line["data"]["tool_input"]), kept);
    auto event = tarnwick::HookEvent::decode(text.substr(0, text.size() - 1));
    ASSERT_TRUE(event);
    EXPECT_EQ(event->dataMember("tool_input")->toJson(), kept);
}

// A line feed ends a line, so those inside the prompt must leave in escaped form; a raw one would
// split the event in two. The first line feed found has to be the last byte.
TEST(HookTool, SerializedLineHasOneLineFeed) {
    Line line = hookLine({"h"}, false, {{"prompt", "a\nb\r\n"}}, sampleContext());
    const std::string text = tarnwick::encodeHookLine(line);
    EXPECT_EQ(text.find('\n'), text.size() - 1);
}

// Arguments and folders are bytes. A line holding one that was not UTF-8 was
// once not sent at all, so an agent started in such a folder went unseen.
TEST(HookTool, BytesThatAreNotUtf8StillReachTheApplication) {
    Context context = sampleContext();
    // The byte \xff occurs nowhere in valid UTF-8, and neither does the \xc0 in the shim's
    // argument.
    context.cwd = "/work/bad\xff";
    for (const Line& line : {hookLine({"h", "Stop\xff", "claude"}, false, json::object(), context),
                             shimLine({"/usr/bin/claude", "x\xc0"}, 999, context)}) {
        // dump throws on invalid UTF-8 unless told otherwise, so without the replace handler the
        // trace label itself would end the test.
        SCOPED_TRACE(json(line)["event"].dump(-1, ' ', false, json::error_handler_t::replace));
        const std::string text = tarnwick::encodeHookLine(line);
        auto event = tarnwick::HookEvent::decode(text.substr(0, text.size() - 1));
        ASSERT_TRUE(event);
        // The folder must come back byte for byte, as a repaired path would name another folder.
        // The event name is only text and may come back with U+FFFD in place of the bad byte.
        EXPECT_EQ(event->cwd, "/work/bad\xff");
    }
    const std::string text =
        tarnwick::encodeHookLine(hookLine({"h", "Stop\xff", "claude"}, false, json::object(), context));
    // The result is dereferenced unchecked: the loop has already asserted that this same line
    // decodes.
    EXPECT_EQ(tarnwick::HookEvent::decode(text.substr(0, text.size() - 1))->event, "Stop\uFFFD");
}

// Claude Code and Gemini CLI write a string cut inside a surrogate pair as a
// lone \udXXX escape; the whole event (a Stop among them) was dropped for it,
// leaving the agent shown as busy.
TEST(HookTool, PayloadWithHalfASurrogatePairIsStillSent) {
    const auto payload = payloadFromStdin(
        R"({"hook_event_name":"Stop","session_id":"s1","message":"cut \ud83d","prompt":"\ud83d\ude00"})");
    ASSERT_TRUE(payload);
    const std::string text = tarnwick::encodeHookLine(hookLine({"h"}, false, *payload, sampleContext()));
    auto event = tarnwick::HookEvent::decode(text.substr(0, text.size() - 1));
    ASSERT_TRUE(event);
    EXPECT_EQ(event->event, "Stop");
    EXPECT_EQ(event->sessionId, "s1");
    ASSERT_TRUE(event->dataString("message"));
    EXPECT_EQ(*event->dataString("message"), "cut \uFFFD");
    EXPECT_EQ(*event->dataString("prompt"), "\U0001F600");
}

// The application drops a line over its limit; a PermissionRequest to write
// a large file was lost that way and the pane never showed the approval.
TEST(HookTool, LineOverTheApplicationsLimitStillCarriesItsEvent) {
    const std::string big(1'200'000, 'x');
    json many = json::array();
    // 80 texts of 16,384 bytes make 1,310,720 bytes. None is longer than the length a text is cut
    // to, so cutting cannot shrink them and the tool input has to go.
    for (int i = 0; i < 80; ++i) many.push_back({{"old_string", big.substr(0, 16 * 1024)}, {"new_string", "y"}});
    // In the first row 16,383 one-byte characters come before a two-byte one. Cutting at 16,384
    // bytes would keep half of that character, so the expected text ends at 16,383.
    struct Case {
        const char* name;
        json toolInput;
        std::optional<std::string> content;  // tool_input.content as sent; none when tool_input is dropped
    } cases[] = {
        {"one long text is cut at a character boundary",
         {{"file_path", "/w/a"}, {"content", big.substr(0, 16 * 1024 - 1) + "\u00e9" + big}},
         big.substr(0, 16 * 1024 - 1)},
        {"texts that stay too long together drop the tool input",
         {{"file_path", "/w/a"}, {"edits", many}},
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const json payload = {{"hook_event_name", "PermissionRequest"},
                              {"session_id", "s1"},
                              {"tool_name", "Write"},
                              {"tool_input", c.toolInput}};
        const std::string text = tarnwick::encodeHookLine(hookLine({"h"}, false, payload, sampleContext()));
        // The size compared includes the final line feed.
        EXPECT_LE(text.size(), tarnwick::maxHookLineBytes);
        auto event = tarnwick::HookEvent::decode(text.substr(0, text.size() - 1));
        ASSERT_TRUE(event);
        EXPECT_EQ(event->event, "PermissionRequest");
        ASSERT_TRUE(event->dataString("tool_name"));
        EXPECT_EQ(*event->dataString("tool_name"), "Write");
        const auto* input = event->dataMember("tool_input");
        if (!c.content) {
            EXPECT_EQ(input, nullptr);
            continue;
        }
        ASSERT_TRUE(input && input->member("content") && input->member("content")->string());
        EXPECT_EQ(*input->member("content")->string(), *c.content);
        // Cutting works on single texts, so a short neighbour of the long one stays whole.
        EXPECT_EQ(*input->member("file_path")->string(), "/w/a");
    }
    // A line that fits goes as it is.
    const json small = {{"hook_event_name", "PermissionRequest"},
                        {"tool_input", {{"content", big.substr(0, 900'000)}}}};
    const std::string text = tarnwick::encodeHookLine(hookLine({"h"}, false, small, sampleContext()));
    // 900,000 bytes are far more than 16,384, yet they arrive complete: texts are cut only when
    // the whole line is too long.
    EXPECT_NE(text.find(big.substr(0, 900'000)), std::string::npos);
}

TEST(HookTool, ShimLineAnnouncesTheCommand) {
    Context context = sampleContext();
    context.paneToken = "tok";
    // The ppid is the second argument, 999, not the 4321 of the context. The session id joins it
    // with the whole seconds of now, so 1700000000.25 gives shim-999-1700000000. Unlike a hook
    // line, this one has no codexThreadId key at all, not even null.
    Line line = shimLine({"/opt/bin/Claude-Beta", "--resume", "x y"}, 999, context);
    EXPECT_EQ(line["event"], "ShimStart");
    EXPECT_EQ(line["agent"], "claude");
    EXPECT_EQ(line["sessionId"], "shim-999-1700000000");
    EXPECT_EQ(line["ppid"], 999);
    EXPECT_EQ(line["tty"], "/dev/pts/7");
    EXPECT_EQ(line["paneToken"], "tok");
    EXPECT_FALSE(line.contains("codexThreadId"));
    // The words are joined with single spaces and no quotes, so "x y" can no longer be told from
    // two arguments.
    EXPECT_EQ(line["data"], Line({{"command", "/opt/bin/Claude-Beta --resume x y"}}));
}

// The name is searched for anywhere in the last path component, ignoring case, and shell is the
// answer when nothing matches.
TEST(HookTool, AgentIsGuessedFromTheCommandName) {
    struct Case {
        const char* command;
        const char* agent;
    } cases[] = {
        {"claude", "claude"},          {"/usr/local/bin/CLAUDE", "claude"},
        {"codex-x86_64", "codex"},     {"npx-gemini", "gemini"},
        {"bash", "shell"},             {"/home/claude/bin/zsh", "shell"},  // only the last component
        {"claude-codex", "claude"},    // first match in the fixed order
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(guessAgent(c.command), c.agent);
    }
}

}  // namespace
}  // namespace tarnwick::hook
