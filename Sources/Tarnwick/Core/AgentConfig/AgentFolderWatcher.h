#pragma once
// Tells when an agent's configuration folder (~/.claude, ~/.codex,
// ~/.gemini or the folders their variables name) appears after launch, so
// its hooks are wired then rather than at the next hourly pass. One inotify
// watch per parent folder, not recursive: only names made or moved into the
// parent count. A parent that does not exist is not watched (the hourly
// pass still finds the agent). Main thread only.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "TarnwickBase/UniqueFd.h"

class QSocketNotifier;

namespace tarnwick {

class AgentFolderWatcher {
public:
    // `onAppeared` gets the folder, as given to `watch`, on the main thread.
    explicit AgentFolderWatcher(std::function<void(const std::string& folder)> onAppeared);
    ~AgentFolderWatcher();
    AgentFolderWatcher(const AgentFolderWatcher&) = delete;
    AgentFolderWatcher& operator=(const AgentFolderWatcher&) = delete;

    // Watches for these folders (replacing an earlier list); false when no
    // parent could be watched.
    bool watch(std::vector<std::string> folders);
    std::size_t parentCount() const { return parentByWatch_.size(); }

private:
    void readEvents();

    std::function<void(const std::string&)> onAppeared_;
    std::vector<std::string> folders_;
    base::UniqueFd fd_;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::map<int, std::string> parentByWatch_;
};

}  // namespace tarnwick
