/*
 * Reads Linux's /proc to answer questions about processes: parentage, arguments, environment, open
 * files, executable and whether a pid still means the same process. Small parsers turn the text of
 * a /proc file into records, and the pid-taking readers fetch that text and hand it to them.
 * Tables are snapshots of the current user's processes, built by a full scan or by a walk down
 * from one root; the tree queries then work on the table alone, without touching /proc. A process
 * may exit between two reads, so a failed read gives an empty result, a skipped row or an
 * undetermined state. Start ticks tell a process from a later one that got the same pid.
 */
#include "Tarnwick/Core/AgentDetect/ProcessInspector.h"

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <deque>
#include <unordered_set>

#include "Tarnwick/Core/AgentDetect/TextRepair.h"
#include "TarnwickBase/RegularFile.h"

namespace tarnwick {

namespace {

// Succeeds when the whole text is one number: "12" parses, while "12a", " 12" and "" give nullopt.
// The /proc scans rely on this to pass over names such as "self" or "..". Signed types accept a
// minus sign, so callers that need a real pid check the range themselves.
template <typename T>
std::optional<T> parseNumber(std::string_view text) {
    T value{};
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || ptr != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::string procPath(pid_t pid, const char* leaf) {
    return "/proc/" + std::to_string(pid) + "/" + leaf;
}

// Boot time in seconds since 1970, the base that turns start ticks into wall time. The leading
// newline in the search text pins the match to the start of a line, and the value begins 7
// characters after it.
std::optional<std::int64_t> bootTimeSeconds() {
    auto text = base::readWholeFile("/proc/stat", ProcessInspector::maxProcFileBytes);
    if (!text)
        return std::nullopt;
    auto at = text->find("\nbtime ");
    if (at == std::string::npos)
        return std::nullopt;
    auto begin = at + 7;
    auto end = text->find('\n', begin);
    return parseNumber<std::int64_t>(std::string_view(*text).substr(begin, end - begin));
}

// Splits at NUL bytes; a last piece without a terminator is kept. With stopAtEmpty the first empty
// string ends the list, so "A=1\0\0B=2" yields just "A=1".
std::vector<std::string> splitNul(std::string_view data, bool stopAtEmpty) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < data.size()) {
        auto end = data.find('\0', i);
        if (end == std::string_view::npos)
            end = data.size();
        if (end == i && stopAtEmpty)
            break;
        out.push_back(repairUtf8(data.substr(i, end - i)));
        i = end + 1;
    }
    return out;
}

}  // namespace

// Positive when a is later than b.
double secondsBetween(WallTime a, WallTime b) {
    return std::chrono::duration<double>(a - b).count();
}

WallTime wallTimeFromSeconds(double s) {
    return WallTime(std::chrono::duration_cast<WallTime::duration>(std::chrono::duration<double>(s)));
}

double secondsSince1970(WallTime t) {
    return std::chrono::duration<double>(t.time_since_epoch()).count();
}

// Unit of the start times in /proc stat. The value is asked for once and kept for the life of the
// process, with 100 as the fallback when sysconf gives nothing usable.
std::uint64_t ProcessInspector::ticksPerSecond() {
    static const std::uint64_t ticks = [] {
        long value = ::sysconf(_SC_CLK_TCK);
        return value > 0 ? static_cast<std::uint64_t>(value) : 100u;
    }();
    return ticks;
}

// Boot time plus ticks as seconds: with boot at 1000 and 100 ticks per second, 250 start ticks
// give 1002.5. The boot time is read anew on each call, which is why the table builders read it
// once and do the sum per row.
std::optional<WallTime> ProcessInspector::wallTime(std::uint64_t startTicks) {
    auto boot = bootTimeSeconds();
    if (!boot)
        return std::nullopt;
    return wallTimeFromSeconds(static_cast<double>(*boot) +
                               static_cast<double>(startTicks) / static_cast<double>(ticksPerSecond()));
}

