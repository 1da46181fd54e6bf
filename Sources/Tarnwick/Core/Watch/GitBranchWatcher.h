#pragma once
// Keeps the branch in every terminal pane's header current when git state
// changes outside the pane: one file-system watcher over the ".git" of every
// repository panes are in; after a burst of changes every registered pane
// reads its branch again. Main thread only.

#include <QTimer>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Tarnwick/Core/Watch/FSEventsWatcher.h"

namespace tarnwick {

// What the watcher needs of a pane; held weakly.
class GitBranchPane {
public:
    virtual ~GitBranchPane() = default;
    virtual void refreshBranch() = 0;            // main thread
    virtual bool keeperReplayActive() const = 0;  // main thread
};

class GitBranchWatcher {
public:
    static constexpr std::chrono::milliseconds debounce{800};

    static GitBranchWatcher& shared();
    GitBranchWatcher();

    // Registers the pane under `repoRoot`, or with none unregisters it.
    void note(const std::shared_ptr<GitBranchPane>& pane, const std::optional<std::string>& repoRoot);
    void gitChanged();
    // The refresh pass; public so tests run it without waiting.
    void refreshNow();

    std::vector<std::string> watchedPaths() const { return watcher().watchedPaths(); }
    void setDebounceForTesting(std::chrono::milliseconds interval) { pending_.setInterval(interval); }
    bool refreshPending() const { return pending_.isActive(); }

private:
    FSEventsWatcher& watcher() const;
    void rebuildWatchList();

    std::map<std::string, std::vector<std::weak_ptr<GitBranchPane>>> panesByRoot_;
    mutable std::unique_ptr<FSEventsWatcher> watcher_;
    QTimer pending_;
};

}  // namespace tarnwick
