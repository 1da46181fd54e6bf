/*
 * Turns a command line into an exit code and a text, mostly JSON, about agent processes on this
 * machine. run() picks the command, checks its arguments and calls one handler; the handlers
 * question the detection library and build their answer with the toJson overloads and small
 * helpers for optional values. Wrong usage gives code 2 and a failure while working gives 1, while
 * finding nothing is a success that prints null or an empty text. There is no event loop, so tree
 * and stop sleep on the calling thread where time has to pass.
 */
#include "AgentPs.h"

#include <unistd.h>

#include <charconv>
#include <thread>

#include <QDateTime>

#include "Tarnwick/Core/AgentDetect/BoundedJSONLReader.h"
#include "Tarnwick/Core/AgentDetect/ClaudeConversationSnapshot.h"
#include "Tarnwick/Core/AgentDetect/DetachedProcessScanner.h"
#include "Tarnwick/Core/AgentDetect/PaneClaudeProbe.h"
#include "Tarnwick/Core/AgentDetect/PaneCodexProbe.h"
#include "Tarnwick/Core/AgentDetect/ProcessCardScan.h"
#include "TarnwickBase/JsonBytes.h"

namespace agentps {

using namespace tarnwick;
using nlohmann::ordered_json;

// Declared ahead because session() calls it before its definition further down. It has to stand
// outside the unnamed namespace, or it would declare a different function.
nlohmann::ordered_json toJson(const AgentInfo::ClaudeSession& s);

namespace {

constexpr const char* usage =
    "usage: agent-ps detect PID | session PID | tree PID [--token T] [--shell PID] |\n"
    "       classify -- ARGV... | jsonl FILE [--lines] | stop PID [--start-ticks N] |\n"
    "       conversation PID | transcript FILE --session ID | probe claude|codex SHELLPID";

// Code 2 marks a wrong command line and brings the usage text along; failures during the work
// return 1 without it.
Outcome fail(const std::string& text) { return {2, text + "\n" + usage}; }

std::optional<pid_t> parsePid(const std::string& text) {
    pid_t pid = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), pid);
    // The whole text must be one number of at least 1. "12x" stops at the x and is refused, a
    // number too large for pid_t sets ec, and 0 or -5 fail the last test. That matters for stop,
    // since signal calls read zero and negative ids as process groups.
    if (ec != std::errc() || ptr != text.data() + text.size() || pid < 1)
        return std::nullopt;
    return pid;
}

// A missing value becomes JSON null, so the key stays in the output and readers can count on its
// being there.
nlohmann::ordered_json optionalText(const std::optional<std::string>& text) {
    return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json();
}

nlohmann::ordered_json optionalTime(const std::optional<WallTime>& t) {
    return t ? nlohmann::ordered_json(isoTime(*t)) : nlohmann::ordered_json();
}

nlohmann::ordered_json agentJson(const std::optional<ProcessAgent>& agent) {
    if (!agent)
        return nullptr;
    return ordered_json{{"kind", agentKindName(agent->kind)},
                        {"model", optionalText(agent->model)},
                        {"effort", optionalText(agent->effort)},
                        {"detail", optionalText(agent->detail())}};
}

std::optional<std::string> cwdOf(pid_t pid) {
    char target[4096];
    auto link = "/proc/" + std::to_string(pid) + "/cwd";
    // readlink writes no terminating zero, so the string is built from the returned length. A
    // process that has ended, or one whose link may not be read, gives -1 and so no folder.
    ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    if (n <= 0)
        return std::nullopt;
    return std::string(target, static_cast<std::size_t>(n));
}

Outcome detect(pid_t pid) {
    auto info = AgentInfo::detect(pid, ProcessInspector::name(pid), cwdOf(pid));
    // A process that is not recognised as an agent is an answer, not an error: null with exit code
    // 0.
    if (!info)
        return {0, "null"};
    ordered_json out{{"kind", agentKindName(info->kind)},
                     {"model", optionalText(info->model)},
                     {"effort", optionalText(info->effort)},
                     {"oneShot", info->oneShot},
                     {"summary", optionalText(info->summary())}};
    return {0, tarnwick::base::dumpRepaired(out, 2)};
}

