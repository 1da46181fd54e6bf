#include "Tarnwick/Core/AgentDetect/ProcessSnapshot.h"

namespace tarnwick {

ProcessSnapshot ProcessSnapshot::capture(pid_t root, ProcessReader& live, int depth, std::size_t limit) {
    ProcessSnapshot snapshot;
    snapshot.root_ = root;
    if (root <= 0) return snapshot;
    std::vector<pid_t> level{root};
    for (int d = 0; d <= depth && !level.empty(); ++d) {
        std::vector<pid_t> next;
        for (pid_t pid : level) {
            if (snapshot.entries_.size() >= limit) return snapshot;
            // A pid met twice (reused while we walked) is read once.
            auto [it, added] = snapshot.entries_.try_emplace(pid);
            if (!added) continue;
            Entry& entry = it->second;
            entry.argv = live.argv(pid);
            entry.start = live.start(pid);
            if (d < depth) entry.children = live.children(pid);
            next.insert(next.end(), entry.children.begin(), entry.children.end());
        }
        level = std::move(next);
    }
    return snapshot;
}

std::vector<pid_t> ProcessSnapshot::children(pid_t pid) {
    auto it = entries_.find(pid);
    return it == entries_.end() ? std::vector<pid_t>{} : it->second.children;
}

std::optional<std::vector<std::string>> ProcessSnapshot::argv(pid_t pid) {
    auto it = entries_.find(pid);
    return it == entries_.end() ? std::nullopt : it->second.argv;
}

ProcessReader::Start ProcessSnapshot::start(pid_t pid) {
    auto it = entries_.find(pid);
    return it == entries_.end() ? Start{} : it->second.start;
}

}  // namespace tarnwick
