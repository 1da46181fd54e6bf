/*
 * Checks how Claude tool calls, shell commands and replies are read out of the code and output
 * that Codex records. For exec code the tested steps are: blank out comments and string contents,
 * find call names in what stays, cut out the argument by its balanced brackets, swap an identifier
 * for its literal when that is certain, and decode the result as JSON5. Direct function calls take
 * strict JSON instead. In the cases here a recognised call is recorded even when its argument
 * cannot be read, with the unread fields left empty.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Tarnwick/Core/AgentActivity/AgentText.h"
#include "Tarnwick/Core/AgentActivity/CodexToolCode.h"

namespace tarnwick {
namespace {

using Call = AgentTreeRecords::CodexClaudeCall;
using nlohmann::json;

TEST(CodexToolCode, ClaudeCallsInExecCode) {
    // Fields left out of an expected Call stay at their defaults, so a Call with just a tool means
    // that the call was seen but its argument was not understood. An identifier counts when a
    // single declaration ending in a semicolon precedes the call and nothing else touches it; a
    // later a.model = 'x', a second const or a block in between leaves its value uncertain. The
    // unclosed call yields {prompt:'x' without its brace, which does not decode.
    struct Case {
        const char* name;
        std::string code;
        std::vector<Call> calls;
    } cases[] = {
        {"JSON5 argument", "await tools.mcp__claude__claude({prompt: 'hi', model: 'opus',})",
         {{.tool = "claude", .prompt = "hi", .model = "opus"}}},
        {"bracket key survives the mask",
         "await tools['mcp__claude__claude_reply']({prompt: 'x', sessionId: 's1'})",
         {{.tool = "claude-reply", .prompt = "x", .sessionId = "s1"}}},
        {"dashed bracket key", R"(tools["mcp__claude__claude-reply"] ({prompt:"y"}))",
         {{.tool = "claude-reply", .prompt = "y"}}},
        {"inside a line comment", "// tools.mcp__claude__claude({prompt: 'hi'})\nx()", {}},
        {"inside a block comment", "/* tools.mcp__claude__claude({prompt: 'hi'}) */", {}},
        {"inside a string", "const s = \"tools.mcp__claude__claude({prompt: 'hi'})\";", {}},
        {"identifier declared once", "const a = {prompt: 'p'}; await tools.mcp__claude__claude(a)",
         {{.tool = "claude", .prompt = "p"}}},
        {"identifier mutated after", "const a = {prompt: 'p'}; a.model = 'x'; tools.mcp__claude__claude(a)",
         {{.tool = "claude"}}},
        {"identifier declared twice",
         "const a = {prompt: 'p'};\nconst a = {prompt: 'q'};\ntools.mcp__claude__claude(a)", {{.tool = "claude"}}},
        {"identifier used in a nested block",
         "const a = {prompt: 'p'}; { log(1); } tools.mcp__claude__claude(a)", {{.tool = "claude"}}},
        {"declaration without semicolon", "const a = {prompt: 'p'}\ntools.mcp__claude__claude(a)",
         {{.tool = "claude"}}},
        {"not JSON5", "tools.mcp__claude__claude({prompt: p + 1})", {{.tool = "claude"}}},
        {"brace inside the prompt string", "tools.mcp__claude__claude({prompt: 'a } b ) c'})",
         {{.tool = "claude", .prompt = "a } b ) c"}}},
        {"two calls in order",
         "tools.mcp__claude__claude({prompt:'1'});\ntools.mcp__claude__claude_reply({prompt:'2', cwd:'/w'})",
         {{.tool = "claude", .prompt = "1"}, {.tool = "claude-reply", .prompt = "2", .cwd = "/w"}}},
        {"other tools", "tools.mcp__codex__codex({prompt:'x'})", {}},
        {"unclosed call", "tools.mcp__claude__claude({prompt:'x'", {{.tool = "claude"}}},
        {"characters before it count as characters", "const \xc3\xa9\xcc\x81 = 1; tools.mcp__claude__claude({prompt:'w'})",
         {{.tool = "claude", .prompt = "w"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CodexToolCode::codexClaudeCalls(c.code), c.calls) << c.code;
        // The same code as a JSON-encoded string is decoded first.
        EXPECT_EQ(CodexToolCode::codexClaudeCalls(json(c.code).dump()), c.calls);
    }
}

