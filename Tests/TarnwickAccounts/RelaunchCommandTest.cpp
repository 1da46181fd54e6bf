/*
 * Checks how an agent's argument list becomes one shell line that starts it again, for two command
 * classes of parallel shape. parse decides which arguments to keep, drop or refuse, and build
 * joins the kept flags with a folder, a session and a configuration folder. Both return a variant,
 * so a test picks the success or the Rejection before reading it. Refusals are compared word for
 * word, so changing a message means changing these tables.
 */
#include <gtest/gtest.h>

#include "Tarnwick/Core/Accounts/ClaudeRelaunchCommand.h"
#include "Tarnwick/Core/Accounts/CodexRelaunchCommand.h"

namespace tarnwick {
namespace {

using Claude = ClaudeRelaunchCommand;
using Codex = CodexRelaunchCommand;
using Args = std::vector<std::string>;

// The flags kept, or the refusal's text.
template <typename Command, typename Input>
std::string parsedText(const Input& input) {
    const auto parsed = Command::parse(input);
    if (const auto* rejection = std::get_if<typename Command::Rejection>(&parsed))
        return "! " + rejection->description();
    std::string out;
    // Brackets show where one entry ends: --model=opus comes out as [--model][opus], two entries,
    // while --verbose=1 stays one, [--verbose=1].
    for (const auto& flag : std::get<typename Command::Parsed>(parsed).flags) out += "[" + flag + "]";
    return out;
}

TEST(ClaudeRelaunchCommand, ParsesWhatCanBeCarriedOverAndRefusesTheRest) {
    // Session choices are dropped here, and the id reaches the line through build instead. A word
    // after --resume counts as its id only if it does not begin with a dash, so --resume --verbose
    // keeps --verbose, whereas --session-id swallows it.
    struct Case {
        const char* name;
        // Index 0 holds the program, which passes as plain claude or as an absolute path ending in
        // it; ./claude is refused.
        Args argv;
        // Empty means accepted with nothing kept. A refused flag is named without its inline
        // value, so --frobnicate=1 is reported as --frobnicate. The first refusal ends the walk:
        // after --bogus, the reason for -w does not appear.
        std::string expected;
    } cases[] = {
        {"bare", {"claude"}, ""},
        {"absolute path, continue dropped", {"/opt/x/claude", "-c"}, ""},
        {"relative path", {"./claude"}, "! 実行ファイルが claude でない: ./claude"},
        {"other program", {"/usr/bin/node"}, "! 実行ファイルが claude でない: /usr/bin/node"},
        {"empty", {}, "! argv が空"},
        {"resume with id", {"claude", "--resume", "0123abcd", "--verbose"}, "[--verbose]"},
        {"resume without id", {"claude", "--resume", "--verbose"}, "[--verbose]"},
        {"resume inline", {"claude", "--resume=0123abcd", "--ide"}, "[--ide]"},
        {"session id takes any value", {"claude", "--session-id", "--verbose"}, ""},
        {"model inline", {"claude", "--model=opus"}, "[--model][opus]"},
        {"valueless inline stays whole", {"claude", "--verbose=1"}, "[--verbose=1]"},
        {"single dash never split", {"claude", "-m", "a=b"}, "[-m][a=b]"},
        {"valued takes a dash value", {"claude", "--append-system-prompt", "-x"}, "[--append-system-prompt][-x]"},
        {"model last", {"claude", "--model"}, "! --model の値が無い"},
        {"add-dir without values", {"claude", "--add-dir", "--verbose"}, "! --add-dir の値が無い"},
        {"variadic with inline", {"claude", "--add-dir=a", "b", "--ide"}, "[--add-dir][a][b][--ide]"},
        {"inline JSON settings", {"claude", "--settings", "  {\"a\":1}"}, "! --settings にインライン JSON"},
        {"inline JSON array", {"claude", "--mcp-config=\t[1]"}, "! --mcp-config にインライン JSON"},
        {"settings path", {"claude", "--settings", "/s.json"}, "[--settings][/s.json]"},
        {"worktree", {"claude", "-w"}, "! --worktree 起動"},
        {"print inline", {"claude", "--print=x"}, "! -p / --print 起動"},
        {"double dash", {"claude", "--", "x"}, "! `--` 以降の引数"},
        {"prompt", {"claude", "fix the bug"}, "! 位置引数(初期プロンプト等)"},
        {"lone dash", {"claude", "-"}, "! 位置引数(初期プロンプト等)"},
        {"unlisted flag", {"claude", "--frobnicate=1"}, "! 対応していない引数: --frobnicate"},
        {"refusal stops the walk", {"claude", "--bogus", "-w"}, "! 対応していない引数: --bogus"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parsedText<Claude>(c.argv), c.expected);
    }
}

// Both steps must succeed: std::get throws bad_variant_access on a refusal, which fails the
// calling test. An omitted session or target leaves its part out of the line.
Claude::Built claudeLine(const Args& argv, const std::string& cwd, std::optional<std::string> session = {},
                         std::optional<std::string> target = {}) {
    const auto parsed = std::get<Claude::Parsed>(Claude::parse(argv));
    return std::get<Claude::Built>(Claude::build(parsed, cwd, session, target));
}

TEST(ClaudeRelaunchCommand, BuildsTheLineAndItsMaskedDisplay) {
    // The subshell keeps cd from moving the shell that runs the line. The -u drops an inherited
    // CLAUDE_CONFIG_DIR even when no target replaces it.
    EXPECT_EQ(claudeLine({"claude"}, "/w").command, "( cd '/w' && exec env -u CLAUDE_CONFIG_DIR 'claude' )");
    EXPECT_EQ(claudeLine({"claude"}, "/a'b").command, "( cd '/a'\\''b' && exec env -u CLAUDE_CONFIG_DIR 'claude' )");

    const auto line =
        claudeLine({"/u/claude", "--add-dir", "a", "b", "--model", "m", "--append-system-prompt", "t", "--verbose"},
                   "/w", "0123abcd-ef", "/h/.claude-w");
    EXPECT_EQ(line.command,
              "( cd '/w' && exec env -u CLAUDE_CONFIG_DIR CLAUDE_CONFIG_DIR='/h/.claude-w' '/u/claude' '--add-dir' 'a' "
              "'b' '--model' 'm' '--append-system-prompt' 't' '--verbose' --resume 0123abcd-ef )");
    // The values of --add-dir and --append-system-prompt turn into an ellipsis, one for a and b
    // together. Model, paths and id stay readable, so only command can be run.
    EXPECT_EQ(line.display,
              "( cd '/w' && exec env -u CLAUDE_CONFIG_DIR CLAUDE_CONFIG_DIR='/h/.claude-w' '/u/claude' '--add-dir' "
              "\u2026 '--model' 'm' '--append-system-prompt' \u2026 '--verbose' --resume 0123abcd-ef )");
}

TEST(ClaudeRelaunchCommand, AnIdThatCouldRunACommandGivesNoLine) {
    const auto parsed = std::get<Claude::Parsed>(Claude::parse({"claude"}));
    // The ids hold shell separators, a substitution, a final line feed or a slash. 0123abc has
    // ordinary characters but is one short of the eight in 0123abcd, which is accepted above.
    for (const char* id : {"0123abcd;touch X", "$(touch X)", "0123abc", "0123abcd\n", "abc/defgh"}) {
        SCOPED_TRACE(id);
        const auto built = Claude::build(parsed, "/w", std::string(id), std::nullopt);
        ASSERT_TRUE(std::holds_alternative<Claude::Rejection>(built));
        EXPECT_EQ(std::get<Claude::Rejection>(built).description(), "コマンドが注入検査を通らない: id");
        const auto codex = Codex::build({}, "/w", std::string(id), std::nullopt, std::nullopt, "/c", "/s");
        ASSERT_TRUE(std::holds_alternative<Codex::Rejection>(codex));
        EXPECT_EQ(std::get<Codex::Rejection>(codex).description(), "コマンドに使えない文字列: id");
    }
}

TEST(CodexRelaunchCommand, ParsesWhatCanBeCarriedOverAndRefusesTheRest) {
    struct Case {
        const char* name;
        // These arguments start after the program name. resume is a subcommand only in first
        // place; a later resume or fork is a positional argument and refuses the line.
        Args args;
        // A refused prompt is cut to 20 characters, not bytes: the Japanese row keeps 20 of 23
        // characters, 60 bytes in UTF-8. A prompt after -- is dropped here, while the Claude table
        // refuses it.
        std::string expected;
    } cases[] = {
        {"nothing", {}, ""},
        {"resume with id", {"resume", "0123abcd", "--search"}, "[--search]"},
        {"resume, unknown flag", {"resume", "--foo"}, "! 対象外の起動フラグ: --foo"},
        {"second resume word", {"resume", "--search", "fork"}, "! 対象外の起動フラグ: 位置引数 fork"},
        {"resume twice", {"resume", "x", "--search", "resume"}, "! 対象外の起動フラグ: 位置引数 resume"},
        {"long prompt cut", {"abcdefghijklmnopqrstuvwxyz0123"}, "! 対象外の起動フラグ: 位置引数 abcdefghijklmnopqrst"},
        {"prompt cut by characters",
         {"あいうえおかきくけこさしすせそたちつてとなにぬ"},
         "! 対象外の起動フラグ: 位置引数 あいうえおかきくけこさしすせそたちつてと"},
        {"prompt after double dash", {"--search", "--", "prompt"}, "[--search]"},
        {"directory and remote dropped", {"-C", "/d", "--remote=unix:///x", "-m", "o3"}, "[-m][o3]"},
        {"valueless with value", {"--search=x"}, "! 対象外の起動フラグ: --search=x"},
        {"model last", {"--model"}, "! 対象外の起動フラグ: --model"},
        {"model inline", {"--model=o3"}, "[--model][o3]"},
        {"valued takes a dash value", {"--sandbox", "-x"}, "[--sandbox][-x]"},
        {"profile inline", {"--profile=p"}, "! 対象外の起動フラグ: --profile"},
        {"prompt flag", {"-p"}, "! 対象外の起動フラグ: -p"},
        {"config flag", {"-c", "k=v"}, "! 対象外の起動フラグ: -c"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parsedText<Codex>(c.args), c.expected);
    }
}

TEST(CodexRelaunchCommand, BuildsTheLine) {
    const auto bare = std::get<Codex::Built>(
        Codex::build({}, "/w", std::nullopt, std::nullopt, std::nullopt, "/bin/codex", "/run/a.sock"));
    EXPECT_EQ(bare.command, "( cd '/w' && exec env -u CODEX_HOME '/bin/codex' --remote 'unix:///run/a.sock' )");
    EXPECT_EQ(bare.display, bare.command);

    const Codex::Parsed parsed{.flags = {"--model", "o'3", "--search"}};
    const auto line = std::get<Codex::Built>(
        Codex::build(parsed, "/w", "0123abcd", std::nullopt, "/h/.codex", "/bin/codex", "/run/a b.sock"));
    // Kept flags come before the resume subcommand and --remote after it. The id stands unquoted,
    // which relies on build refusing ids with shell characters.
    EXPECT_EQ(line.command,
              "( cd '/w' && exec env -u CODEX_HOME CODEX_HOME='/h/.codex' '/bin/codex' '--model' 'o'\\''3' "
              "'--search' resume 0123abcd --remote 'unix:///run/a b.sock' )");
    const auto target = std::get<Codex::Built>(
        Codex::build(parsed, "/w", std::nullopt, "/h/.codex-w", "/h/.codex", "/bin/codex", "/s"));
    // Target and home are both given, and the target wins. The closing quote in the searched text
    // keeps a longer path from matching.
    EXPECT_NE(target.command.find("CODEX_HOME='/h/.codex-w' "), std::string::npos);
}

TEST(RelaunchInjectionCheck, RefusesLinesUnsafeToType) {
    struct Case {
        const char* name;
        // Length counts bytes: 4096 pass, 4097 do not. Text must already be composed, so e plus
        // U+0301 is refused while U+00E9 passes, and broken UTF-8 gets the same reason. Empty text
        // shares the reason for control characters.
        std::string line;
        const char* reason;  // nullptr: passes
    } cases[] = {
        {"4096 bytes", std::string(4096, 'a'), nullptr},
        {"4097 bytes", std::string(4097, 'a'), "4KB 超"},
        {"decomposed accent", "e\u0301", "NFC で変わる"},
        {"composed accent", "\u00e9", nullptr},
        {"not UTF-8", "a\xff", "NFC で変わる"},
        {"tab", "a\tb", "制御文字または複数行"},
        {"line feed", "a\nb", "制御文字または複数行"},
        {"delete", "a\x7f", "制御文字または複数行"},
        {"empty", "", "制御文字または複数行"},
        {"next line", "a\u0085", "C1 制御文字"},
        {"CSI", "a\u009b", "C1 制御文字"},
        {"shell punctuation passes", "a; b $(c)", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto claude = Claude::injectionCheck(c.line);
        const auto codex = Codex::injectionCheck(c.line);
        if (!c.reason) {
            EXPECT_FALSE(claude);
            EXPECT_FALSE(codex);
            continue;
        }
        ASSERT_TRUE(claude && codex);
        // The Claude side is compared whole, kind included, the Codex side by its text alone,
        // where a fixed prefix precedes the same reason.
        EXPECT_EQ(*claude, (Claude::Rejection{Claude::Rejection::Kind::unsafeText, c.reason}));
        EXPECT_EQ(codex->description(), std::string("コマンドに使えない文字列: ") + c.reason);
    }
}

}  // namespace
}  // namespace tarnwick