Outcome session(pid_t pid) {
    auto s = AgentInfo::claudeSessionVerified(pid, std::nullopt);
    return {0, s ? tarnwick::base::dumpRepaired(toJson(*s), 2) : "null"};
}

const char* infraName(InfraKind kind) {
    switch (kind) {
    case InfraKind::none: return "none";
    case InfraKind::node: return "node";
    case InfraKind::subtree: return "subtree";
    }
    // Reached for a value outside the enumerators. The switch has no default, so a compiler can
    // still warn when an enumerator is added and not handled.
    return "none";
}

// Judges an argument list alone, without looking at a running process. The keys "cohabitant" and
// "oneShot" appear only when a kind was recognised, and "cohabitant" only if the classifier also
// returns a result; the other three are always present.
Outcome classify(const std::vector<std::string>& argv) {
    ordered_json out;
    out["processAgent"] = agentJson(ProcessClassification::processAgent(argv));
    auto kind = agentKindFromProcess(std::nullopt, argv);
    out["kind"] = kind ? nlohmann::ordered_json(agentKindName(*kind)) : nlohmann::ordered_json();
    if (kind) {
        // The classifier wants a chain of processes, so the arguments are wrapped as a single
        // entry with the placeholder pid 0.
        std::vector<CohabProc> chain{CohabProc{.pid = 0, .argv = argv}};
        auto cohab = ProcessClassification::classifyCohabitant(agentKindName(*kind), chain);
        if (cohab) {
            const char* mode = cohab->mode == CohabInvocation::Mode::cli   ? "cli"
                               : cohab->mode == CohabInvocation::Mode::mcp ? "mcp"
                                                                          : "other";
            out["cohabitant"] = ordered_json{{"mode", mode},
                                             {"model", optionalText(cohab->model)},
                                             {"prompt", optionalText(cohab->prompt)}};
        }
        out["oneShot"] = AgentInfo::isOneShot(*kind, argv);
    }
    out["infrastructure"] = infraName(ProcessClassification::infrastructureKind(argv, std::nullopt));
    return {0, tarnwick::base::dumpRepaired(out, 2)};
}

// Reads the file chunk by chunk through one reader, which keeps the offset and the counters
// between calls. A read error ends the command with code 1 and drops the lines gathered so far.
Outcome jsonl(const std::string& path, bool printLines) {
    BoundedJSONLReader reader;
    ordered_json lines = ordered_json::array();
    std::size_t count = 0;
    for (;;) {
        auto chunk = reader.read(path);
        if (!chunk)
            return {1, "agent-ps: " + path + ": " + chunk.error().detail};
        std::size_t i = 0;
        while (i < chunk->size()) {
            // Relies on each chunk ending in a newline. Without one, find() gives npos, and npos +
            // 1 wraps to 0, which would start the same chunk again.
            auto end = chunk->find('\n', i);
            ++count;
            if (printLines) {
                // Parsing is told not to throw; a line that is not JSON is recorded as null, so
                // the records stay in step with the line count.
                auto parsed = ordered_json::parse(chunk->substr(i, end - i), nullptr, false);
                lines.push_back(parsed.is_discarded() ? ordered_json() : parsed);
            }
            i = end + 1;
        }
        // An empty chunk is not yet the end of the file: while an overlong line is being
        // discarded, a read may yield nothing although more follows. With offset 100 of 500 and
        // discardingLine set, the loop reads on; with it clear, the loop stops even short of
        // fileSize, because another read need not bring anything new.
        if (chunk->empty() && (reader.offset >= reader.fileSize || !reader.discardingLine))
            break;
    }
    ordered_json out{{"offset", reader.offset},
                     {"fileSize", reader.fileSize},
                     {"lines", count},
                     {"skippedLines", reader.skippedLines},
                     {"compactedLines", reader.compactedLines}};
    if (printLines)
        out["records"] = lines;
    return {0, tarnwick::base::dumpRepaired(out, 2)};
}

