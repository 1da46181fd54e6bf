#pragma once
// Which pane a command-line client runs in: the process tests behind caller
// resolution. A process belongs to the pane whose pseudo-terminal is its
// controlling terminal (or its nearest ancestor's); a process under one of
// our Codex app-servers is linked through its Codex thread instead. Walks
// stop after 16 processes, so a looping or deep tree costs 16 reads.
// Main thread.

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// The process records the resolver reads; the system's come from /proc,
// tests fake them.
class ProcessTable {
public:
    struct Record {
        pid_t pid = 0;
        pid_t ppid = 0;
        // The controlling terminal's device number, -1 when none.
        std::int64_t tty = -1;
        bool operator==(const Record&) const = default;
    };
    virtual ~ProcessTable() = default;
    virtual std::optional<Record> record(pid_t pid) = 0;
    virtual std::optional<std::vector<std::string>> argv(pid_t pid) = 0;
    // "NAME=value" entries; nothing when unreadable.
    virtual std::optional<std::vector<std::string>> environment(pid_t pid) = 0;

    static ProcessTable& system();
    // A /proc/<pid>/stat line's pid, ppid and tty_nr (as a device number).
    static std::optional<Record> parseStat(std::string_view text);
};

namespace CallerResolver {

inline constexpr int maxWalk = 16;

bool isManagedAppServer(const std::vector<std::string>& argv, std::string_view rootPath);
bool isUnderCodexAppServer(pid_t peerPID, ProcessTable& table, const std::optional<std::string>& rootDir);
// `terminals[i]` is pane i's terminal device (none when it has no
// pseudo-terminal); a later pane with the same device wins. The index of the
// pane found.
std::optional<std::size_t> byAncestry(pid_t peerPID, const std::vector<std::optional<std::uint64_t>>& terminals,
                                      ProcessTable& table);
// The device number of the slave side of a pseudo-terminal master.
std::optional<std::uint64_t> terminalDevice(int masterFd);

}  // namespace CallerResolver

}  // namespace tarnwick