std::optional<ProcessInspector::StatRecord> ProcessInspector::parseStat(std::string_view text) {
    // "pid (comm) S ppid pgrp ..."; comm may hold spaces and ")" itself, so
    // the fields are read after the last ")".
    auto open = text.find(" (");
    // The last ")" closes the name: "42 (a) b) S 1 42 ..." gives the name "a) b". As " (" was
    // matched as a pair, a close after open is at least open + 2, so the length taken for the name
    // below can't underflow.
    auto close = text.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open)
        return std::nullopt;
    StatRecord record;
    auto pid = parseNumber<pid_t>(text.substr(0, open));
    if (!pid)
        return std::nullopt;
    record.pid = *pid;
    record.comm = repairUtf8(text.substr(open + 2, close - open - 2));
    std::vector<std::string_view> fields;  // fields[0] is field 3 (state)
    std::size_t i = close + 1;
    // Twenty fields reach the start time, the last one needed; anything after it is ignored. Runs
    // of separators count as one.
    while (i < text.size() && fields.size() < 20) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\n'))
            ++i;
        auto end = text.find_first_of(" \n", i);
        if (end == std::string_view::npos)
            end = text.size();
        if (end > i)
            fields.push_back(text.substr(i, end - i));
        i = end;
    }
    if (fields.size() < 20 || fields[0].size() != 1)
        return std::nullopt;
    // Index n here is field n + 3 of the stat line: the parent is field 4, the process group field
    // 5 and the start time field 22. One unparsable value rejects the whole record.
    auto ppid = parseNumber<pid_t>(fields[1]);
    auto pgrp = parseNumber<pid_t>(fields[2]);
    auto start = parseNumber<std::uint64_t>(fields[19]);
    if (!ppid || !pgrp || !start)
        return std::nullopt;
    record.state = fields[0][0];
    record.ppid = *ppid;
    record.pgrp = *pgrp;
    record.startTicks = *start;
    return record;
}

// The Uid line lists real, effective, saved and filesystem ids in that order; the first is taken.
// A number with no separator after it counts as cut off and gives nullopt.
std::optional<uid_t> ProcessInspector::parseRealUid(std::string_view status) {
    auto at = status.find("\nUid:");
    if (at == std::string_view::npos)
        return std::nullopt;
    auto i = at + 5;
    while (i < status.size() && (status[i] == '\t' || status[i] == ' '))
        ++i;
    auto end = status.find_first_of("\t \n", i);
    if (end == std::string_view::npos)
        return std::nullopt;
    return parseNumber<uid_t>(status.substr(i, end - i));
}

namespace {

// Builds `pid`'s row from status and stat; nothing when its real uid is not `me`.
std::optional<ProcessInspector::Entry> tableRowIfOurs(pid_t pid, uid_t me, std::optional<std::int64_t> boot) {
    auto status = base::readWholeFile(procPath(pid, "status"), ProcessInspector::maxProcFileBytes);
    // An unreadable uid compares unequal to `me`, so such a process is dropped just like one of
    // another user.
    if (!status || ProcessInspector::parseRealUid(*status) != me) return std::nullopt;
    auto stat = base::readWholeFile(procPath(pid, "stat"), ProcessInspector::maxProcFileBytes);
    auto record = stat ? ProcessInspector::parseStat(*stat) : std::nullopt;
    if (!record) return std::nullopt;
    ProcessInspector::Entry row{
        .pid = pid, .ppid = record->ppid, .startTicks = record->startTicks, .start = std::nullopt};
    // Without a boot time the row is still kept, with its start left empty; startTicks remains
    // usable for identity.
    if (boot)
        row.start = wallTimeFromSeconds(static_cast<double>(*boot) +
                                        static_cast<double>(record->startTicks) /
                                            static_cast<double>(ProcessInspector::ticksPerSecond()));
    return row;
}

}  // namespace

