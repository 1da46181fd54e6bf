#include "Tarnwick/Core/Accounts/ClaudeRelaunchCommand.h"

#include "Tarnwick/Core/Accounts/AccountFiles.h"
#include "Tarnwick/Core/Accounts/RelaunchLine.h"
#include "Tarnwick/Core/AgentConfig/QuotedText.h"

namespace tarnwick {

namespace {

using Kind = ClaudeRelaunchCommand::Rejection::Kind;
using Flags = std::set<std::string, std::less<>>;

constexpr std::string_view masked = "\u2026";

ClaudeRelaunchCommand::Rejection reject(Kind kind, std::string_view payload = {}) {
    return {kind, std::string(payload)};
}

bool isFlagLike(std::string_view argument) { return argument.starts_with("-"); }

}  // namespace

std::string ClaudeRelaunchCommand::Rejection::description() const {
    switch (kind) {
        case Kind::argv0: return "実行ファイルが claude でない: " + payload;
        case Kind::unknownFlag: return "対応していない引数: " + payload;
        case Kind::positional: return "位置引数(初期プロンプト等)";
        case Kind::inlineJSON: return payload + " にインライン JSON";
        case Kind::missingValue: return payload + " の値が無い";
        case Kind::unsafeText: return "コマンドが注入検査を通らない: " + payload;
        case Kind::emptyArgv: return "argv が空";
        case Kind::worktree: return "--worktree 起動";
        case Kind::oneShot: return "-p / --print 起動";
        case Kind::doubleDash: return "`--` 以降の引数";
    }
    return {};
}

const std::map<std::string, Kind, std::less<>>& ClaudeRelaunchCommand::rejectedFlags() {
    static const std::map<std::string, Kind, std::less<>> table = {
        {"--worktree", Kind::worktree}, {"-w", Kind::worktree}, {"-p", Kind::oneShot}, {"--print", Kind::oneShot}};
    return table;
}

const Flags& ClaudeRelaunchCommand::droppedValueless() {
    static const Flags table = {"--continue", "-c", "--fork-session"};
    return table;
}

const Flags& ClaudeRelaunchCommand::droppedValued() {
    static const Flags table = {"--session-id"};
    return table;
}

const Flags& ClaudeRelaunchCommand::droppedOptionalValue() {
    static const Flags table = {"--resume", "-r", "--from-pr", "--teleport"};
    return table;
}

const Flags& ClaudeRelaunchCommand::valuelessFlags() {
    static const Flags table = {"--dangerously-skip-permissions",
                                "--verbose",
                                "--ide",
                                "--chrome",
                                "--no-chrome",
                                "--safe-mode",
                                "--strict-mcp-config",
                                "--debug"};
    return table;
}

const Flags& ClaudeRelaunchCommand::valuedFlags() {
    static const Flags table = {
        "--model",           "-m",         "--permission-mode", "--effort",    "--append-system-prompt",
        "--setting-sources", "--settings", "--plugin-dir",      "--mcp-config"};
    return table;
}

const Flags& ClaudeRelaunchCommand::pathOnlyFlags() {
    static const Flags table = {"--settings", "--mcp-config"};
    return table;
}

const Flags& ClaudeRelaunchCommand::variadicFlags() {
    static const Flags table = {"--add-dir", "--allowedTools", "--disallowedTools"};
    return table;
}

const Flags& ClaudeRelaunchCommand::displayVisibleValues() {
    static const Flags table = {"--model", "-m", "--permission-mode", "--effort"};
    return table;
}

std::variant<ClaudeRelaunchCommand::Parsed, ClaudeRelaunchCommand::Rejection> ClaudeRelaunchCommand::parse(
    const std::vector<std::string>& argv) {
    if (argv.empty()) return reject(Kind::emptyArgv);
    const std::string& argv0 = argv[0];
    const auto slash = argv0.find_last_of('/');
    const std::string_view last =
        slash == std::string::npos ? std::string_view(argv0) : std::string_view(argv0).substr(slash + 1);
    // A relative path would run whatever "claude" the new directory holds.
    if (last != "claude" || (argv0 != "claude" && !argv0.starts_with("/"))) return reject(Kind::argv0, argv0);

    Parsed parsed{.argv0 = argv0, .flags = {}};
    std::size_t i = 1;
    while (i < argv.size()) {
        const std::string& argument = argv[i];
        if (argument == "--") return reject(Kind::doubleDash);
        if (!isFlagLike(argument) || argument.size() < 2) return reject(Kind::positional, argument);
        const auto [name, inlineValue] = accounts::splitFlag(argument);
        if (auto found = rejectedFlags().find(name); found != rejectedFlags().end()) return reject(found->second);
        if (droppedValueless().contains(name)) {
            i += 1;
        } else if (droppedValued().contains(name)) {
            i += inlineValue ? 1 : 2;
        } else if (droppedOptionalValue().contains(name)) {
            i += 1;
            if (!inlineValue && i < argv.size() && !isFlagLike(argv[i])) i += 1;
        } else if (valuelessFlags().contains(name)) {
            parsed.flags.push_back(argument);
            i += 1;
        } else if (valuedFlags().contains(name)) {
            std::string value;
            if (inlineValue) {
                value = std::string(*inlineValue);
                i += 1;
            } else if (i + 1 < argv.size()) {
                value = argv[i + 1];
                i += 2;
            } else {
                return reject(Kind::missingValue, name);
            }
            if (pathOnlyFlags().contains(name)) {
                const auto start = value.find_first_not_of(" \t");
                if (start != std::string::npos && (value[start] == '{' || value[start] == '['))
                    return reject(Kind::inlineJSON, name);
            }
            parsed.flags.emplace_back(name);
            parsed.flags.push_back(std::move(value));
        } else if (variadicFlags().contains(name)) {
            std::vector<std::string> values;
            if (inlineValue) values.emplace_back(*inlineValue);
            i += 1;
            while (i < argv.size() && !isFlagLike(argv[i])) values.push_back(argv[i++]);
            if (values.empty()) return reject(Kind::missingValue, name);
            parsed.flags.emplace_back(name);
            parsed.flags.insert(parsed.flags.end(), values.begin(), values.end());
        } else {
            return reject(Kind::unknownFlag, name);
        }
    }
    return parsed;
}

std::variant<ClaudeRelaunchCommand::Built, ClaudeRelaunchCommand::Rejection> ClaudeRelaunchCommand::build(
    const Parsed& parsed, const std::string& cwd, const std::optional<std::string>& sessionId,
    const std::optional<std::string>& targetRawDir) {
    if (sessionId && !accounts::isConversationId(*sessionId)) return reject(Kind::unsafeText, "id");

    auto assemble = [&](bool mask) {
        std::vector<std::string> words = {"cd", shellQuote(cwd), "&&", "exec", "env", "-u", "CLAUDE_CONFIG_DIR"};
        if (targetRawDir) words.push_back("CLAUDE_CONFIG_DIR=" + shellQuote(*targetRawDir));
        words.push_back(shellQuote(parsed.argv0));
        const auto& flags = parsed.flags;
        std::size_t i = 0;
        while (i < flags.size()) {
            const std::string_view name = accounts::splitFlag(flags[i]).name;
            words.push_back(shellQuote(flags[i]));
            if (valuelessFlags().contains(name)) {
                i += 1;
            } else if (valuedFlags().contains(name) && i + 1 < flags.size()) {
                const bool hide = mask && !displayVisibleValues().contains(name);
                words.push_back(hide ? std::string(masked) : shellQuote(flags[i + 1]));
                i += 2;
            } else if (variadicFlags().contains(name)) {
                i += 1;
                bool maskedOne = false;
                while (i < flags.size() && !isFlagLike(flags[i])) {
                    // A run of hidden values shows as one mark.
                    if (!mask)
                        words.push_back(shellQuote(flags[i]));
                    else if (!maskedOne)
                        words.emplace_back(masked);
                    maskedOne = true;
                    i += 1;
                }
            } else {
                i += 1;
            }
        }
        if (sessionId) {
            words.emplace_back("--resume");
            words.push_back(*sessionId);
        }
        std::string line = "(";
        for (const auto& word : words) line += " " + word;
        return line + " )";
    };
    return Built{.command = assemble(false), .display = assemble(true)};
}

std::optional<ClaudeRelaunchCommand::Rejection> ClaudeRelaunchCommand::injectionCheck(std::string_view line) {
    if (auto problem = accounts::relaunchLineProblem(line)) return reject(Kind::unsafeText, *problem);
    return std::nullopt;
}

}  // namespace tarnwick
