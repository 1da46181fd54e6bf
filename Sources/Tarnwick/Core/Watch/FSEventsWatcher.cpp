/*
 * Turns inotify events into a rate-limited callback. watch drops the old stream, opens a new
 * descriptor and walks each path with addTree; the socket notifier then calls readEvents, which
 * drains the queue, adds new folders and reports one change through noteChange. The map from watch
 * number to folder path ties these together: it rebuilds the path of a new folder and counts
 * towards the watch cap.
 */
#include "Tarnwick/Core/Watch/FSEventsWatcher.h"

#include <dirent.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "Tarnwick/Core/Basics/TWDebugLog.h"

namespace tarnwick {

namespace {
constexpr std::uint32_t eventMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB |
                                    IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF | IN_DONT_FOLLOW;

std::string describe(const std::vector<std::string>& paths) {
    std::string text = "[";
    for (std::size_t i = 0; i < paths.size(); ++i) text += (i ? ", \"" : "\"") + paths[i] + "\"";
    return text + "]";
}
}  // namespace

FSEventsWatcher::FSEventsWatcher(std::function<void()> onChange) : onChange_(std::move(onChange)) {
    window_.setSingleShot(true);
    window_.setInterval(latency);
    // The window restarts before the callback, so a steady flow of events gives about one call per
    // 300 ms. Events at 0, 100 and 250 ms give calls at 0 and 300; with nothing more by 600 the
    // window ends quietly.
    QObject::connect(&window_, &QTimer::timeout, [this] {
        if (!pending_) return;
        pending_ = false;
        window_.start();
        if (onChange_) onChange_();
    });
}

FSEventsWatcher::~FSEventsWatcher() {
    stop();
}

void FSEventsWatcher::stop() {
    // The notifier goes before the descriptor is closed, so it never watches a closed or reused
    // number. Closing the descriptor also drops its watches in the kernel.
    notifier_.reset();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    folderByWatch_.clear();
    watchedPaths_.clear();
    window_.stop();
    pending_ = false;
}

void FSEventsWatcher::watch(std::vector<std::string> paths) {
    std::erase(paths, std::string());
    std::sort(paths.begin(), paths.end());
    paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
    // Sorting makes the order of the list irrelevant here. A failed start leaves watchedPaths_
    // empty, so the same list is tried again on the next call.
    if (paths == watchedPaths_ && (fd_ >= 0 || paths.empty())) return;
    stop();
    if (paths.empty()) return;
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0) {
        TWDebugLog::log("fsevents: create failed for " + describe(paths));
        return;
    }
    capLogged_ = false;
    for (const auto& path : paths) addTree(path);
    // Paths that cannot be watched are skipped; the start fails only when none could be.
    if (folderByWatch_.empty()) {
        TWDebugLog::log("fsevents: start failed for " + describe(paths));
        ::close(fd_);
        fd_ = -1;
        return;
    }
    watchedPaths_ = std::move(paths);
    ++streamsStarted_;
    notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { readEvents(); });
}

bool FSEventsWatcher::addWatch(const std::string& path, bool isFolder) {
    if (folderByWatch_.size() >= maxWatches) {
        if (!capLogged_) TWDebugLog::log("fsevents: watch cap reached below " + path);
        capLogged_ = true;
        return false;
    }
    // IN_ONLYDIR makes the call fail if the folder has been replaced by something else since it
    // was listed.
    const int wd = ::inotify_add_watch(fd_, path.c_str(), eventMask | (isFolder ? IN_ONLYDIR : 0));
    if (wd < 0) return false;
    // An empty string marks a watch on a single file, below which readEvents has no folders to
    // add. inotify returns the same number for an object already watched, so overlapping paths
    // share one entry.
    folderByWatch_[wd] = isFolder ? path : std::string();
    return true;
}

void FSEventsWatcher::addTree(const std::string& root) {
    struct stat st {};
    if (::lstat(root.c_str(), &st) != 0) return;
    if (!S_ISDIR(st.st_mode)) {
        addWatch(root, false);
        return;
    }
    std::vector<std::string> stack{root};
    while (!stack.empty()) {
        const std::string folder = std::move(stack.back());
        stack.pop_back();
        // The watch comes before the listing: a subfolder made in between is then reported as an
        // event, where the reverse order could miss it.
        if (!addWatch(folder, true)) continue;
        DIR* dir = ::opendir(folder.c_str());
        if (!dir) continue;
        while (dirent* e = ::readdir(dir)) {
            const std::string_view name = e->d_name;
            if (name == "." || name == "..") continue;
            const std::string child = folder + "/" + std::string(name);
            struct stat cst {};
            // lstat does not follow links, so a link to a parent folder cannot make the walk
            // endless.
            if (::lstat(child.c_str(), &cst) == 0 && S_ISDIR(cst.st_mode)) stack.push_back(child);
        }
        ::closedir(dir);
    }
}

void FSEventsWatcher::readEvents() {
    alignas(inotify_event) char buffer[16 * 1024];
    bool any = false;
    // The descriptor does not block, so reading goes on until the queue is empty and read returns
    // an error.
    while (fd_ >= 0) {
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n <= 0) break;
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            // Records vary in length: a 16-byte header with a 16-byte padded name puts the next
            // one 32 bytes on.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            any = true;
            // The kernel has dropped this watch; removing its entry frees a place under the cap.
            if (event->mask & IN_IGNORED) {
                folderByWatch_.erase(event->wd);
                continue;
            }
            // A folder created or moved in may already have subfolders, so its whole tree is
            // walked.
            if ((event->mask & IN_ISDIR) && (event->mask & (IN_CREATE | IN_MOVED_TO)) && event->len > 0) {
                auto it = folderByWatch_.find(event->wd);
                if (it != folderByWatch_.end() && !it->second.empty()) addTree(it->second + "/" + event->name);
            }
        }
    }
    // One report for the whole batch, made after reading ends because the callback may call watch
    // and replace the descriptor.
    if (any) noteChange();
}

void FSEventsWatcher::noteChange() {
    if (window_.isActive()) {
        pending_ = true;
        return;
    }
    // First event after a quiet spell: at once, then coalesce for `latency`.
    window_.start();
    if (onChange_) onChange_();
}

}  // namespace tarnwick
