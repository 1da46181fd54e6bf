/*
 * Finds the Claude session and transcript that belong to a process. configDirOf picks the
 * configuration folder from the process's environment, claudeSession reads the session file named
 * after the pid, and transcriptPath turns the session's id and working directory into a log path.
 * claudeSessionVerified adds a check of the process start time, since a pid can be reused. Paths
 * found by a folder scan are kept in one cache shared by all callers and guarded by cacheMutex;
 * the other steps read the disk afresh.
 */
#include <dirent.h>
#include <sys/stat.h>

#include <charconv>
#include <cmath>
#include <mutex>

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QTimeZone>

#include "Tarnwick/Core/AgentDetect/AgentInfo.h"
#include "Tarnwick/Core/AgentDetect/LruMap.h"
#include "TarnwickBase/JsonBytes.h"
#include "TarnwickBase/RegularFile.h"

namespace tarnwick {

namespace {

std::mutex& cacheMutex() {
    static std::mutex m;
    return m;
}

// Callers hold cacheMutex for as long as they use the returned reference.
LruMap<std::string, std::string>& transcriptPathCache() {
    static LruMap<std::string, std::string> map(AgentInfo::transcriptPathCacheCapacity);
    return map;
}

// stat follows symbolic links, so a link to a regular file counts, while a folder or pipe does
// not.
bool fileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The id becomes part of a file name in transcriptPath, so it must have 8 to 64 characters, start
// with a hex digit and hold only hex digits and "-". That rules out "/" and ".".
bool validSessionId(const std::string& id) {
    if (id.size() < 8 || id.size() > 64 || !std::isxdigit(static_cast<unsigned char>(id[0])))
        return false;
    for (char c : id)
        if (!std::isxdigit(static_cast<unsigned char>(c)) && c != '-')
            return false;
    return true;
}

// A folder that cannot be opened looks the same as an empty one. Names come in the order readdir
// gives them, which is not sorted.
std::vector<std::string> listDirectory(const std::string& path) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(path.c_str());
    if (!dir)
        return names;
    while (dirent* entry = ::readdir(dir))
        if (std::string_view name = entry->d_name; name != "." && name != "..")
            names.emplace_back(name);
    ::closedir(dir);
    return names;
}

}  // namespace

void clearTranscriptPathCache() {
    std::lock_guard lock(cacheMutex());
    transcriptPathCache().clear();
}

std::size_t AgentInfo::transcriptPathCacheSizeForTesting() {
    std::lock_guard lock(cacheMutex());
    return transcriptPathCache().size();
}

const AgentInfo::ClaudeConfigDir& AgentInfo::ClaudeConfigDir::defaultDir() {
    // raw stays empty here, which tells the default folder from one that was set explicitly. The
    // home folder is looked up once, on first use.
    static const ClaudeConfigDir dir{.raw = std::nullopt, .path = homeDirectory() + "/.claude"};
    return dir;
}

std::optional<AgentInfo::ClaudeConfigDir> AgentInfo::ClaudeConfigDir::fromEnvironmentValue(std::string_view value) {
    if (value.empty())
        return defaultDir();
    if (value[0] != '/' && value[0] != '~')
        return std::nullopt;  // relative directories are never guessed
    std::string path = expandTilde(std::string(value));
    // Without trailing slashes, "/a/b/" and "/a/b" give the same path and therefore the same cache
    // key. A lone "/" is kept.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return ClaudeConfigDir{.raw = std::string(value), .path = path};
}

std::optional<AgentInfo::ClaudeConfigDir> AgentInfo::configDirOf(pid_t pid) {
    auto env = ProcessInspector::environmentValue(pid, "CLAUDE_CONFIG_DIR");
    switch (env.state) {
    // An unreadable environment is not the same as an unset variable: falling back to the default
    // folder here could pair the process with a session from the wrong place.
    case ProcessInspector::EnvRead::State::unreadable: return std::nullopt;
    case ProcessInspector::EnvRead::State::absent: return ClaudeConfigDir::defaultDir();
    case ProcessInspector::EnvRead::State::value: return ClaudeConfigDir::fromEnvironmentValue(env.value);
    }
    return std::nullopt;
}