// One local scanner, scanned on demand: the tool has no event loop.
class LocalDetachedTable : public DetachedTableSource {
public:
    // Scans before every answer, on the caller's thread, so the table is as fresh as the request
    // and each call costs a full scan.
    const DetachedProcessScanner::Table& requestTable() override {
        scanner_.scanNow();
        return scanner_.table();
    }

private:
    // Passes each question on to the static functions that read the real process table.
    class Source : public DetachedProcessScanner::Source {
    public:
        std::vector<DetachedProcessScanner::RawProc> processTable() override {
            return DetachedProcessScanner::processTable();
        }
        std::optional<DetachedProcessScanner::ArgsRead> readArgsAndToken(pid_t pid) override {
            return DetachedProcessScanner::readArgsAndToken(pid);
        }
        std::optional<std::string> executablePath(pid_t pid) override {
            return ProcessInspector::executablePath(pid);
        }
    };
    DetachedProcessScanner scanner_{std::make_unique<Source>(), [] { return std::chrono::steady_clock::now(); },
                                    nullptr};
};

// Lists the processes around an agent as the cards would show them. Token and shell can be given;
// otherwise they are worked out from the process itself, and the scan goes ahead even if that
// fails.
Outcome tree(pid_t pid, std::optional<std::string> token, std::optional<pid_t> shell) {
    if (!token) {
        auto read = ProcessInspector::environmentValue(pid, DetachedProcessScanner::tokenVariable);
        // A variable that is set but empty counts as no token.
        if (read.state == ProcessInspector::EnvRead::State::value && !read.value.empty())
            token = read.value;
    }
    if (!shell)
        if (auto record = ProcessInspector::statRecord(pid))
            shell = record->ppid;
    auto info = AgentInfo::detect(pid, ProcessInspector::name(pid), cwdOf(pid));
    LocalDetachedTable detached;
    ProcessCardScan scan(ProcessReader::proc(), detached, nullptr);
    // An unrecognised process is scanned as if it were claude, because the scan needs some kind;
    // the output still reports agentKind as null in that case.
    ProcessScanInputs inputs{.agentPid = pid,
                             .agentKind = info ? info->kind : AgentKind::claude,
                             .paneAlive = true,
                             .paneToken = token,
                             .paneShellPid = shell.value_or(0),
                             .links = {},
                             .subagentIds = {},
                             .autoCloseDone = false,
                             .now = std::chrono::system_clock::now()};
    scan.scanProcs(inputs);
    // The same scan object runs twice, so the second pass can build on what the first one saw. The
    // pause and the renewed time belong together: inputs.now is a stored moment and would
    // otherwise still be the one from before the sleep.
    std::this_thread::sleep_for(ProcessCardScan::freshScanInterval);
    inputs.now = std::chrono::system_clock::now();
    scan.scanProcs(inputs);
    ordered_json procs = ordered_json::array();
    for (const auto& card : scan.procs)
        procs.push_back(toJson(card));
    ordered_json orphans = ordered_json::array();
    for (const auto& orphan : scan.orphanProcs)
        orphans.push_back(toJson(orphan));
    ordered_json pulses = ordered_json::object();
    for (const auto& [key, at] : scan.returnPulses)
        pulses[key] = isoTime(at);
    ordered_json out{{"agentPid", pid},
                     {"agentKind", info ? nlohmann::ordered_json(agentKindName(info->kind)) : nlohmann::ordered_json()},
                     {"procs", procs},
                     {"orphanProcs", orphans},
                     {"returnPulses", pulses}};
    return {0, tarnwick::base::dumpRepaired(out, 2)};
}

// Stops one process and reports how. The start ticks tell it from a later process that was given
// the same pid. Given by the caller, they name the process the caller saw earlier; read here, they
// describe whichever process holds the pid now.
Outcome stop(pid_t pid, std::optional<std::uint64_t> startTicks) {
    if (!startTicks) {
        auto record = ProcessInspector::statRecord(pid);
        if (!record)
            return {1, "agent-ps: no process " + std::to_string(pid)};
        startTicks = record->startTicks;
    }
    ProcessCardScan scan(ProcessReader::proc(), DetachedTableSource::shared(), nullptr);
    // The scan stops cards, so a minimal one is made up with just the identity: id, pid and start
    // ticks.
    ChildProc card;
    card.id = "pid-" + std::to_string(pid);
    card.pid = pid;
    card.startTicks = startTicks;
    std::function<void()> later;
    // stop() hands its delayed second step to this callback instead of waiting. The step is kept
    // and run below after the grace period, since the tool would otherwise exit before it came
    // due. If none is handed over, the command ends at once.
    auto outcome = scan.stop(card, [&](std::chrono::milliseconds, std::function<void()> fn) { later = fn; });
    if (later) {
        std::this_thread::sleep_for(ProcessCardScan::stopGrace);
        later();
    }
    // Indexed by the outcome's numeric value, so the names must keep the order of its enumerators,
    // and a new enumerator needs a name here or the index runs past the array.
    const char* names[] = {"ignored", "refused", "group", "process"};
    ordered_json out{{"pid", pid}, {"outcome", names[static_cast<int>(outcome)]}};
    return {0, tarnwick::base::dumpRepaired(out, 2)};
}

