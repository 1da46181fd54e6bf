#include "SwitchCommands.h"

#include <charconv>
#include <map>
#include <set>

#include <nlohmann/json.hpp>

#include "Tarnwick/Core/Accounts/ClaudeAccountSetup.h"
#include "Tarnwick/Core/Accounts/ClaudeRelaunchCommand.h"
#include "Tarnwick/Core/Accounts/CodexRelaunchCommand.h"
#include "Tarnwick/Core/Accounts/CodexRollout.h"

namespace tarnwick {

namespace {

using json = nlohmann::json;
using FileStamp = ClaudeAccountSetup::FileStamp;

constexpr const char* usageText =
    "usage: tarnwick-accounts relaunch claude --cwd C [--session S] [--target DIR] -- ARGV...\n"
    "       tarnwick-accounts relaunch codex --cwd C [--thread T] [--target DIR] [--default DIR] --real PATH "
    "--socket S -- ARGS...\n"
    "       tarnwick-accounts check claude|codex LINE | compare SRC DST | stamp FILE\n"
    "       tarnwick-accounts place claude --session S --cwd C --source DIR --target DIR --transcript F\n"
    "                         [--expect-source] [--expect-target SIZE:MTIME_NS|none] [--records DIR]\n"
    "       tarnwick-accounts rollout lookup HOME ID | rollout head FILE ID\n"
    "       tarnwick-accounts rollout place --source F --source-home H --target-home H2 --thread T\n"
    "                         [--expect-target DEV:INO:SIZE:MTIME_NS|none] --quarantine DIR\n";

int usage(std::string& err) {
    err = usageText;
    return 2;
}

// "--name value" options from `from` up to "--" (or the end); `switches`
// take no value. Nothing on an unknown or valueless option.
struct Options {
    std::map<std::string, std::string> values;
    std::set<std::string> switches;
    std::vector<std::string> rest;  // after "--"
    std::optional<std::string> get(const std::string& name) const {
        auto found = values.find(name);
        return found == values.end() ? std::nullopt : std::optional(found->second);
    }
};

std::optional<Options> readOptions(const std::vector<std::string>& a, std::size_t from,
                                   const std::set<std::string>& valued, const std::set<std::string>& switches = {}) {
    Options options;
    for (std::size_t i = from; i < a.size(); ++i) {
        if (a[i] == "--") {
            options.rest.assign(a.begin() + static_cast<std::ptrdiff_t>(i) + 1, a.end());
            return options;
        }
        if (switches.contains(a[i])) {
            options.switches.insert(a[i]);
        } else if (valued.contains(a[i]) && i + 1 < a.size()) {
            options.values[a[i]] = a[i + 1];
            ++i;
        } else {
            return std::nullopt;
        }
    }
    return options;
}

// Decimal fields separated by ":".
template <std::size_t N>
std::optional<std::array<std::int64_t, N>> numbers(const std::string& text) {
    std::array<std::int64_t, N> out{};
    const char* p = text.data();
    const char* end = text.data() + text.size();
    for (std::size_t i = 0; i < N; ++i) {
        auto [next, ec] = std::from_chars(p, end, out[i]);
        if (ec != std::errc() || (i + 1 < N ? (next == end || *next != ':') : next != end)) return std::nullopt;
        p = next + 1;
    }
    return out;
}

json optionalText(const std::optional<std::string>& value) { return value ? json(*value) : json(nullptr); }

template <typename Built, typename Rejection>
int builtOrRejected(const std::variant<Built, Rejection>& built, std::string& out) {
    if (const auto* rejection = std::get_if<Rejection>(&built)) {
        out = json{{"rejection", rejection->description()}}.dump() + "\n";
        return 1;
    }
    const auto& line = std::get<Built>(built);
    out = json{{"command", line.command}, {"display", line.display}}.dump() + "\n";
    return 0;
}

template <typename Command>
int relaunchWith(const std::variant<typename Command::Parsed, typename Command::Rejection>& parsed,
                 const std::function<std::variant<typename Command::Built, typename Command::Rejection>(
                     const typename Command::Parsed&)>& build,
                 std::string& out) {
    if (const auto* rejection = std::get_if<typename Command::Rejection>(&parsed)) {
        out = json{{"rejection", rejection->description()}}.dump() + "\n";
        return 1;
    }
    auto built = build(std::get<typename Command::Parsed>(parsed));
    if (const auto* line = std::get_if<typename Command::Built>(&built))
        if (auto rejection = Command::injectionCheck(line->command)) built = *rejection;
    return builtOrRejected(built, out);
}

int relaunch(const std::vector<std::string>& a, std::string& out, std::string& err) {
    if (a[1] == "claude") {
        auto options = readOptions(a, 2, {"--cwd", "--session", "--target"});
        if (!options || !options->get("--cwd")) return usage(err);
        return relaunchWith<ClaudeRelaunchCommand>(
            ClaudeRelaunchCommand::parse(options->rest),
            [&](const ClaudeRelaunchCommand::Parsed& parsed) {
                return ClaudeRelaunchCommand::build(parsed, *options->get("--cwd"), options->get("--session"),
                                                    options->get("--target"));
            },
            out);
    }
    if (a[1] == "codex") {
        auto options = readOptions(a, 2, {"--cwd", "--thread", "--target", "--default", "--real", "--socket"});
        if (!options || !options->get("--cwd") || !options->get("--real") || !options->get("--socket"))
            return usage(err);
        return relaunchWith<CodexRelaunchCommand>(
            CodexRelaunchCommand::parse(options->rest),
            [&](const CodexRelaunchCommand::Parsed& parsed) {
                return CodexRelaunchCommand::build(parsed, *options->get("--cwd"), options->get("--thread"),
                                                   options->get("--target"), options->get("--default"),
                                                   *options->get("--real"), *options->get("--socket"));
            },
            out);
    }
    return usage(err);
}

int check(const std::vector<std::string>& a, std::string& out, std::string& err) {
    if (a.size() != 3) return usage(err);
    std::optional<std::string> rejection;
    if (a[1] == "claude") {
        if (auto r = ClaudeRelaunchCommand::injectionCheck(a[2])) rejection = r->description();
    } else if (a[1] == "codex") {
        if (auto r = CodexRelaunchCommand::injectionCheck(a[2])) rejection = r->description();
    } else {
        return usage(err);
    }
    out = json{{"rejection", optionalText(rejection)}}.dump() + "\n";
    return rejection ? 1 : 0;
}

int stamp(const std::vector<std::string>& a, std::string& out) {
    const auto fileStamp = FileStamp::of(a[1]);
    const auto probe = CodexRollout::Stamp::probe(a[1]);
    json j = {{"stamp", nullptr}, {"rollout", nullptr}};
    if (fileStamp && fileStamp->mtimeNs)
        j["stamp"] = std::to_string(fileStamp->size) + ":" + std::to_string(*fileStamp->mtimeNs);
    if (probe.kind == CodexRollout::Stamp::Probe::Kind::present) {
        const auto& s = probe.stamp;
        j["rollout"] = std::to_string(s.dev) + ":" + std::to_string(s.ino) + ":" + std::to_string(s.size) + ":" +
                       std::to_string(s.mtimeNs);
    }
    j["probe"] = probe.kind == CodexRollout::Stamp::Probe::Kind::present   ? "present"
                 : probe.kind == CodexRollout::Stamp::Probe::Kind::missing ? "missing"
                                                                           : "notRegular";
    out = j.dump() + "\n";
    return 0;
}

int placeClaude(const std::vector<std::string>& a, std::string& out, std::string& err) {
    auto options = readOptions(
        a, 2, {"--session", "--cwd", "--source", "--target", "--transcript", "--expect-target", "--records"},
        {"--expect-source"});
    if (!options) return usage(err);
    for (const char* required : {"--session", "--cwd", "--source", "--target", "--transcript"})
        if (!options->get(required)) return usage(err);
    const std::string transcript = *options->get("--transcript");
    std::optional<FileStamp> expectSource;
    if (options->switches.contains("--expect-source")) {
        // As the switch does: the source's stamp just before the call.
        expectSource = FileStamp::of(transcript);
        if (!expectSource) expectSource = FileStamp{.size = 0, .mtimeNs = std::nullopt};
    }
    std::optional<FileStamp> expectTarget;
    if (auto text = options->get("--expect-target"); text && *text != "none") {
        auto fields = numbers<2>(*text);
        if (!fields || (*fields)[0] < 0) return usage(err);
        expectTarget = FileStamp{.size = static_cast<std::uint64_t>((*fields)[0]), .mtimeNs = (*fields)[1]};
    }
    const auto placement = ClaudeAccountSetup::placeConversation(
        *options->get("--session"), *options->get("--cwd"), *options->get("--source"), *options->get("--target"),
        transcript, expectSource, expectTarget,
        options->get("--records").value_or(ClaudeAccountSetup::defaultRecordsDir()));
    out = json{{"placed", placement.placed}, {"warnings", placement.warnings}, {"error", optionalText(placement.error)}}
              .dump() +
          "\n";
    return placement.error ? 1 : 0;
}

int rollout(const std::vector<std::string>& a, std::string& out, std::string& err) {
    if (a[1] == "lookup" && a.size() == 4) {
        const auto lookup = CodexRollout::lookupRollout(a[2], a[3]);
        out = json{{"result", CodexRollout::lookupName(lookup.kind)},
                   {"path", lookup.kind == CodexRollout::Lookup::Kind::found ? json(lookup.path) : json(nullptr)}}
                  .dump() +
              "\n";
        return lookup.kind == CodexRollout::Lookup::Kind::found ? 0 : 1;
    }
    if (a[1] == "head" && a.size() == 4) {
        const bool matches = CodexRollout::headMatches(a[2], a[3]);
        out = json{{"matches", matches}}.dump() + "\n";
        return matches ? 0 : 1;
    }
    if (a[1] != "place") return usage(err);
    auto options = readOptions(
        a, 2, {"--source", "--source-home", "--target-home", "--thread", "--expect-target", "--quarantine"});
    if (!options) return usage(err);
    for (const char* required : {"--source", "--source-home", "--target-home", "--thread", "--quarantine"})
        if (!options->get(required)) return usage(err);
    std::optional<CodexRollout::Stamp> expectTarget;
    if (auto text = options->get("--expect-target"); text && *text != "none") {
        auto fields = numbers<4>(*text);
        if (!fields || (*fields)[1] < 0 || (*fields)[2] < 0) return usage(err);
        expectTarget = CodexRollout::Stamp{.dev = (*fields)[0],
                                           .ino = static_cast<std::uint64_t>((*fields)[1]),
                                           .size = static_cast<std::uint64_t>((*fields)[2]),
                                           .mtimeNs = (*fields)[3]};
    }
    const auto placement =
        CodexRollout::place(*options->get("--source"), *options->get("--source-home"), *options->get("--target-home"),
                            *options->get("--thread"), expectTarget, *options->get("--quarantine"));
    out = json{{"placed", placement.placed}, {"warnings", placement.warnings}, {"error", optionalText(placement.error)}}
              .dump() +
          "\n";
    return placement.error ? 1 : 0;
}

}  // namespace

std::optional<int> runSwitchCommand(const std::vector<std::string>& a, std::string& out, std::string& err) {
    static const std::set<std::string> commands = {"relaunch", "check", "compare", "stamp", "place", "rollout"};
    if (a.empty() || !commands.contains(a[0])) return std::nullopt;
    if (a.size() < 2) return usage(err);
    const std::string& command = a[0];
    if (command == "relaunch") return relaunch(a, out, err);
    if (command == "check") return check(a, out, err);
    if (command == "compare") {
        if (a.size() != 3) return usage(err);
        out = json{{"result", ClaudeAccountSetup::compareName(ClaudeAccountSetup::compareTranscript(a[1], a[2]))}}
                  .dump() +
              "\n";
        return 0;
    }
    if (command == "stamp") return a.size() == 2 ? stamp(a, out) : usage(err);
    if (command == "place") return a[1] == "claude" ? placeClaude(a, out, err) : usage(err);
    return rollout(a, out, err);
}

}  // namespace tarnwick