// Scans every numeric entry of /proc. Uid and boot time are read once so that all rows share the
// same base. A process that vanishes during the scan is left out, and the table is empty when
// /proc can't be opened.
ProcessInspector::Table ProcessInspector::processTable() {
    Table table;
    DIR* dir = ::opendir("/proc");
    if (!dir)
        return table;
    const uid_t me = ::getuid();
    const auto boot = bootTimeSeconds();
    while (dirent* entry = ::readdir(dir)) {
        auto pid = parseNumber<pid_t>(entry->d_name);
        if (!pid || *pid < 1)
            continue;
        if (auto row = tableRowIfOurs(*pid, me, boot)) table[*pid] = *row;
    }
    ::closedir(dir);
    return table;
}

// Breadth-first walk that includes the root's own row. It reads only the processes it reaches,
// where processTable() reads the whole machine.
ProcessInspector::Table ProcessInspector::subtreeTable(pid_t root) {
    // Bounds the walk as the machine's own process limit bounds a full scan.
    constexpr std::size_t maxRows = 4096;
    Table table;
    if (root < 1) return table;
    const uid_t me = ::getuid();
    const auto boot = bootTimeSeconds();
    // Each entry pairs a pid with the parent that listed it. The root carries 0, which switches
    // off the parent check for it, as its real parent is outside the walk.
    std::deque<std::pair<pid_t, pid_t>> queue{{root, 0}};
    while (!queue.empty() && table.size() < maxRows) {
        const auto [pid, parent] = queue.front();
        queue.pop_front();
        if (table.contains(pid)) continue;
        // A process of another user is skipped with everything below it:
        // processTable() leaves it out, so descendants() never reaches them.
        auto row = tableRowIfOurs(pid, me, boot);
        // A pid reused since its parent listed it belongs to another tree.
        if (!row || (parent && row->ppid != parent)) continue;
        table[pid] = *row;
        for (pid_t child : children(pid)) queue.emplace_back(child, pid);
    }
    return table;
}

// Breadth-first and without the root: if 10 has children 30 and 20, and 20 has child 40, the
// result is 20, 30, 40. The root itself needn't be in the table.
std::vector<pid_t> ProcessInspector::descendants(pid_t root, const Table& table) {
    std::unordered_map<pid_t, std::vector<pid_t>> kids;
    for (const auto& [pid, entry] : table)
        kids[entry.ppid].push_back(pid);
    // Hash map order is arbitrary; sorting siblings makes the result the same for equal tables.
    for (auto& [parent, list] : kids)
        std::sort(list.begin(), list.end());
    std::deque<pid_t> queue;
    if (auto it = kids.find(root); it != kids.end())
        queue.assign(it->second.begin(), it->second.end());
    // Rows are read at different moments, so reused pids could form a loop. Marking each pid, the
    // root first, makes the walk end and keeps the root out of its own descendants.
    std::unordered_set<pid_t> seen{root};
    std::vector<pid_t> result;
    while (!queue.empty()) {
        pid_t pid = queue.front();
        queue.pop_front();
        if (!seen.insert(pid).second)
            continue;
        result.push_back(pid);
        if (auto it = kids.find(pid); it != kids.end())
            queue.insert(queue.end(), it->second.begin(), it->second.end());
    }
    return result;
}

// Pids from `pid` upwards, without `upTo`: for 40 under 30 under 20, asking up to 20 gives 40, 30.
// An empty chain means both are the same pid, while nullopt means no path was found. The step
// limit also ends a loop in the parent links.
std::optional<std::vector<pid_t>> ProcessInspector::ancestry(pid_t pid, pid_t upTo, const Table& table) {
    std::vector<pid_t> chain;
    pid_t current = pid;
    for (;;) {
        if (current == upTo)
            return chain;
        auto it = table.find(current);
        if (it == table.end() || chain.size() >= static_cast<std::size_t>(maxAncestrySteps))
            return std::nullopt;
        chain.push_back(current);
        current = it->second.ppid;
        // Pid 1 and the 0 above it end the walk as a failure, before they are compared with
        // `upTo`.
        if (current <= 1)
            return std::nullopt;
    }
}