TEST(CodexToolCode, DeepBracketsKeepAnEmptyPrompt) {
    // Past the decoder's depth bound the call is recorded with an empty prompt
    // instead of recursing into stack exhaustion.
    std::string deep = "tools.mcp__claude__claude({prompt: 'p', x: " + std::string(100'000, '[') +
                       std::string(100'000, ']') + "})";
    // The prompt 'p' stands before the deep part and is lost all the same: the argument is decoded
    // as a whole or not at all.
    auto calls = CodexToolCode::codexClaudeCalls(deep);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].prompt, "");
}

TEST(CodexToolCode, IdentifierResolutionIsBoundedPerInput) {
    // Thousands of identifier arguments would make the lookup quadratic: the
    // first 64 are resolved, later calls are still recorded with an empty prompt.
    std::string code;
    // Every round declares a fresh name and uses it once, so each lookup would succeed on its own
    // and an empty prompt can come from the bound alone.
    for (int i = 1; i <= 70; ++i)
        code += "const a" + std::to_string(i) + " = {prompt: '" + std::to_string(i) +
                "'}; await tools.mcp__claude__claude(a" + std::to_string(i) + ");\n";
    auto calls = CodexToolCode::codexClaudeCalls(code);
    ASSERT_EQ(calls.size(), 70u);
    EXPECT_EQ(calls[0].prompt, "1");
    // Index 63 is the call with a64, the last one inside the bound; index 64 is a65 and stays
    // unresolved.
    EXPECT_EQ(calls[63].prompt, "64");
    EXPECT_EQ(calls[64].prompt, "");
    EXPECT_EQ(calls[69].prompt, "");
}

TEST(CodexToolCode, MaskKeepsCharacterCountAndLines) {
    struct Case {
        const char* name;
        std::string code, mask;
    } cases[] = {
        {"line comment", "a // b\nc", "a     \nc"},
        {"slash star slash stays open", "/*/ x", "     "},
        {"empty block comment closes", "/**/x", "    x"},
        {"string with escape", R"(f("a\"b") + 'c')", R"(f("    ") + ' ')"},
        {"bracket key kept", "t['mcp__claude__claude']", "t['mcp__claude__claude']"},
        {"template literal keeps line feeds", "`a\nb`", "` \n `"},
        {"unclosed literal stops one short", "'abc", "'  c"},
        {"wide characters stay one each", "'\xc3\xa9\xf0\x9f\x98\x80' x", "'  ' x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An unclosed literal leaves its last character bare: 'abc turns into the quote, two
        // spaces and c.
        const std::string mask = CodexToolCode::jsCodeMask(c.code);
        EXPECT_EQ(mask, c.mask);
    }
}

TEST(CodexToolCode, BalancedArgumentAndLiteral) {
    // The offset 2 points just past the opening bracket of f(. The ) inside quotes is not counted,
    // so the argument runs on to the one after the brace.
    EXPECT_EQ(CodexToolCode::balancedArgument("f({a: [1, ')']}) rest", 2), "{a: [1, ')']}");
    // Here the inner bracket closes but the outer one does not, so everything up to the end of the
    // text is returned.
    EXPECT_EQ(CodexToolCode::balancedArgument("f(a, (b)", 2), "a, (b)");
    // The second text is the code in front of the argument, up to and including the opening
    // bracket of the call. Spaces around the name are ignored.
    EXPECT_EQ(CodexToolCode::codexLiteralArgument(" args ", "const args = {prompt: 'p'};\nawait f("),
              "{prompt: 'p'}");
    // Handing args to log could change it, so the literal is no longer certain and the name itself
    // comes back. A bare name does not decode as JSON5, which is how such a call ends up with an
    // empty prompt.
    EXPECT_EQ(CodexToolCode::codexLiteralArgument("args", "const args = {prompt: 'p'}; log(args); f("), "args")
        << "used again";
    EXPECT_EQ(CodexToolCode::codexLiteralArgument("args", "const args = {prompt: 'p'; f("), "args") << "unclosed";
    EXPECT_EQ(CodexToolCode::codexLiteralArgument("{x: 1}", "f("), "{x: 1}") << "not an identifier";
    // A $ is legal in a JavaScript name but is an anchor in a regular expression.
    EXPECT_EQ(CodexToolCode::codexLiteralArgument("a$", "const a$ = {prompt: '}'}; f("), "{prompt: '}'}")
        << "identifier escaped; brace in a string is masked";
}

