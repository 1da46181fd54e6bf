#pragma once
// The records the process scan produces and consumes: process cards, orphan
// entries, tool shells read from transcripts, and the pieces of the detached
// process search. The activity model's own record header supersedes this one
// when it lands; the field names are the same, plus the start ticks that
// identify a process across time.

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Tarnwick/Core/AgentDetect/ProcessClassification.h"
#include "Tarnwick/Core/AgentDetect/ProcessInspector.h"

namespace tarnwick {

struct ChildProc {
    std::string id{};  // "pid-" + pid, or "tool-" + tool-call id
    std::optional<pid_t> pid{};
    std::optional<std::string> parentID{};
    std::optional<std::string> owner{};
    ProcKind kind = ProcKind::other;
    std::string title{};
    std::string command{};
    std::optional<WallTime> startedAt{};
    std::optional<std::uint64_t> startTicks{};  // identity of the process
    bool stopping = false;
    bool ended = false;
    std::optional<WallTime> endedAt{};
    std::optional<ProcessAgent> agent{};
    bool operator==(const ChildProc&) const = default;
};

struct OrphanProc {
    pid_t pid = 0;
    pid_t ppid = 0;
    int depth = 0;
    std::string title{};
    std::string command{};
    std::optional<WallTime> startedAt{};
    std::optional<std::uint64_t> startTicks{};
    std::optional<ProcessAgent> agent{};
    bool operator==(const OrphanProc&) const = default;
};

struct ToolShell {
    std::string toolId{};
    std::optional<std::string> owner{};
    std::string command{};
    std::optional<std::string> description{};
    std::optional<WallTime> startedAt{};
    std::optional<WallTime> endedAt{};
    bool suppressed = false;
};

struct DetachedPick {
    pid_t pid = 0;
    pid_t ppid = 0;
    int depth = 0;
    std::optional<WallTime> start{};
    bool operator==(const DetachedPick&) const = default;
};

struct PaneLink {
    std::optional<std::string> token{};
    std::optional<std::string> origin{};
    pid_t shellPid = 0;
    std::string title{};
    bool operator==(const PaneLink&) const = default;
};

struct SubordinatePane {
    std::string token{};
    pid_t shellPid = 0;
    std::string title{};
    bool operator==(const SubordinatePane&) const = default;
};

// Card key to parent key ("proc-…" or "sub-…"); a card without link is a root.
struct ProcessTree {
    std::map<std::string, std::string> parent{};
    std::vector<std::vector<ChildProc>> descendantColumns(const std::vector<ChildProc>& procs,
                                                          const std::vector<std::string>& rootKeys) const;
};

std::string toolShellTitle(const ToolShell& shell);

}  // namespace tarnwick