std::optional<std::string> ProcessInspector::name(pid_t pid) {
    if (pid < 1)
        return std::nullopt;
    auto text = base::readWholeFile(procPath(pid, "comm"), 4096);
    if (!text || text->empty())
        return std::nullopt;
    if (text->back() == '\n')
        text->pop_back();
    if (text->empty())
        return std::nullopt;
    return repairUtf8(*text);
}

std::optional<ProcessInspector::StatRecord> ProcessInspector::statRecord(pid_t pid) {
    if (pid <= 0)
        return std::nullopt;
    auto text = base::readWholeFile(procPath(pid, "stat"), maxProcFileBytes);
    if (!text)
        return std::nullopt;
    auto record = parseStat(*text);
    // The record must name the pid that was asked for.
    if (!record || record->pid != pid)
        return std::nullopt;
    return record;
}

ProcessInspector::ArgsAndEnvironment ProcessInspector::parseArgsAndEnvironment(std::string_view cmdline,
                                                                              std::string_view environ) {
    // An argument may be empty, so cmdline is split in full; the environment
    // ends at its first empty string, as the argument area's does.
    ArgsAndEnvironment out;
    std::size_t i = 0;
    // The NUL after the last argument adds no empty one: "ls\0\0-l\0" gives "ls", "" and "-l".
    while (i < cmdline.size()) {
        auto end = cmdline.find('\0', i);
        if (end == std::string_view::npos)
            end = cmdline.size();
        out.argv.push_back(repairUtf8(cmdline.substr(i, end - i)));
        i = end + 1;
    }
    out.environment = splitNul(environ, true);
    return out;
}

std::optional<ProcessInspector::ArgsAndEnvironment> ProcessInspector::argsAndEnvironment(pid_t pid) {
    if (pid < 1)
        return std::nullopt;
    auto cmdline = base::readWholeFile(procPath(pid, "cmdline"), maxProcFileBytes);
    if (!cmdline)
        return std::nullopt;
    // Both files must be readable; when the environment is denied, the arguments are not returned
    // either.
    auto environ = base::readWholeFile(procPath(pid, "environ"), maxProcFileBytes);
    if (!environ)
        return std::nullopt;
    return parseArgsAndEnvironment(*cmdline, *environ);
}

ProcessInspector::EnvRead ProcessInspector::lookup(const std::vector<std::string>& environment,
                                                   std::string_view key) {
    // The first match wins. The size test comes first so that the "=" check stays in bounds, and
    // that check keeps key "PATH" from matching "PATHS=x". "PATH=" is a present but empty value,
    // not an absent one.
    for (const auto& item : environment)
        if (item.size() > key.size() && item.compare(0, key.size(), key) == 0 && item[key.size()] == '=')
            return {EnvRead::State::value, item.substr(key.size() + 1)};
    return {EnvRead::State::absent, {}};
}

// Keeps "could not look" apart from "looked and not there", so a caller need not take a denied
// read for a missing variable.
ProcessInspector::EnvRead ProcessInspector::environmentValue(pid_t pid, std::string_view key) {
    auto read = argsAndEnvironment(pid);
    if (!read)
        return {EnvRead::State::unreadable, {}};
    return lookup(read->environment, key);
}