TEST(CodexToolCode, ExecCommands) {
    // A cmd key counts at the very start or after a separator such as { or a comma, which is why
    // xcmd finds nothing. The value is unescaped as a JSON string; \q is not a JSON escape, so
    // that command is dropped and the search goes on to ok.
    struct Case {
        const char* name;
        std::string input;
        std::vector<std::string> commands;
    } cases[] = {
        {"quoted key with escaped quotes", R"({"cmd": "ls \"a b\""})", {"ls \"a b\""}},
        {"bare key after comma", R"([{x:1, cmd: "make"}, {cmd:"test"}])", {"make", "test"}},
        {"at the start", R"(cmd:"pwd")", {"pwd"}},
        {"invalid escape skipped", R"({"cmd": "a\qb"}, {"cmd": "ok"})", {"ok"}},
        {"not after a separator", R"(xcmd: "no")", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CodexToolCode::codexExecCommands(c.input), c.commands);
    }
}

TEST(CodexToolCode, FunctionCallArguments) {
    // The server part and the tool part of the name must both match; one wrong part gives no call,
    // whatever the arguments are.
    EXPECT_EQ(CodexToolCode::codexClaudeCall("mcp__claude__other", std::nullopt), std::nullopt);
    EXPECT_EQ(CodexToolCode::codexClaudeCall("mcp__codex__claude", std::nullopt), std::nullopt);
    // Once the name matches, arguments that are missing or not an object still give a call, with
    // the tool alone.
    EXPECT_EQ(CodexToolCode::codexClaudeCall("mcp__claude__claude", "[1]"), (Call{.tool = "claude"}));
    EXPECT_EQ(CodexToolCode::codexClaudeCall("mcp__claude__claude", std::nullopt), (Call{.tool = "claude"}));
    // Here cwd is a number and is skipped by itself, without spoiling the two string fields.
    EXPECT_EQ(CodexToolCode::codexClaudeCall("mcp__claude__claude_reply", R"({"model":"m","sessionId":"s","cwd":3})"),
              (Call{.tool = "claude-reply", .model = "m", .sessionId = "s"}))
        << "keys read one by one: no prompt keeps the others";
    EXPECT_EQ(CodexToolCode::codexClaudeCall("mcp__claude__claude", "{prompt:'p'}"), (Call{.tool = "claude"}))
        << "this path is strict JSON";
}

TEST(CodexToolCode, OutputTexts) {
    // Array items are joined by line feeds and need a text, not a type: the item with just "b"
    // counts, the image does not. One item that is not an object voids the whole array, even
    // though "a" came before it.
    struct Case {
        const char* name;
        std::optional<json> output;
        std::optional<std::string> text;
    } cases[] = {
        {"string", json("s"), "s"},
        {"text items", json::parse(R"([{"type":"text","text":"a"},{"text":"b"},{"type":"image"}])"), "a\nb"},
        {"empty array", json::array(), std::nullopt},
        {"array with a non-object", json::parse(R"([{"text":"a"}, 1])"), std::nullopt},
        {"object serialised", json::parse(R"({"k":1})"), R"({"k":1})"},
        {"number", json(3), std::nullopt},
        {"nil", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty optional is handed over as a null pointer, meaning that there is no output.
        EXPECT_EQ(CodexToolCode::codexOutputText(c.output ? &*c.output : nullptr), c.text);
    }
}

TEST(CodexToolCode, RunningCellAndClaudeReply) {
    // The id runs to the end of the first line, and leading spaces are allowed. The same words on
    // a second line are ordinary output.
    EXPECT_EQ(CodexToolCode::codexRunningCellID("  Script running with cell ID c42\nmore"), "c42");
    EXPECT_EQ(CodexToolCode::codexRunningCellID("done\nScript running with cell ID c42"), std::nullopt);

    using Reply = CodexToolCode::ClaudeReply;
    // A reply pairs a text with a session id. A JSON string is unwrapped first, and an object may
    // follow other words. When the object has no content, its own JSON becomes the text while the
    // session id is still taken. Input with no readable object comes back trimmed, and blank input
    // gives neither part.
    struct Case {
        const char* name;
        std::string output;
        Reply reply;
    } cases[] = {
        {"JSON string holding an object", json(R"({"content":"done","sessionId":"s"})").dump(), {"done", "s"}},
        {"structured content", R"(note {"structuredContent":{"content":"c","sessionId":"t"}})", {"c", "t"}},
        {"object without content", R"({"sessionId":"s"})", {R"({"sessionId":"s"})", "s"}},
        {"plain words", "  all good  ", {"all good", std::nullopt}},
        {"whitespace only", " \n ", {std::nullopt, std::nullopt}},
        {"broken JSON", "{oops", {"{oops", std::nullopt}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CodexToolCode::codexClaudeReply(c.output), c.reply);
    }
}

}  // namespace
}  // namespace tarnwick