// Runs of blanks become one space first, because a day below ten may be padded: "Jan  5" must
// become "Jan 5" to fit the format.
std::optional<WallTime> AgentInfo::parseProcStart(std::string_view text) {
    std::string joined;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
            ++i;
        auto end = text.find_first_of(" \t", i);
        if (end == std::string_view::npos)
            end = text.size();
        if (end > i) {
            if (!joined.empty())
                joined += ' ';
            joined.append(text.substr(i, end - i));
        }
        i = end;
    }
    // A fixed English locale keeps the day and month names readable whatever language the user has
    // set.
    QLocale posix(QLocale::English, QLocale::UnitedStates);
    QDateTime t = posix.toDateTime(QString::fromStdString(joined), QStringLiteral("ddd MMM d HH:mm:ss yyyy"));
    if (!t.isValid())
        return std::nullopt;
    // The parsed date and time are relabelled as UTC without being shifted; otherwise the local
    // time zone would move the result.
    t = QDateTime(t.date(), t.time(), QTimeZone::utc());
    return wallTimeFromSeconds(static_cast<double>(t.toMSecsSinceEpoch()) / 1000.0);
}

std::optional<AgentInfo::ClaudeSession> AgentInfo::parseSessionFile(std::string_view text) {
    auto parsed = base::parseAgentJson(text);
    if (parsed.is_discarded() || !parsed.is_object())
        return std::nullopt;
    auto str = [&](const char* key) -> std::optional<std::string> {
        auto it = parsed.find(key);
        if (it == parsed.end() || !it->is_string())
            return std::nullopt;
        return it->get<std::string>();
    };
    auto id = str("sessionId");
    auto cwd = str("cwd");
    // Id and working directory are required, as the transcript path is built from them. The
    // remaining fields are optional and stay empty when missing or of the wrong type.
    if (!id || !cwd || !validSessionId(*id))
        return std::nullopt;
    ClaudeSession session{.id = *id, .cwd = *cwd, .startedAt = std::nullopt, .name = str("name"),
                          .procStart = std::nullopt, .procStartTicks = std::nullopt};
    if (auto it = parsed.find("startedAt"); it != parsed.end() && it->is_number()) {
        // The number is in milliseconds, hence the division; a value that is not finite is
        // ignored.
        double ms = it->get<double>();
        if (std::isfinite(ms))
            session.startedAt = wallTimeFromSeconds(ms / 1000.0);
    }
    if (auto procStart = str("procStart")) {
        std::uint64_t ticks = 0;
        // procStart comes as a tick count or as a date text. It is ticks only if the number uses
        // up the whole string, so "123456" sets procStartTicks, while a text starting with a
        // weekday goes to parseProcStart. At most one of the two fields is set.
        auto [ptr, ec] = std::from_chars(procStart->data(), procStart->data() + procStart->size(), ticks);
        if (ec == std::errc() && ptr == procStart->data() + procStart->size() && !procStart->empty())
            session.procStartTicks = ticks;
        else
            session.procStart = parseProcStart(*procStart);
    }
    return session;
}

std::optional<AgentInfo::ClaudeSession> AgentInfo::claudeSession(pid_t pid,
                                                                 const std::optional<ClaudeConfigDir>& configDir) {
    // No configDir means asking the process's environment, not assuming the default folder.
    auto dir = configDir ? configDir : configDirOf(pid);
    if (!dir)
        return std::nullopt;
    std::string path = dir->path + "/sessions/" + std::to_string(pid) + ".json";
    // maxSessionFileBytes itself is refused, hence the one byte less.
    auto text = base::readWholeFile(path, maxSessionFileBytes - 1);
    if (!text)
        return std::nullopt;
    return parseSessionFile(*text);
}

// The most exact evidence present decides alone: ticks, then the parsed start text, then
// startedAt. A mismatch is not rescued by a weaker field, and a session with none of them does not
// match.
bool AgentInfo::sessionMatchesProcess(const ClaudeSession& session, std::uint64_t startTicks,
                                      std::optional<WallTime> startWall) {
    if (session.procStartTicks) {
        // Tick against tick: no clock steps can shift either side.
        std::uint64_t a = *session.procStartTicks;
        // The larger value comes first because an unsigned subtraction would wrap around. At 100
        // ticks per second the limit is 200, so 5000 against 5150 matches and 5000 against 5201
        // does not.
        std::uint64_t diff = a > startTicks ? a - startTicks : startTicks - a;
        return diff <= 2 * ProcessInspector::ticksPerSecond();
    }
    if (!startWall)
        return false;
    if (session.procStart)
        return std::abs(secondsBetween(*session.procStart, *startWall)) <= 2.0;
    // startedAt gets a wider tolerance of five seconds, against two for the process start itself.
    if (session.startedAt)
        return std::abs(secondsBetween(*session.startedAt, *startWall)) <= 5.0;
    return false;
}