ProcessInspector::Liveness ProcessInspector::liveness(pid_t pid, std::optional<std::uint64_t> expectedStartTicks) {
    if (pid < 1)
        return Liveness::gone;
    // Signal 0 delivers nothing and only tests for the pid. ESRCH proves it is gone; another
    // error, such as a lack of permission, proves nothing.
    if (::kill(pid, 0) != 0)
        return errno == ESRCH ? Liveness::gone : Liveness::undetermined;
    auto record = statRecord(pid);
    // A zombie still answers the signal test but has already ended, so it counts as gone.
    if (record && record->zombie())
        return Liveness::gone;
    if (!expectedStartTicks)
        return Liveness::alive;
    record = statRecord(pid);
    if (!record)
        return Liveness::undetermined;
    auto actual = record->startTicks;
    // Unsigned values are subtracted larger minus smaller to avoid wrapping. Up to one second of
    // difference is accepted: at 100 ticks per second with 5000 expected, 5100 is alive, and 5101
    // means the pid now belongs to another process.
    auto diff = actual > *expectedStartTicks ? actual - *expectedStartTicks : *expectedStartTicks - actual;
    return diff > ticksPerSecond() ? Liveness::gone : Liveness::alive;
}

std::vector<pid_t> ProcessInspector::parseChildren(std::string_view text) {
    std::vector<pid_t> out;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\n'))
            ++i;
        auto end = text.find_first_of(" \n", i);
        if (end == std::string_view::npos)
            end = text.size();
        // Tokens that aren't positive numbers are dropped and the rest of the list is still used.
        if (end > i)
            if (auto pid = parseNumber<pid_t>(text.substr(i, end - i)); pid && *pid > 0)
                out.push_back(*pid);
        i = end;
    }
    return out;
}

std::vector<pid_t> ProcessInspector::children(pid_t pid) {
    std::vector<pid_t> out;
    if (pid < 1)
        return out;
    // The kernel lists children per thread, under the one that created them, so the lists of all
    // threads are joined.
    std::string taskDir = procPath(pid, "task");
    DIR* dir = ::opendir(taskDir.c_str());
    if (!dir)
        return out;
    std::vector<std::string> tids;
    while (dirent* entry = ::readdir(dir))
        if (entry->d_name[0] != '.')
            tids.emplace_back(entry->d_name);
    ::closedir(dir);
    std::sort(tids.begin(), tids.end(), [](const std::string& a, const std::string& b) {
        // Orders decimal names by value without parsing: "99" is shorter and so comes before
        // "100".
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    });
    for (const auto& tid : tids) {
        auto text = base::readWholeFile(taskDir + "/" + tid + "/children", maxProcFileBytes);
        if (!text)
            continue;
        for (pid_t child : parseChildren(*text)) {
            // At the cap the children found so far are returned, not an error.
            if (out.size() >= maxChildren)
                return out;
            out.push_back(child);
        }
    }
    return out;
}

// Paths come in descriptor order, and a file open on two descriptors appears twice. The directory
// is read in full and closed before any link is followed; a descriptor closed in the meantime is
// skipped.
std::vector<std::string> ProcessInspector::openFilePaths(pid_t pid) {
    std::vector<std::string> out;
    if (pid < 1)
        return out;
    std::string fdDir = procPath(pid, "fd");
    DIR* dir = ::opendir(fdDir.c_str());
    if (!dir)
        return out;
    std::vector<int> fds;
    while (dirent* entry = ::readdir(dir))
        if (auto fd = parseNumber<int>(entry->d_name))
            fds.push_back(*fd);
    ::closedir(dir);
    std::sort(fds.begin(), fds.end());
    for (int fd : fds) {
        char target[4096];
        auto link = fdDir + "/" + std::to_string(fd);
        // readlink writes no terminator, so the length n bounds the string.
        ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
        if (n <= 0 || target[0] != '/')
            continue;  // sockets, pipes and anonymous inodes have no path
        out.push_back(repairUtf8(std::string_view(target, static_cast<std::size_t>(n))));
    }
    return out;
}

// Gives nullopt when the link can't be read, as for a process that has exited or belongs to
// another user.
std::optional<std::string> ProcessInspector::executablePath(pid_t pid) {
    if (pid < 1)
        return std::nullopt;
    char target[4096];
    auto link = procPath(pid, "exe");
    ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    if (n <= 0)
        return std::nullopt;
    return repairUtf8(std::string_view(target, static_cast<std::size_t>(n)));
}

}  // namespace tarnwick
