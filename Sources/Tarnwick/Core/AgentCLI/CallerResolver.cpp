/*
 * Finds the pane a process belongs to by climbing from it through parent process ids. One walk
 * compares each process's controlling terminal with the panes' device numbers, which
 * terminalDevice gets from their master descriptors; the other looks for an ancestor whose command
 * line is a managed app-server. Both read through a ProcessTable and keep no state between calls.
 * A process that cannot be read ends the walk without a result.
 */
#include "Tarnwick/Core/AgentCLI/CallerResolver.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <charconv>
#include <fstream>
#include <map>
#include <sstream>

#include "Tarnwick/Core/AgentDetect/ProcessInspector.h"

namespace tarnwick {

namespace {

// Reads afresh on each call, so two calls for one pid can differ when the process exits or execs
// in between.
class SystemProcessTable final : public ProcessTable {
public:
    std::optional<Record> record(pid_t pid) override {
        std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
        if (!in) return std::nullopt;
        std::stringstream text;
        text << in.rdbuf();
        return parseStat(text.str());
    }
    std::optional<std::vector<std::string>> argv(pid_t pid) override {
        auto read = ProcessInspector::argsAndEnvironment(pid);
        if (!read) return std::nullopt;
        return read->argv;
    }
    std::optional<std::vector<std::string>> environment(pid_t pid) override {
        auto read = ProcessInspector::argsAndEnvironment(pid);
        if (!read) return std::nullopt;
        return read->environment;
    }
};

// The whole field must be a number: "12x" and an empty field both give nothing, as does a value
// too large for T.
template <typename T>
std::optional<T> number(std::string_view field) {
    T value{};
    const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
    if (ec != std::errc() || end != field.data() + field.size()) return std::nullopt;
    return value;
}

}  // namespace

ProcessTable& ProcessTable::system() {
    static SystemProcessTable table;
    return table;
}

std::optional<ProcessTable::Record> ProcessTable::parseStat(std::string_view text) {
    // "pid (comm) state ppid pgrp session tty_nr ...": comm may hold blanks
    // and parentheses, so fields count from the last ")".
    const auto open = text.find(" (");
    const auto close = text.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open) return std::nullopt;
    const auto pid = number<pid_t>(text.substr(0, open));
    std::vector<std::string_view> fields;
    std::string_view rest = text.substr(close + 1);
    // Five fields after the name are enough: state, ppid, pgrp, session and tty_nr, so fields[1]
    // is the parent and fields[4] the terminal. For "42 (a) b) S 7 42 42 34817" they are 7 and
    // 34817.
    while (!rest.empty() && fields.size() < 5) {
        const auto start = rest.find_first_not_of(" \n");
        if (start == std::string_view::npos) break;
        rest.remove_prefix(start);
        const auto end = rest.find_first_of(" \n");
        fields.push_back(rest.substr(0, end));
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
    }
    if (!pid || fields.size() < 5) return std::nullopt;
    const auto ppid = number<pid_t>(fields[1]);
    const auto ttyNr = number<std::int64_t>(fields[4]);
    if (!ppid || !ttyNr) return std::nullopt;
    Record record{.pid = *pid, .ppid = *ppid, .tty = -1};
    if (*ttyNr != 0) {
        // The kernel's encoding: minor in bits 0-7 and 20-31, major in 8-19.
        const auto nr = static_cast<std::uint64_t>(*ttyNr);
        const unsigned major = (nr >> 8) & 0xfff;
        const unsigned minor = (nr & 0xff) | ((nr >> 12) & 0xfff00);
        // Packed again with makedev so that it compares equal to the st_rdev from terminalDevice.
        // A tty_nr of 34817 (0x8801) is major 136, minor 1.
        record.tty = static_cast<std::int64_t>(makedev(major, minor));
    }
    return record;
}

namespace CallerResolver {

bool isManagedAppServer(const std::vector<std::string>& argv, std::string_view rootPath) {
    std::size_t at = 0;
    while (at < argv.size() && argv[at] != "app-server") ++at;
    // Also covers "app-server" not being found, as `at` then equals the size.
    if (at + 2 >= argv.size()) return false;
    if (argv[at + 1] != "--listen") return false;
    constexpr std::string_view scheme = "unix://";
    const std::string& listen = argv[at + 2];
    if (!listen.starts_with(scheme)) return false;
    const std::string_view path = std::string_view(listen).substr(scheme.size());
    // The added slash keeps root "/r" from matching "/rx/a.sock"; rootPath is therefore expected
    // without a trailing one.
    const std::string prefix = std::string(rootPath) + "/";
    if (rootPath.empty() || !path.starts_with(prefix) || !path.ends_with("/a.sock")) return false;
    std::vector<std::string_view> pieces;
    std::string_view rest = path.substr(prefix.size());
    while (true) {
        const auto slash = rest.find('/');
        pieces.push_back(rest.substr(0, slash));
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
    }
    if (pieces.size() != 2 && pieces.size() != 3) return false;
    // The path is compared as text and not resolved, so a ".." piece could otherwise lead out of
    // the root.
    for (auto piece : pieces)
        if (piece.empty() || piece == "." || piece == "..") return false;
    return true;
}

// Tests the ancestors' command lines, not the peer's own.
bool isUnderCodexAppServer(pid_t peerPID, ProcessTable& table, const std::optional<std::string>& rootDir) {
    if (peerPID <= 1 || !rootDir) return false;
    pid_t current = peerPID;
    for (int step = 0; step < maxWalk; ++step) {
        const auto record = table.record(current);
        if (!record || record->pid != current) return false;
        const pid_t parent = record->ppid;
        if (parent < 2 || parent == current) return false;
        // An ancestor whose arguments cannot be read is passed over, and the climb goes on.
        if (const auto args = table.argv(parent); args && isManagedAppServer(*args, *rootDir)) return true;
        current = parent;
    }
    return false;
}

// The peer itself is tested first, so the nearest process on a pane's terminal decides.
std::optional<std::size_t> byAncestry(pid_t peerPID, const std::vector<std::optional<std::uint64_t>>& terminals,
                                      ProcessTable& table) {
    if (peerPID < 1) return std::nullopt;
    std::map<std::uint64_t, std::size_t> byDevice;
    for (std::size_t i = 0; i < terminals.size(); ++i)
        if (terminals[i]) byDevice[*terminals[i]] = i;
    if (byDevice.empty()) return std::nullopt;
    pid_t current = peerPID;
    for (int step = 0; step < maxWalk; ++step) {
        const auto record = table.record(current);
        if (!record) return std::nullopt;
        if (record->tty != -1) {
            // A terminal that no pane has does not end the walk: a process on a pseudo-terminal
            // opened inside a pane is still found through its ancestors.
            if (auto found = byDevice.find(static_cast<std::uint64_t>(record->tty)); found != byDevice.end())
                return found->second;
        }
        const pid_t parent = record->ppid;
        if (parent < 2 || parent == current) return std::nullopt;
        current = parent;
    }
    return std::nullopt;
}

std::optional<std::uint64_t> terminalDevice(int masterFd) {
    if (masterFd < 0) return std::nullopt;
    char name[128] = {};
    if (::ptsname_r(masterFd, name, sizeof name) != 0) return std::nullopt;
    struct stat st {};
    // st_rdev is the device the node stands for; st_dev would be the file system holding it.
    if (::stat(name, &st) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(st.st_rdev);
}

}  // namespace CallerResolver

}  // namespace tarnwick