// The text, or exit 1 with the failure's name.
Outcome rendered(const ClaudeConversationSnapshot::Rendered& result) {
    if (result.failure) return {1, ClaudeConversationSnapshot::readErrorName(result.failure->error)};
    // Without a failure the text has to be set, as it is dereferenced without a test.
    return {0, *result.text};
}

// A process without a verified session has no conversation: nothing printed.
Outcome conversation(pid_t pid) {
    auto source = ClaudeConversationSnapshot::source(pid);
    if (!source) return {0, ""};
    return rendered(ClaudeConversationSnapshot::read(*source));
}

}  // namespace

// Writes UTC with milliseconds and drops anything finer: 1.5009 seconds after the epoch gives
// 1970-01-01T00:00:01.500Z.
std::string isoTime(WallTime t) {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs).toStdString();
}

// Optional fields come out as null rather than being left out, and ordered_json keeps the keys in
// the order written here.
nlohmann::ordered_json toJson(const ChildProc& card) {
    return ordered_json{{"id", card.id},
                        {"pid", card.pid ? nlohmann::ordered_json(*card.pid) : nlohmann::ordered_json()},
                        {"parentID", optionalText(card.parentID)},
                        {"owner", optionalText(card.owner)},
                        {"kind", procKindName(card.kind)},
                        {"title", card.title},
                        {"command", card.command},
                        {"startedAt", optionalTime(card.startedAt)},
                        {"stopping", card.stopping},
                        {"ended", card.ended},
                        {"endedAt", optionalTime(card.endedAt)},
                        {"agent", agentJson(card.agent)}};
}

nlohmann::ordered_json toJson(const OrphanProc& orphan) {
    return ordered_json{{"pid", orphan.pid},       {"ppid", orphan.ppid},
                        {"depth", orphan.depth},   {"title", orphan.title},
                        {"command", orphan.command}, {"startedAt", optionalTime(orphan.startedAt)},
                        {"agent", agentJson(orphan.agent)}};
}

nlohmann::ordered_json toJson(const AgentInfo::ClaudeSession& s) {
    ordered_json out{{"id", s.id},
                     {"cwd", s.cwd},
                     {"startedAt", optionalTime(s.startedAt)},
                     {"name", optionalText(s.name)}};
    // procStart is a string in two forms: a tick count such as "12345" when the ticks are known,
    // otherwise an ISO time, or null if neither is known. A reader has to tell them apart by their
    // form.
    if (s.procStartTicks)
        out["procStart"] = std::to_string(*s.procStartTicks);
    else
        out["procStart"] = optionalTime(s.procStart);
    return out;
}

