/*
 * Decides whether the agent running under a pane's shell can be moved to another account, and
 * whether a conversation is already in use in a config folder. The two eligibility checks follow
 * one path: the process table goes to a probe that finds the agent, then its environment and its
 * argument vector are judged, and the first obstacle comes back as an `Ineligible` whose
 * description is the Japanese text for it. The session checks read the JSON files under a folder's
 * `sessions` and compare them with the running processes. System access goes through `Reads`,
 * whose unset members are filled in at the start of a check, and no function here keeps state
 * between calls.
 */
#include "Tarnwick/Core/Accounts/PaneAccountSwitchChecks.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <variant>

#include <nlohmann/json.hpp>

#include "Tarnwick/Core/Accounts/ClaudeRelaunchCommand.h"
#include "Tarnwick/Core/Accounts/CodexAccountStore.h"
#include "Tarnwick/Core/Accounts/CodexRelaunchCommand.h"
#include "Tarnwick/Core/AgentDetect/PaneClaudeProbe.h"
#include "Tarnwick/Core/AgentDetect/PaneCodexProbe.h"
#include "TarnwickBase/JsonBytes.h"
#include "TarnwickBase/RegularFile.h"

namespace tarnwick {

namespace {

namespace fs = std::filesystem;
using Ineligible = PaneAccountSwitchValues::Ineligible;
using IKind = Ineligible::Kind;

// The first of `names` set to a non-empty value, in list order (not the
// environment's order).
std::optional<std::string> firstRejectedVariable(const std::vector<std::string>& env,
                                                 std::initializer_list<std::string_view> names) {
    // Names are the outer loop, so with two of them set the one listed first is reported however
    // the environment is ordered. An entry counts only with at least one character after the `=`:
    // "CODEX_API_KEY=" has 14 characters, not more than 13 + 1, so it passes like an unset
    // variable. The test for `=` keeps out longer names that merely start the same.
    for (std::string_view name : names)
        for (const std::string& entry : env)
            if (entry.size() > name.size() + 1 && entry.compare(0, name.size(), name) == 0 && entry[name.size()] == '=')
                return std::string(name);
    return std::nullopt;
}

// Refuses only a name that was read and is not on the list; a shell whose name cannot be read
// passes this check.
std::optional<Ineligible> shellKindProblem(pid_t shellPid, const PaneAccountSwitchChecks::Reads& reads) {
    auto name = reads.shellName(shellPid);
    if (name && !PaneAccountSwitchChecks::isKnownShell(*name)) return Ineligible{IKind::shellKind, *name};
    return std::nullopt;
}

std::optional<std::string> readSessionFile(const std::string& path) {
    // The size limit itself is refused, as for every session file read.
    auto text = base::readWholeFile(path, AgentInfo::maxSessionFileBytes - 1);
    if (!text) return std::nullopt;
    return std::move(*text);
}

// A missing key and a value of another type both give none, so a `procStart` written as a JSON
// number counts as absent.
std::optional<std::string> stringField(const nlohmann::json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

}  // namespace

std::string_view stateName(PaneAccountSwitchValues::State state) {
    using S = PaneAccountSwitchValues::State;
    switch (state) {
        case S::idle: return "idle";
        case S::preflight: return "preflight";
        case S::pending: return "pending";
        case S::exiting: return "exiting";
        case S::finalizing: return "finalizing";
        case S::relaunching: return "relaunching";
        case S::firstRun: return "firstRun";
        case S::loginWait: return "loginWait";
        case S::done: return "done";
        case S::failed: return "failed";
    }
    // Reached only by a value that matches no case above; the switch has no default branch.
    return "idle";
}

// An empty CODEX_HOME counts as unset. `raw` keeps the variable as it was written, while `path`
// comes from the account store.
PaneAccountSwitchValues::Target PaneAccountSwitchValues::Target::codexDefault(const std::string& displayName) {
    std::optional<std::string> raw;
    if (const char* value = std::getenv("CODEX_HOME"); value && *value) raw = value;
    return {.storeName = std::nullopt,
            .displayName = displayName,
            .dir = {.raw = raw, .path = CodexAccountStore::defaultDir()},
            .uuid = "",
            .kind = AgentKind::codex};
}

// What `payload` holds depends on the kind: the whole message for the first three, a name to build
// into the text for `apiKeyEnv` and `shellKind`, and nothing that is shown for the other listed
// kinds. With `apiKeyEnv` and "OPENAI_API_KEY" the text is "OPENAI_API_KEY による起動".
std::string PaneAccountSwitchValues::Ineligible::description() const {
    switch (kind) {
        case IKind::ambiguous:
        case IKind::argv:
        case IKind::targetDiverged: return payload;
        case IKind::apiKeyEnv: return payload + " による起動";
        case IKind::shellKind: return "対応していないシェル: " + payload;
        case IKind::noShell: return "シェルが無い";
        case IKind::noClaude: return "claude が動いていない";
        case IKind::envUnavailable: return "プロセスの環境を確定できない";
        case IKind::sessionUnverified: return "session id を確認できない";
        case IKind::cwdMismatch: return "claude の cwd が session と一致しない";
        case IKind::cwdMissing: return "cwd が消えている";
        case IKind::transcriptMissing: return "会話の履歴が見つからない";
        case IKind::transcriptInvalid: return "履歴ファイルが不正";
        case IKind::executableMissing: return "claude の実行ファイルが見つからない";
        case IKind::targetNotLoggedIn: return "切替先がログインしていない";
        case IKind::targetLocked: return "切替先が使用中";
        case IKind::targetInUse: return "切替先で同じ会話が動作中";
        case IKind::targetUnknownUse: return "切替先の利用状況を確認できない";
        case IKind::targetNotWritable: return "切替先に履歴を置けない";
        case IKind::resourceBusy: return "同じ会話が別の切替で使用中";
        case IKind::broadcast: return "ブロードキャスト入力中";
        case IKind::exec: return "シェルが残っていない起動";
    }
    return payload;
}

// Compares the whole name, so "fish" or a full path such as "/bin/zsh" is refused. The forms with
// a leading dash are how login shells name themselves.
bool PaneAccountSwitchChecks::isKnownShell(std::string_view name) {
    return name == "zsh" || name == "bash" || name == "sh" || name == "-zsh" || name == "-bash";
}

// Works on a copy and fills only what is unset, so a caller can replace a single read and keep the
// system's own for the rest.
PaneAccountSwitchChecks::Reads PaneAccountSwitchChecks::Reads::withDefaults() const {
    Reads r = *this;
    if (!r.table) r.table = [] { return ProcessInspector::processTable(); };
    r.probe = r.probe.withDefaults();
    if (!r.argsAndEnvironment)
        r.argsAndEnvironment = [](pid_t pid) { return ProcessInspector::argsAndEnvironment(pid); };
    if (!r.shellName) r.shellName = [](pid_t pid) { return ProcessInspector::name(pid); };
    if (!r.liveness) r.liveness = [](pid_t pid) { return ProcessInspector::liveness(pid, std::nullopt); };
    if (!r.startTicks)
        r.startTicks = [](pid_t pid) -> std::optional<std::uint64_t> {
            auto record = ProcessInspector::statRecord(pid);
            if (!record) return std::nullopt;
            return record->startTicks;
        };
    return r;
}

// None means eligible. The checks run in a fixed order and the first problem wins; the shell's
// kind comes last, so a problem with the agent itself is reported before an unsupported shell.
std::optional<Ineligible> PaneAccountSwitchChecks::eligibility(std::optional<pid_t> shellPid, const Reads& given) {
    if (!shellPid || *shellPid < 1) return Ineligible{IKind::noShell, ""};
    const Reads reads = given.withDefaults();
    const auto outcome = PaneClaudeProbe::probe(*shellPid, reads.table(), reads.probe);
    if (const auto* ambiguous = std::get_if<PaneClaudeProbe::Ambiguous>(&outcome))
        return Ineligible{IKind::ambiguous, ambiguous->reason};
    const auto* found = std::get_if<PaneClaudeProbe::Found>(&outcome);
    if (!found) return Ineligible{IKind::noClaude, ""};

    const auto process = reads.argsAndEnvironment(found->pid);
    // Without the environment an API key setting cannot be ruled out, so an unreadable one refuses
    // the switch instead of passing.
    if (!process) return Ineligible{IKind::envUnavailable, ""};
    if (auto name = firstRejectedVariable(process->environment, {"ANTHROPIC_API_KEY", "ANTHROPIC_AUTH_TOKEN",
                                                                 "CLAUDE_CODE_USE_BEDROCK", "CLAUDE_CODE_USE_VERTEX"}))
        return Ineligible{IKind::apiKeyEnv, *name};
    // Only a variable that was read with a value can fail here, when that value does not convert
    // to a config folder; the other lookup states go on.
    const auto configDir = ProcessInspector::lookup(process->environment, "CLAUDE_CONFIG_DIR");
    if (configDir.state == ProcessInspector::EnvRead::State::value &&
        !AgentInfo::ClaudeConfigDir::fromEnvironmentValue(configDir.value))
        return Ineligible{IKind::envUnavailable, ""};

    // The probe's own argument vector is the one it judged; the relaunch is
    // built from that.
    const auto parsed = ClaudeRelaunchCommand::parse(found->argv);
    if (const auto* rejection = std::get_if<ClaudeRelaunchCommand::Rejection>(&parsed))
        return Ineligible{IKind::argv, rejection->description()};
    return shellKindProblem(*shellPid, reads);
}

// The same sequence as `eligibility`, with two additions: the process's home must be one of
// `dirs`, and `threadProblem` is asked at the end, once everything else has passed. An empty
// `threadProblem` skips that last step.
std::optional<Ineligible> PaneAccountSwitchChecks::eligibilityCodex(
    std::optional<pid_t> shellPid, const std::function<std::optional<std::string>()>& threadProblem,
    const CodexAccountDirs& dirs, const Reads& given) {
    if (!shellPid || *shellPid < 1) return Ineligible{IKind::noShell, ""};
    const Reads reads = given.withDefaults();
    const auto outcome = PaneCodexProbe::probe(*shellPid, reads.table(), reads.probe);
    if (const auto* ambiguous = std::get_if<PaneCodexProbe::Ambiguous>(&outcome))
        return Ineligible{IKind::ambiguous, ambiguous->reason};
    const auto* found = std::get_if<PaneCodexProbe::Found>(&outcome);
    // Uses `ambiguous`, which shows its payload as it stands, because the fixed text of `noClaude`
    // speaks of claude.
    if (!found) return Ineligible{IKind::ambiguous, "codex が動いていない"};

    const auto process = reads.argsAndEnvironment(found->pid);
    if (!process) return Ineligible{IKind::envUnavailable, ""};
    if (auto name = firstRejectedVariable(process->environment, {"OPENAI_API_KEY", "CODEX_API_KEY"}))
        return Ineligible{IKind::apiKeyEnv, *name};
    if (!codexHome(process->environment, dirs))
        return Ineligible{IKind::ambiguous, "CODEX_HOME が登録外のディレクトリ"};
    const auto parsed = CodexRelaunchCommand::parse(found->args);
    if (const auto* rejection = std::get_if<CodexRelaunchCommand::Rejection>(&parsed))
        return Ineligible{IKind::argv, rejection->description()};
    if (auto problem = shellKindProblem(*shellPid, reads)) return problem;
    if (threadProblem)
        if (auto reason = threadProblem()) return Ineligible{IKind::ambiguous, "会話を特定できない: " + *reason};
    return std::nullopt;
}

// Brings two spellings of a folder to one text so they can be compared with `==`. Where no links
// are involved, "/a/b/../c/" becomes "/a/c".
std::string PaneAccountSwitchChecks::normalizedPath(const std::string& path) {
    if (path.empty()) return path;
    fs::path p = fs::path(expandTilde(path)).lexically_normal();
    std::error_code ec;
    fs::path resolved = fs::weakly_canonical(p, ec);
    // If links cannot be resolved, the purely lexical form is used. Trailing slashes are then cut,
    // but a lone "/" stays.
    std::string text = (ec ? p : resolved).string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

// Returns the home together with the raw variable, or none when the variable points outside the
// known folders. The first CODEX_HOME entry decides, even if it is empty.
std::optional<std::pair<CodexHome, std::optional<std::string>>> PaneAccountSwitchChecks::codexHome(
    const std::vector<std::string>& env, const CodexAccountDirs& dirs) {
    constexpr std::string_view key = "CODEX_HOME=";
    std::optional<std::string> raw;
    for (const std::string& entry : env)
        if (entry.compare(0, key.size(), key) == 0) {
            raw = entry.substr(key.size());
            break;
        }
    // Unset and empty both mean the default home with no raw value. A variable that names the
    // default folder explicitly gives the same home below, but keeps its raw text.
    if (!raw || raw->empty()) return std::make_pair(CodexHome{}, std::optional<std::string>{});
    const std::string wanted = normalizedPath(*raw);
    if (wanted == normalizedPath(dirs.defaultDir())) return std::make_pair(CodexHome{}, raw);
    // The home takes the registered spelling, not the process's. With "/h/acct" registered and
    // CODEX_HOME set to "/h/acct/", `rawDir` is "/h/acct" and the raw value stays "/h/acct/".
    for (const std::string& dir : dirs.extras())
        if (wanted == normalizedPath(dir)) return std::make_pair(CodexHome{.rawDir = dir}, raw);
    return std::nullopt;
}

// True only when the hooks saw this very session start and no prompt has been submitted since;
// hook state belonging to another session id never counts.
bool PaneAccountSwitchChecks::looksFresh(const AgentTurnState::HookTurnState& hookTurn, const std::string& sessionId) {
    return hookTurn.sessionId == sessionId && hookTurn.sawSessionStart && !hookTurn.lastPromptSubmitAt;
}

// Session files are named by pid, and a pid can be reused, so the status is returned only after
// the file's start time has been matched to the running process. Every failure on the way gives
// none.
std::optional<std::string> PaneAccountSwitchChecks::sessionStatus(pid_t pid, const std::string& configDir,
                                                                  const Reads& given) {
    const Reads reads = given.withDefaults();
    const auto text = readSessionFile(configDir + "/sessions/" + std::to_string(pid) + ".json");
    if (!text) return std::nullopt;
    const auto parsed = base::parseAgentJson(*text);
    if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;

    // Both forms of the process's start are needed, ticks and wall time, because the file may
    // record either one.
    const auto ticks = reads.startTicks(pid);
    if (!ticks || *ticks == 0) return std::nullopt;
    const auto startWall = ProcessInspector::wallTime(*ticks);
    if (!startWall || secondsSince1970(*startWall) <= 0) return std::nullopt;

    // Only the start fields matter here; the session file parser wants an
    // id and a folder this check does not need.
    AgentInfo::ClaudeSession own;
    if (auto procStart = stringField(parsed, "procStart")) {
        std::uint64_t value = 0;
        const char* end = procStart->data() + procStart->size();
        // Ticks are accepted only if the whole string is a number that fits: "123456" becomes
        // 123456 ticks, while "123456x" stops before the end and is parsed as a date text instead.
        if (auto [ptr, ec] = std::from_chars(procStart->data(), end, value);
            !procStart->empty() && ec == std::errc() && ptr == end)
            own.procStartTicks = value;
        else
            own.procStart = AgentInfo::parseProcStart(*procStart);
    }
    // `startedAt` is a fallback, used only when `procStart` gave neither ticks nor a date. It is
    // in milliseconds, so 1700000000500 becomes 1700000000.5 seconds.
    if (!own.procStartTicks && !own.procStart)
        if (auto it = parsed.find("startedAt"); it != parsed.end() && it->is_number()) {
            const double ms = it->get<double>();
            if (std::isfinite(ms)) own.startedAt = wallTimeFromSeconds(ms / 1000.0);
        }
    if (!AgentInfo::sessionMatchesProcess(own, *ticks, startWall)) return std::nullopt;
    return stringField(parsed, "status");
}

// Looks for a process other than `excluding` that has `sessionId` open under `configDir`, by going
// through the folder's session files.
PaneAccountSwitchValues::Usage PaneAccountSwitchChecks::sessionUsage(const std::string& sessionId,
                                                                     const std::string& configDir,
                                                                     std::optional<pid_t> excluding,
                                                                     const Reads& given) {
    const Reads reads = given.withDefaults();
    const fs::path folder = fs::path(configDir) / "sessions";
    std::error_code ec;
    const auto status = fs::status(folder, ec);
    // Tested before `ec`, because a missing path may set the error code too. No folder means no
    // sessions, hence free, while a folder that cannot be examined or opened is unknown.
    if (status.type() == fs::file_type::not_found) return Usage::free;
    if (ec || status.type() != fs::file_type::directory) return Usage::unknown;
    fs::directory_iterator it(folder, ec);
    if (ec) return Usage::unknown;
    bool sawUnknown = false;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return Usage::unknown;
        const std::string name = it->path().filename().string();
        constexpr std::string_view ext = ".json";
        if (name.size() <= ext.size() || name.compare(name.size() - ext.size(), ext.size(), ext) != 0) continue;
        const std::string stem = name.substr(0, name.size() - ext.size());
        std::int32_t pid = 0;
        // The stem must be a number from end to end: "4312.json" gives pid 4312, while
        // "4312.tmp.json" stops at the dot and is skipped, as is a number too large for 32 bits.
        if (auto [ptr, perr] = std::from_chars(stem.data(), stem.data() + stem.size(), pid);
            perr != std::errc() || ptr != stem.data() + stem.size())
            continue;
        if (excluding && *excluding == pid) continue;
        const auto text = readSessionFile(it->path().string());
        if (!text) continue;
        const auto parsed = base::parseAgentJson(*text);
        if (parsed.is_discarded() || !parsed.is_object()) continue;
        // A file without a string `sessionId` compares as different and is skipped here, so
        // liveness is looked up only for files of this conversation.
        if (stringField(parsed, "sessionId") != sessionId) continue;
        // A living process settles the answer at once. A file whose process is gone is a leftover
        // and does not count. An undetermined one is only remembered, since a later file may still
        // show a living process.
        switch (reads.liveness(pid)) {
            case ProcessInspector::Liveness::alive: return Usage::inUse;
            case ProcessInspector::Liveness::gone: break;
            case ProcessInspector::Liveness::undetermined: sawUnknown = true; break;
        }
    }
    return sawUnknown ? Usage::unknown : Usage::free;
}

}  // namespace tarnwick
