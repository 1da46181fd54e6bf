/*
 * Works out which coding agent a process runs, and with what model and effort, from its command
 * line, the agent's configuration files and, for Claude Code, its session transcript. detect
 * drives the rest: it reads the process arguments, drops sign-in commands, then follows one branch
 * per agent through that agent's sources. The last state seen for a transcript is shared between
 * calls in a bounded map that must be used under stateMutex. Failed reads leave fields empty.
 */
#include "Tarnwick/Core/AgentDetect/AgentInfo.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>

#include <QDateTime>
#include <QString>

#include "Tarnwick/Core/AgentDetect/LruMap.h"
#include "TarnwickBase/JsonBytes.h"
#include "TarnwickBase/RegularFile.h"

namespace tarnwick {

namespace {

// Returns a copy, so the result may outlive the text it came from.
std::string trim(std::string_view text, std::string_view chars = " \t\r\n") {
    auto begin = text.find_first_not_of(chars);
    if (begin == std::string_view::npos)
        return {};
    auto end = text.find_last_not_of(chars);
    return std::string(text.substr(begin, end - begin + 1));
}

std::mutex& stateMutex() {
    static std::mutex m;
    return m;
}

// Callers must hold stateMutex for as long as they use the map or what it returned.
LruMap<std::string, AgentSessionState>& lastKnownState() {
    static LruMap<std::string, AgentSessionState> map(AgentInfo::lastKnownStateCapacity);
    return map;
}

}  // namespace

void clearTranscriptPathCache();  // ClaudeSession.cpp

void AgentInfo::clearCachesForTesting() {
    clearTranscriptPathCache();
    std::lock_guard lock(stateMutex());
    lastKnownState().clear();
}

std::size_t AgentInfo::lastKnownStateSizeForTesting() {
    std::lock_guard lock(stateMutex());
    return lastKnownState().size();
}

WallTime distantPast() {
    // 1800-01-01T00:00:00Z: far enough back, and the nanosecond clock can
    // still subtract it from today without overflowing.
    return wallTimeFromSeconds(-5364662400.0);
}

// Qt reads a text without a zone offset as local time. The result keeps milliseconds.
std::optional<WallTime> parseIsoDate(std::string_view text) {
    QString s = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    QDateTime t = QDateTime::fromString(s, Qt::ISODateWithMs);
    if (!t.isValid())
        t = QDateTime::fromString(s, Qt::ISODate);
    if (!t.isValid())
        return std::nullopt;
    return wallTimeFromSeconds(static_cast<double>(t.toMSecsSinceEpoch()) / 1000.0);
}

std::string AgentInfo::homeDirectory() {
    // An empty HOME counts as unset and falls through to the password database.
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    if (passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir)
        return pw->pw_dir;
    return "/";
}

std::string AgentInfo::expandTilde(const std::string& path) {
    if (path == "~")
        return homeDirectory();
    // The slash is kept: with home /home/u, "~/x" becomes "/home/u" + "/x". The "~name/x" form is
    // returned unchanged.
    if (path.starts_with("~/"))
        return homeDirectory() + path.substr(1);
    return path;
}

std::optional<std::string> AgentInfo::summary() const {
    std::string out;
    if (model)
        out = shortModelName(*model, kind);
    if (effort) {
        // The separator, a middle dot in UTF-8, is added only when a model name precedes the
        // effort.
        if (!out.empty())
            out += " \xC2\xB7 ";
        out += *effort;
    }
    if (!model && !effort)
        return std::nullopt;
    return out;
}

// Looks at the first plain word after the agent's own element. For "node /usr/bin/claude auth
// login" the base name matches at index 1, so the word tested is "auth" at index 2.
bool AgentInfo::runsSignIn(AgentKind kind, std::span<const std::string> argv) {
    if (kind == AgentKind::gemini) return false;
    // The agent's own element: the first, or the script an interpreter runs.
    std::size_t start = 0;
    // If none of the first three elements names the agent, start stays 0 and the scan begins at
    // index 1.
    for (std::size_t i = 0; i < std::min<std::size_t>(argv.size(), 3); ++i) {
        const std::string_view arg = argv[i];
        const auto slash = arg.find_last_of('/');
        if (agentKindFromBaseName(slash == std::string_view::npos ? arg : arg.substr(slash + 1)) == kind) {
            start = i;
            break;
        }
    }
    for (std::size_t i = start + 1; i < argv.size(); ++i) {
        // Everything after "--" is an operand, so "login" there would be prompt text and not a
        // command.
        if (argv[i] == "--") return false;
        if (argv[i].starts_with("-")) {
            // Codex's options take their value in the next element.
            if (kind == AgentKind::codex && argv[i].find('=') == std::string::npos) ++i;
            continue;
        }
        // The first plain word decides; later ones are not looked at.
        if (kind == AgentKind::claude) return argv[i] == "auth";
        return argv[i] == "login" || argv[i] == "logout";
    }
    return false;
}

// Claude and Gemini show a one-shot run by a flag anywhere in the arguments, Codex by its
// subcommand. In "codex -m x exec", "-m" has no "=", so "x" is skipped as its value and "exec" is
// the word compared.
bool AgentInfo::isOneShot(AgentKind kind, std::span<const std::string> argv) {
    auto has = [&](std::string_view a, std::string_view b) {
        for (const auto& arg : argv)
            if (arg == a || arg == b)
                return true;
        return false;
    };
    switch (kind) {
    case AgentKind::claude: return has("-p", "--print");
    case AgentKind::gemini: return has("-p", "--prompt");
    case AgentKind::codex:
        for (std::size_t i = 1; i < argv.size(); ++i) {
            if (argv[i].starts_with("-")) {
                if (argv[i].find('=') == std::string::npos)
                    ++i;  // the option's value, whatever it is
                continue;
            }
            return argv[i] == "exec";
        }
        return false;
    }
    return false;
}

// The two-element form is searched first, so it wins over "flag=value" wherever either stands. The
// first match of a form is taken, and a flag in last place has no value to return.
std::optional<std::string> AgentInfo::flagValue(std::span<const std::string> argv, std::string_view flag) {
    for (std::size_t i = 0; i + 1 < argv.size(); ++i)
        if (argv[i] == flag)
            return argv[i + 1];
    std::string prefix = std::string(flag) + "=";
    for (const auto& arg : argv)
        if (arg.starts_with(prefix))
            return arg.substr(prefix.size());
    return std::nullopt;
}

// Reads key and value pairs line by line without a full TOML parser: model = "abc" is stored as
// model and abc. A repeated key keeps its last value, and an unreadable file gives an empty map.
std::map<std::string, std::string> AgentInfo::tomlTopLevel(const std::string& path) {
    std::map<std::string, std::string> out;
    auto text = base::readWholeFile(expandTilde(path), maxConfigFileBytes);
    if (!text)
        return out;
    std::size_t i = 0;
    // Each round moves i past the line feed, or to size + 1 after the last line, which ends the
    // loop even when the file has no final line feed.
    while (i <= text->size()) {
        auto end = text->find('\n', i);
        if (end == std::string::npos)
            end = text->size();
        std::string line = trim(std::string_view(*text).substr(i, end - i), " \t");
        i = end + 1;
        if (line.empty())
            continue;
        if (line[0] == '[')
            break;  // keys inside tables are never read
        if (line[0] == '#')
            continue;
        auto eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        std::string key = trim(std::string_view(line).substr(0, eq));
        std::string value = trim(std::string_view(line).substr(eq + 1));
        value = trim(value, "\"");
        out[key] = value;
    }
    return out;
}

std::optional<nlohmann::json> AgentInfo::json(const std::string& path) {
    auto text = base::readWholeFile(expandTilde(path), maxConfigFileBytes);
    if (!text)
        return std::nullopt;
    auto parsed = base::parseAgentJson(*text);
    // Callers look members up by key, so an array or a bare value is turned away like a parse
    // failure.
    if (parsed.is_discarded() || !parsed.is_object())
        return std::nullopt;
    return parsed;
}

std::optional<WallTime> AgentInfo::fileModified(const std::string& path) {
    struct stat st {};
    if (::stat(expandTilde(path).c_str(), &st) != 0)
        return std::nullopt;
    return wallTimeFromSeconds(static_cast<double>(st.st_mtim.tv_sec) +
                               static_cast<double>(st.st_mtim.tv_nsec) / 1e9);
}

// The settings' "model" is a name, or in the current layout an object whose
// "name" is one.
std::optional<std::string> AgentInfo::geminiSettingsModel(const nlohmann::json& settings) {
    const auto it = settings.find("model");
    if (it == settings.end()) return std::nullopt;
    // Types are checked before get, which throws on a mismatch.
    if (it->is_string()) return it->get<std::string>();
    if (!it->is_object()) return std::nullopt;
    const auto name = it->find("name");
    if (name == it->end() || !name->is_string()) return std::nullopt;
    return name->get<std::string>();
}

// Returns nothing when the process is no known agent or is signing in; otherwise the kind is
// certain and the model and effort are as far as they could be found.
std::optional<AgentInfo> AgentInfo::detect(pid_t pid, const std::optional<std::string>& name,
                                           const std::optional<std::string>& cwd) {
    auto read = ProcessInspector::argsAndEnvironment(pid);
    // With unreadable arguments the kind can still come from the process name, and argv is simply
    // empty.
    std::vector<std::string> argv = read ? read->argv : std::vector<std::string>{};
    auto kind = agentKindFromProcess(name, argv);
    // A sign-in is the agent's tool, not a session: its tab stays a plain one.
    if (!kind || runsSignIn(*kind, argv)) return std::nullopt;
    AgentInfo info{.kind = *kind, .model = std::nullopt, .effort = std::nullopt, .oneShot = isOneShot(*kind, argv)};
    auto flagModel = flagValue(argv, "--model");
    if (!flagModel)
        flagModel = flagValue(argv, "-m");

    if (*kind == AgentKind::codex) {
        auto config = tomlTopLevel("~/.codex/config.toml");
        // A flag beats the configuration file, which holds just the default. Effort is taken from
        // the file alone.
        info.model = flagModel;
        if (!info.model)
            if (auto it = config.find("model"); it != config.end())
                info.model = it->second;
        if (auto it = config.find("model_reasoning_effort"); it != config.end())
            info.effort = it->second;
        return info;
    }
    if (*kind == AgentKind::gemini) {
        info.model = flagModel;
        if (!info.model)
            if (auto settings = json("~/.gemini/settings.json")) info.model = geminiSettingsModel(*settings);
        return info;
    }

    // Claude Code.
    info.model = flagModel;
    std::optional<ClaudeConfigDir> configDir;
    // Without the process's environment its configuration directory cannot be told, so the flag's
    // model is all that is reported.
    if (!read)
        return info;
    auto env = ProcessInspector::lookup(read->environment, "CLAUDE_CONFIG_DIR");
    if (env.state == ProcessInspector::EnvRead::State::value) {
        configDir = ClaudeConfigDir::fromEnvironmentValue(env.value);
        // The variable is set but not usable as a directory; falling back to the default one could
        // report another session.
        if (!configDir)
            return info;
    } else {
        configDir = ClaudeConfigDir::defaultDir();
    }
    // A session file left by an earlier process with this pid would report
    // another session's model: only a verified one counts.
    auto session = claudeSessionVerified(pid, configDir);
    // configDir is set on each path that reaches this point, so it can be dereferenced from here
    // on.
    auto transcript = session ? transcriptPath(*session, *configDir) : std::nullopt;
    AgentSessionState state;
    if (transcript) {
        // Read before the lock is taken, so file access does not hold up other threads.
        state = sessionState(*transcript);
        std::lock_guard lock(stateMutex());
        auto known = lastKnownState().get(*transcript);
        // The tail may no longer contain a model or effort seen earlier, so gaps are filled from
        // the last call and the merged state is stored again. peerWaitSince is not carried over.
        if (known) {
            if (!state.model)
                state.model = known->model;
            if (!state.effort)
                state.effort = known->effort;
        }
        if (state.model || state.effort)
            lastKnownState().put(*transcript, state);
    } else if (auto newest = newestTranscript(cwd, *configDir)) {
        // No transcript is tied to this process, so the newest one for cwd is a guess: it is used
        // only if it names a model, and it is not remembered.
        auto candidate = sessionState(*newest);
        if (candidate.model)
            state = candidate;
    }
    // The transcript tells what the session really used, so it replaces the model from the command
    // line.
    if (state.model)
        info.model = state.model;
    info.effort = state.effort;
    if (info.model && info.effort)
        return info;
    if (session && session->startedAt) {
        std::string settingsPath = configDir->path + "/settings.json";
        auto modified = fileModified(settingsPath);
        // Settings saved after the session started may differ from those it loaded, so they count
        // only if last modified at or before the start. They fill just the fields still unknown.
        if (modified && *modified <= *session->startedAt) {
            if (auto settings = json(settingsPath)) {
                if (!info.model)
                    if (auto it = settings->find("model"); it != settings->end() && it->is_string())
                        info.model = it->get<std::string>();
                if (!info.effort)
                    if (auto it = settings->find("effortLevel"); it != settings->end() && it->is_string())
                        info.effort = it->get<std::string>();
            }
        }
    }
    return info;
}

}  // namespace tarnwick
