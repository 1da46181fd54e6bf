/*
 * Reports when one of a list of folders comes into being. inotify can only watch what exists, so
 * watch registers the parent folders and readEvents compares the names that turn up in them with
 * the list. Qt's event loop drives it: the notifier fires when the descriptor has events, and
 * readEvents collects the matches before calling back. A folder already there when watch is called
 * causes no report by itself.
 */
#include "Tarnwick/Core/AgentConfig/AgentFolderWatcher.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <optional>

#include <QSocketNotifier>

#include "Tarnwick/Core/Basics/TWDebugLog.h"

namespace tarnwick {

namespace {

struct Split {
    std::string parent, name;
};

// "/home/al/.claude/" -> {"/home/al", ".claude"}; none for "/" or a bare name.
std::optional<Split> splitFolder(std::string folder) {
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    const auto slash = folder.rfind('/');
    if (slash == std::string::npos || slash + 1 == folder.size()) return std::nullopt;
    // Slash at 0 means the parent is the root: "/data" gives {"/", "data"}, where the plain substr
    // would give an empty parent.
    return Split{slash == 0 ? std::string("/") : folder.substr(0, slash), folder.substr(slash + 1)};
}

}  // namespace

AgentFolderWatcher::AgentFolderWatcher(std::function<void(const std::string&)> onAppeared)
    : onAppeared_(std::move(onAppeared)) {}

AgentFolderWatcher::~AgentFolderWatcher() = default;

bool AgentFolderWatcher::watch(std::vector<std::string> folders) {
    // The notifier goes before the descriptor it listens on is replaced. Watch numbers belong to
    // one inotify instance, so the old map has no meaning for the new one.
    notifier_.reset();
    parentByWatch_.clear();
    folders_ = std::move(folders);
    fd_.reset(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!fd_) {
        TWDebugLog::log("hooks: agent folder watch unavailable (inotify)");
        return false;
    }
    for (const auto& folder : folders_) {
        const auto split = splitFolder(folder);
        if (!split) continue;
        // A name moved in counts as made: the user may unpack a backup.
        const int wd = ::inotify_add_watch(fd_.get(), split->parent.c_str(), IN_CREATE | IN_MOVED_TO | IN_ONLYDIR);
        // Folders with the same parent path get the same watch number, so they share one entry. A
        // parent that cannot be watched is passed over.
        if (wd >= 0) parentByWatch_[wd] = split->parent;
    }
    // No parent could be watched, so no event could come; the caller learns it from false.
    if (parentByWatch_.empty()) {
        fd_.reset();
        return false;
    }
    notifier_ = std::make_unique<QSocketNotifier>(fd_.get(), QSocketNotifier::Read);
    // The connection ends with the notifier, so a new call to watch does not leave an old one
    // behind. The lambda holds `this`, so the watcher must stay at its address.
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { readEvents(); });
    return true;
}

void AgentFolderWatcher::readEvents() {
    alignas(inotify_event) char buffer[8 * 1024];
    std::vector<std::string> appeared;
    for (;;) {
        const ssize_t n = ::read(fd_.get(), buffer, sizeof buffer);
        // The descriptor is non-blocking: once the queue is empty read fails and the loop ends
        // instead of waiting.
        if (n <= 0) break;
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            // Events vary in length: the header is followed by `len` bytes of name including
            // padding, so the step must count both.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            // The kernel has dropped this watch, for example because the parent was deleted.
            if (event->mask & IN_IGNORED) {
                parentByWatch_.erase(event->wd);
                continue;
            }
            // No name means the event concerns the parent itself.
            if (event->len == 0) continue;
            const auto parent = parentByWatch_.find(event->wd);
            if (parent == parentByWatch_.end()) continue;
            const std::string name = event->name;
            // A folder made, removed and made again within one batch is reported once.
            for (const auto& folder : folders_) {
                const auto split = splitFolder(folder);
                if (split && split->parent == parent->second && split->name == name &&
                    std::find(appeared.begin(), appeared.end(), folder) == appeared.end())
                    appeared.push_back(folder);
            }
        }
    }
    // The callback may replace the watch list: the loop above is done first.
    for (const auto& folder : appeared) {
        TWDebugLog::log("hooks: agent folder appeared " + folder);
        if (onAppeared_) onAppeared_(folder);
    }
}

}  // namespace tarnwick
