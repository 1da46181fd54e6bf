#pragma once
// One file-system event stream over a list of paths: a callback without
// arguments whenever anything below them changes. Built on inotify with a
// watch per folder below each path (new folders join, links are not
// followed). The first event after a quiet spell is delivered at once; later
// ones within the latency are coalesced. Main thread only.

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace tarnwick {

class FSEventsWatcher {
public:
    static constexpr std::chrono::milliseconds latency{300};
    // Each watch costs kernel memory and the per-user inotify budget is
    // shared with every other program: a huge tree stops at this many.
    static constexpr std::size_t maxWatches = 8192;

    explicit FSEventsWatcher(std::function<void()> onChange);
    ~FSEventsWatcher();  // stops the stream: no event reaches a destroyed watcher
    FSEventsWatcher(const FSEventsWatcher&) = delete;
    FSEventsWatcher& operator=(const FSEventsWatcher&) = delete;

    // Watches exactly these paths (empty entries and duplicates dropped);
    // the same list again restarts nothing; an empty list stops watching.
    void watch(std::vector<std::string> paths);
    const std::vector<std::string>& watchedPaths() const { return watchedPaths_; }
    bool running() const { return fd_ >= 0; }
    std::size_t watchCount() const { return folderByWatch_.size(); }
    int streamsStarted() const { return streamsStarted_; }

private:
    void stop();
    void addTree(const std::string& path);
    bool addWatch(const std::string& path, bool isFolder);
    void readEvents();
    void noteChange();

    std::function<void()> onChange_;
    std::vector<std::string> watchedPaths_;
    int fd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::unordered_map<int, std::string> folderByWatch_;
    bool capLogged_ = false;
    int streamsStarted_ = 0;
    QTimer window_;        // running while within `latency` of the last delivery
    bool pending_ = false;  // an event arrived inside the window
};

}  // namespace tarnwick