namespace {

// The one interactive agent below a shell, as the account switch would see it.
Outcome probe(const std::string& agent, pid_t shellPid) {
    // Begins as a complete "none" answer and the branches overwrite what they learn, so the same
    // five keys are printed whatever the result. A probe that finds nothing leaves it untouched.
    ordered_json out{
        {"outcome", "none"}, {"pid", nullptr}, {"implPid", nullptr}, {"args", nullptr}, {"reason", nullptr}};
    const auto ambiguous = [&](const std::string& reason) {
        out["outcome"] = "ambiguous";
        out["reason"] = reason;
    };
    if (agent == "claude") {
        const auto outcome = PaneClaudeProbe::probe(shellPid);
        if (const auto* f = std::get_if<PaneClaudeProbe::Found>(&outcome)) {
            out["outcome"] = "found";
            out["pid"] = f->pid;
            out["args"] = f->argv;
        } else if (const auto* a = std::get_if<PaneClaudeProbe::Ambiguous>(&outcome)) {
            ambiguous(a->reason);
        }
    } else if (agent == "codex") {
        const auto outcome = PaneCodexProbe::probe(shellPid);
        if (const auto* f = std::get_if<PaneCodexProbe::Found>(&outcome)) {
            out["outcome"] = "found";
            out["pid"] = f->pid;
            // Stays null when the probe names no separate process, and for claude, whose result
            // has no such field.
            if (f->implPid) out["implPid"] = *f->implPid;
            out["args"] = f->args;
        } else if (const auto* a = std::get_if<PaneCodexProbe::Ambiguous>(&outcome)) {
            ambiguous(a->reason);
        }
    } else {
        return fail("agent-ps: probe claude|codex SHELLPID");
    }
    return {0, tarnwick::base::dumpRepaired(out, 2)};
}

}  // namespace

// The order of the checks matters. classify comes first because what follows its "--" is free
// text; jsonl, transcript and probe come next, as their first argument is a file or an agent's
// name. Whatever remains must have a pid there, so "foo bar" fails as not a pid and "foo 12" as an
// unknown command.
Outcome run(const std::vector<std::string>& args) {
    if (args.empty())
        return fail("agent-ps: no command");
    const std::string& command = args[0];
    if (command == "classify") {
        if (args.size() < 2 || args[1] != "--")
            return fail("agent-ps: classify needs -- ARGV...");
        // "classify --" with nothing after it is allowed and classifies an empty argument list.
        return classify(std::vector<std::string>(args.begin() + 2, args.end()));
    }
    if (args.size() < 2)
        return fail("agent-ps: " + command + " needs an argument");
    if (command == "jsonl")
        return jsonl(args[1], args.size() > 2 && args[2] == "--lines");
    if (command == "transcript") {
        if (args.size() != 4 || args[2] != "--session") return fail("agent-ps: transcript FILE --session ID");
        return rendered(ClaudeConversationSnapshot::read({.sessionID = args[3], .path = args[1]}));
    }
    if (command == "probe") {
        if (args.size() != 3) return fail("agent-ps: probe claude|codex SHELLPID");
        auto shell = parsePid(args[2]);
        if (!shell) return fail("agent-ps: not a pid: " + args[2]);
        return probe(args[1], *shell);
    }
    auto pid = parsePid(args[1]);
    if (!pid)
        return fail("agent-ps: not a pid: " + args[1]);
    if (command == "detect")
        return detect(*pid);
    if (command == "session")
        return session(*pid);
    if (command == "conversation") return conversation(*pid);
    if (command == "tree") {
        std::optional<std::string> token;
        std::optional<pid_t> shell;
        // An option counts only with a value after it, so a trailing --token is reported as an
        // unknown option. When an option is repeated, the last value wins.
        for (std::size_t i = 2; i < args.size(); ++i) {
            if (args[i] == "--token" && i + 1 < args.size())
                token = args[++i];
            else if (args[i] == "--shell" && i + 1 < args.size()) {
                shell = parsePid(args[++i]);
                if (!shell)
                    return fail("agent-ps: not a pid: " + args[i]);
            } else
                return fail("agent-ps: unknown option " + args[i]);
        }
        return tree(*pid, token, shell);
    }
    if (command == "stop") {
        std::optional<std::uint64_t> ticks;
        // Accepts exactly the pid alone or the pid with --start-ticks and a value; any other
        // number of arguments is a usage error.
        if (args.size() == 4 && args[2] == "--start-ticks") {
            std::uint64_t value = 0;
            auto [ptr, ec] = std::from_chars(args[3].data(), args[3].data() + args[3].size(), value);
            // The count must be consumed whole and fit 64 bits. The type is unsigned, so "-1" is
            // refused and does not wrap to a huge number.
            if (ec != std::errc() || ptr != args[3].data() + args[3].size())
                return fail("agent-ps: bad tick count " + args[3]);
            ticks = value;
        } else if (args.size() != 2) {
            return fail("agent-ps: stop PID [--start-ticks N]");
        }
        return stop(*pid, ticks);
    }
    return fail("agent-ps: unknown command " + command);
}

}  // namespace agentps
