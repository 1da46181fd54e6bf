/*
 * Turns the argument list of a running Codex into one subshell line that starts it again under
 * another home. Control goes through parse first, then through build with the Parsed that came
 * back, while injectionCheck takes a finished line and wraps the shared line check's answer as a
 * Rejection. The four flag tables decide what parse does with a flag, and a flag found in none of
 * them is refused rather than passed on. Apart from those constant tables, no state is kept
 * between calls.
 */
#include "Tarnwick/Core/Accounts/CodexRelaunchCommand.h"

#include "Tarnwick/Core/Accounts/AccountFiles.h"
#include "Tarnwick/Core/Accounts/RelaunchLine.h"
#include "Tarnwick/Core/AgentConfig/QuotedText.h"

namespace tarnwick {

namespace {

using Kind = CodexRelaunchCommand::Rejection::Kind;
using Flags = std::set<std::string, std::less<>>;

// How much of a positional word the refusal quotes.
constexpr std::size_t positionalShown = 20;

CodexRelaunchCommand::Rejection unsupported(std::string_view payload) {
    return {Kind::unsupportedFlag, std::string(payload)};
}

// A lone "-" counts as a flag too, so parse refuses it instead of skipping it among the words
// after "resume".
bool isFlagLike(std::string_view argument) { return argument.starts_with("-"); }

}  // namespace

std::string CodexRelaunchCommand::Rejection::description() const {
    switch (kind) {
        case Kind::unsupportedFlag: return "対象外の起動フラグ: " + payload;
        case Kind::unsafeText: return "コマンドに使えない文字列: " + payload;
    }
    return {};
}

const Flags& CodexRelaunchCommand::unsupportedFlags() {
    static const Flags table = {"-p",
                                "--profile",
                                "-c",
                                "--config",
                                "-i",
                                "--image",
                                "--oss",
                                "--local-provider",
                                "--ignore-user-config",
                                "--ignore-rules"};
    return table;
}

// build writes its own cd and its own --remote, so an old folder or socket carried over would
// compete with them.
const Flags& CodexRelaunchCommand::droppedValued() {
    static const Flags table = {"--remote", "--remote-auth-token-env", "-C", "--cd"};
    return table;
}

const Flags& CodexRelaunchCommand::valuelessFlags() {
    static const Flags table = {"--search",
                                "--approve-for-me",
                                "--dangerously-bypass-approvals-and-sandbox",
                                "--dangerously-bypass-hook-trust",
                                "--strict-config",
                                "--no-alt-screen"};
    return table;
}

const Flags& CodexRelaunchCommand::valuedFlags() {
    static const Flags table = {"-m",       "--model",   "-s",       "--sandbox", "-a", "--ask-for-approval",
                                "--enable", "--disable", "--add-dir"};
    return table;
}

std::variant<CodexRelaunchCommand::Parsed, CodexRelaunchCommand::Rejection> CodexRelaunchCommand::parse(
    const std::vector<std::string>& args) {
    Parsed parsed;
    bool resumeTaken = false;
    std::size_t i = 0;
    while (i < args.size()) {
        const std::string& argument = args[i];
        // What follows "--" is the initial prompt: the resumed thread has its own.
        if (argument == "--") break;
        // The tables hold bare names, so "--model=x" has to be split before it can be looked up.
        const auto [name, inlineValue] = accounts::splitFlag(argument);
        // Only the name goes into the refusal; an inline value, as in "--config=value", is left
        // out of the message.
        if (unsupportedFlags().contains(name)) return unsupported(name);
        if (droppedValued().contains(name)) {
            // "--cd=/x" is one word, "--cd /x" is two. When the flag is the last word, i ends one
            // past the size, which the loop's "<" still handles.
            i += inlineValue ? 1 : 2;
        } else if (valuelessFlags().contains(name)) {
            if (inlineValue) return unsupported(argument);
            parsed.flags.push_back(argument);
            i += 1;
        } else if (valuedFlags().contains(name)) {
            if (inlineValue) {
                // Both spellings end up as two entries: "--model=x" is stored as "--model", "x",
                // the same as "--model x".
                parsed.flags.emplace_back(name);
                parsed.flags.emplace_back(*inlineValue);
                i += 1;
            } else if (i + 1 < args.size()) {
                parsed.flags.push_back(argument);
                parsed.flags.push_back(args[i + 1]);
                i += 2;
            } else {
                // A valued flag without its value can't be kept: the next word build writes,
                // "resume" or "--remote", would be read as the value.
                return unsupported(argument);
            }
        } else if (isFlagLike(argument)) {
            return unsupported(argument);
        } else if (!resumeTaken && (argument == "resume" || argument == "fork")) {
            // The old thread id and other bare words up to the next flag are skipped, because
            // build names the thread itself. This happens once: in "resume abc --search fork" the
            // skip ends at --search, and fork is then refused as a positional word.
            resumeTaken = true;
            i += 1;
            while (i < args.size() && !isFlagLike(args[i])) i += 1;
        } else {
            return unsupported("位置引数 " + accounts::firstScalars(argument, positionalShown));
        }
    }
    return parsed;
}

std::variant<CodexRelaunchCommand::Built, CodexRelaunchCommand::Rejection> CodexRelaunchCommand::build(
    const Parsed& parsed, const std::string& cwd, const std::optional<std::string>& threadId,
    const std::optional<std::string>& targetRawDir, const std::optional<std::string>& defaultRawDir,
    const std::string& realCodex, const std::string& remoteSocket) {
    if (threadId && !accounts::isConversationId(*threadId)) return Rejection{Kind::unsafeText, "id"};
    // The "&&" keeps Codex from starting in the wrong folder when cd fails. "-u CODEX_HOME" clears
    // the value inherited from the shell, so with neither folder given below Codex sees no
    // CODEX_HOME at all.
    std::vector<std::string> words = {"cd", shellQuote(cwd), "&&", "exec", "env", "-u", "CODEX_HOME"};
    // The target's folder wins over the default one. The shell joins the unquoted "CODEX_HOME="
    // and the quoted path into a single word.
    if (const auto& home = targetRawDir ? targetRawDir : defaultRawDir)
        words.push_back("CODEX_HOME=" + shellQuote(*home));
    words.push_back(shellQuote(realCodex));
    for (const auto& flag : parsed.flags) words.push_back(shellQuote(flag));
    if (threadId) {
        words.emplace_back("resume");
        words.push_back(*threadId);
    }
    words.emplace_back("--remote");
    words.push_back(shellQuote("unix://" + remoteSocket));
    // The parentheses open a subshell, so cd and exec act there and the pane's own shell keeps its
    // folder and lives on after Codex ends.
    std::string line = "(";
    for (const auto& word : words) line += " " + word;
    line += " )";
    return Built{.command = line, .display = line};
}

std::optional<CodexRelaunchCommand::Rejection> CodexRelaunchCommand::injectionCheck(std::string_view line) {
    if (auto problem = accounts::relaunchLineProblem(line)) return Rejection{Kind::unsafeText, *problem};
    return std::nullopt;
}

}  // namespace tarnwick