std::optional<AgentInfo::ClaudeSession> AgentInfo::claudeSessionVerified(
    pid_t pid, const std::optional<ClaudeConfigDir>& configDir) {
    auto session = claudeSession(pid, configDir);
    if (!session)
        return std::nullopt;
    auto record = ProcessInspector::statRecord(pid);
    if (!record)
        return std::nullopt;
    if (!sessionMatchesProcess(*session, record->startTicks, ProcessInspector::wallTime(record->startTicks)))
        return std::nullopt;
    return session;
}

// Tries the folder derived from the working directory first, then the cache, then every project
// folder. The last two cover a transcript that lies under a different folder name than the
// session's cwd suggests.
std::optional<std::string> AgentInfo::transcriptPath(const ClaudeSession& session, const ClaudeConfigDir& configDir) {
    std::string base = configDir.path + "/projects/";
    std::string direct = base + projectKey(session.cwd) + "/" + session.id + ".jsonl";
    if (fileExists(direct))
        return direct;
    std::string cacheKey = configDir.path + "|" + session.id;
    {
        std::lock_guard lock(cacheMutex());
        // A cached path is used only while its file still exists. A stale entry is left in place,
        // and a successful scan overwrites it.
        if (auto cached = transcriptPathCache().get(cacheKey); cached && fileExists(*cached))
            return cached;
    }
    // The scan runs without the lock, so a slow disk does not block other users of the cache; two
    // threads may scan at once. A miss is not remembered, so the next call scans again and can
    // find a file created since.
    for (const auto& name : listDirectory(base)) {
        std::string candidate = base + name + "/" + session.id + ".jsonl";
        if (fileExists(candidate)) {
            std::lock_guard lock(cacheMutex());
            transcriptPathCache().put(cacheKey, candidate);
            return candidate;
        }
    }
    return std::nullopt;
}

std::optional<std::string> AgentInfo::transcriptPathForPid(pid_t pid, const std::optional<ClaudeSession>& session,
                                                           const ClaudeConfigDir& configDir) {
    // A session looked up here is not checked against the process start, unlike in
    // claudeSessionVerified.
    auto s = session ? session : claudeSession(pid, configDir);
    if (!s)
        return std::nullopt;
    return transcriptPath(*s, configDir);
}

std::optional<std::string> AgentInfo::newestTranscript(const std::optional<std::string>& cwd,
                                                       const ClaudeConfigDir& configDir) {
    if (!cwd || cwd->empty())
        return std::nullopt;
    std::string dir = configDir.path + "/projects/" + projectKey(*cwd);
    std::optional<std::string> best;
    std::optional<WallTime> bestTime;
    for (const auto& name : listDirectory(dir)) {
        if (!name.ends_with(".jsonl"))
            continue;
        auto modified = fileModified(dir + "/" + name);
        if (!modified)
            continue;
        // The comparison is strict, so of two files with equal times the one listed first stays.
        // Files whose time cannot be read are skipped.
        if (!bestTime || *modified > *bestTime) {
            best = dir + "/" + name;
            bestTime = modified;
        }
    }
    return best;
}

std::optional<AgentInfo::SessionDir> AgentInfo::claudeSessionDir(pid_t pid) {
    auto dir = configDirOf(pid);
    if (!dir)
        return std::nullopt;
    auto session = claudeSession(pid, dir);
    if (!session)
        return std::nullopt;
    auto path = transcriptPath(*session, *dir);
    if (!path)
        return std::nullopt;
    // Cuts the six characters of ".jsonl", with which each path from transcriptPath ends:
    // ".../abcd1234.jsonl" gives ".../abcd1234". The folder itself is not checked for existence.
    return SessionDir{.dir = path->substr(0, path->size() - 6), .session = *session};
}

std::optional<std::string> AgentInfo::claudeWatchPath(pid_t pid, const std::optional<std::string>& cwd) {
    auto dir = configDirOf(pid);
    if (!dir)
        return std::nullopt;
    if (auto path = transcriptPathForPid(pid, std::nullopt, *dir))
        return path;
    // Without a session transcript the newest log of the working directory is taken. This goes by
    // folder alone, so it may belong to another session there.
    return newestTranscript(cwd, *dir);
}

}  // namespace tarnwick
