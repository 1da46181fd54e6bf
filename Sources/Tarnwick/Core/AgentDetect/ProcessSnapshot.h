#pragma once
// The part of the process table one card scan reads, captured in one go
// under an agent: children, arguments and start of every process down to a
// depth. Captured on the tree model's adapter thread, scanned on the main
// thread, so the main thread never waits on /proc. Arguments only: other
// processes' environments are not kept.

#include <sys/types.h>

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Tarnwick/Core/AgentDetect/ProcessCardScan.h"

namespace tarnwick {

class ProcessSnapshot final : public ProcessReader {
public:
    // Deep enough for Codex's worker hosts (three levels, their workers) and
    // the nested agents below a shell tool.
    static constexpr int captureDepth = 4 + ProcessClassification::nestedAgentMaxDepth + 1;
    static constexpr std::size_t captureLimit = 1024;

    struct Entry {
        std::vector<pid_t> children{};
        std::optional<std::vector<std::string>> argv{};
        Start start{};
    };

    // Reads `root` and its descendants from `live`.
    static ProcessSnapshot capture(pid_t root, ProcessReader& live, int depth = captureDepth,
                                   std::size_t limit = captureLimit);

    std::vector<pid_t> children(pid_t pid) override;
    std::optional<std::vector<std::string>> argv(pid_t pid) override;
    Start start(pid_t pid) override;

    pid_t root() const { return root_; }
    std::size_t size() const { return entries_.size(); }

private:
    pid_t root_ = 0;
    std::map<pid_t, Entry> entries_;
};

}  // namespace tarnwick
