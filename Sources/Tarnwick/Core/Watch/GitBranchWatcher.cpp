/*
 * Keeps a map from repository root to the panes inside it and turns changes under each root's
 * ".git" into refreshBranch() calls. note() edits the map and rebuilds the watch list, while
 * gitChanged() only starts a timer. When that timer fires, refreshNow() does the work and then
 * prunes the map.
 */
#include "Tarnwick/Core/Watch/GitBranchWatcher.h"

#include <algorithm>

#include "Tarnwick/Core/Basics/TWDebugLog.h"

namespace tarnwick {

GitBranchWatcher& GitBranchWatcher::shared() {
    static GitBranchWatcher watcher;
    return watcher;
}

GitBranchWatcher::GitBranchWatcher() {
    pending_.setSingleShot(true);
    pending_.setInterval(debounce);
    QObject::connect(&pending_, &QTimer::timeout, [this] { refreshNow(); });
}

FSEventsWatcher& GitBranchWatcher::watcher() const {
    // Built on first use, which may come from the const watchedPaths(), hence the mutable member
    // and the cast.
    if (!watcher_) watcher_ = std::make_unique<FSEventsWatcher>([this] { const_cast<GitBranchWatcher*>(this)->gitChanged(); });
    return *watcher_;
}

void GitBranchWatcher::note(const std::shared_ptr<GitBranchPane>& pane, const std::optional<std::string>& repoRoot) {
    // A pane sits under one root at a time: it leaves every other root first, and with no root
    // given it leaves them all.
    for (auto& [root, panes] : panesByRoot_) {
        if (repoRoot && root == *repoRoot) continue;
        std::erase_if(panes, [&](const auto& weak) { return weak.lock() == pane; });
    }
    if (repoRoot) {
        auto& panes = panesByRoot_[*repoRoot];
        if (std::none_of(panes.begin(), panes.end(), [&](const auto& weak) { return weak.lock() == pane; }))
            panes.push_back(pane);
    }
    rebuildWatchList();
}

void GitBranchWatcher::rebuildWatchList() {
    std::vector<std::string> paths;
    for (auto it = panesByRoot_.begin(); it != panesByRoot_.end();) {
        // Panes are held weakly, so destroyed ones drop out here, and a root left with none is no
        // longer watched.
        std::erase_if(it->second, [](const auto& weak) { return weak.expired(); });
        if (it->second.empty()) {
            it = panesByRoot_.erase(it);
            continue;
        }
        paths.push_back(it->first + "/.git");
        ++it;
    }
    watcher().watch(paths);
}

void GitBranchWatcher::gitChanged() {
    pending_.start();  // restarting pushes the pass back while changes keep coming
}

void GitBranchWatcher::refreshNow() {
    pending_.stop();
    int count = 0;
    // Copy first: a pane's refresh may report its root again and reshape the map.
    std::vector<std::shared_ptr<GitBranchPane>> panes;
    for (const auto& [root, list] : panesByRoot_)
        for (const auto& weak : list)
            if (auto pane = weak.lock()) panes.push_back(std::move(pane));
    for (const auto& pane : panes) {
        // A pane in replay is skipped and not counted in the log line.
        if (pane->keeperReplayActive()) continue;
        pane->refreshBranch();
        ++count;
    }
    TWDebugLog::log("gitwatch: 外部変化 → " + std::to_string(count) + " ペイン再取得");
    rebuildWatchList();
}

}  // namespace tarnwick
