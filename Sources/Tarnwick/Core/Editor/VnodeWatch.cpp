/*
 * Reports changes to files and folders through one shared inotify descriptor. create registers the
 * path with the hub and attaches the new watch; when the descriptor becomes readable, drain folds
 * the waiting events into one change per watch descriptor and posts the handlers to the
 * application's event loop. Destroying a watch detaches it and silences calls already posted. The
 * hub's map has no lock, so watches must be created and destroyed on the thread where the hub's
 * notifier runs.
 */
#include "Tarnwick/Core/Editor/VnodeWatch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

#include "TarnwickBase/UniqueFd.h"

namespace tarnwick {

namespace {
constexpr std::uint32_t fileMask = IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_MOVE_SELF | IN_DELETE_SELF;
// No IN_MODIFY here: a folder watch tells of entries coming and going, not of writes to the files
// inside.
constexpr std::uint32_t folderMask =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MOVE_SELF | IN_DELETE_SELF;
}  // namespace

// The process's one inotify instance and the watches on each descriptor (two
// documents of one folder share the folder's).
class VnodeWatchHub {
public:
    static VnodeWatchHub& shared() {
        static VnodeWatchHub hub;
        return hub;
    }

    // inotify returns the same descriptor for an inode it already watches, which is why one key
    // can hold several watches. A negative result makes create return null.
    int add(const std::string& path, bool folder) {
        if (!fd_) return -1;
        // IN_MASK_ADD: a second watch on the same inode keeps the first's events.
        return ::inotify_add_watch(fd_.get(), path.c_str(),
                                   (folder ? folderMask | IN_ONLYDIR : fileMask) | IN_MASK_ADD);
    }
    void attach(VnodeWatch* watch) { watches_[watch->wd_].push_back(watch); }
    void detach(VnodeWatch* watch) {
        auto it = watches_.find(watch->wd_);
        if (it == watches_.end()) return;
        std::erase(it->second, watch);
        // The kernel's watch is shared, so it goes only with its last user.
        if (it->second.empty()) {
            ::inotify_rm_watch(fd_.get(), watch->wd_);
            watches_.erase(it);
        }
    }

private:
    // Non-blocking is required: drain reads until nothing is left, and its last read would
    // otherwise hang.
    VnodeWatchHub() : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (!fd_) return;
        notifier_ = std::make_unique<QSocketNotifier>(fd_.get(), QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { drain(); });
    }

    void drain() {
        alignas(inotify_event) char buffer[8192];
        // In the order first seen; each descriptor's events folded in order,
        // so a truncation followed by the writer's close reads as settled.
        std::vector<std::pair<int, VnodeChange>> fired;
        for (;;) {
            const ssize_t n = ::read(fd_.get(), buffer, sizeof buffer);
            if (n <= 0) break;
            for (ssize_t offset = 0; offset < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
                auto it = std::find_if(fired.begin(), fired.end(), [&](const auto& f) { return f.first == event->wd; });
                // Attribute changes and folder entries coming or going stay `other`.
                if (it == fired.end()) it = fired.insert(fired.end(), {event->wd, VnodeChange::other});
                if (event->mask & IN_MODIFY) it->second = VnodeChange::written;
                // The latest of these events wins: modify then close gives settled, close then
                // modify gives written. Other events leave the value as it is.
                if (event->mask & (IN_CLOSE_WRITE | IN_MOVE_SELF | IN_DELETE_SELF)) it->second = VnodeChange::settled;
                // A record is followed by len bytes of name, so the step varies.
                offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        for (const auto& [wd, change] : fired) {
            auto it = watches_.find(wd);
            // Events can still be queued for a descriptor whose last watch has been detached.
            if (it == watches_.end()) continue;
            for (VnodeWatch* watch : it->second) {
                // The handler runs after this call has returned, so it may
                // drop the watch (re-arming does) safely.
                std::weak_ptr<bool> alive = watch->alive_;
                // The handler is copied into the call because the watch may be gone when it runs;
                // the flag then stops it.
                QTimer::singleShot(0, QCoreApplication::instance(), [alive, change, handler = watch->handler_] {
                    if (auto a = alive.lock(); a && *a) handler(change);
                });
            }
        }
    }

    // Declared before the notifier, so the notifier is destroyed before the descriptor closes.
    base::UniqueFd fd_;
    std::unique_ptr<QSocketNotifier> notifier_;
    // Plain pointers that own nothing; each watch removes itself in its destructor.
    std::map<int, std::vector<VnodeWatch*>> watches_;
};

std::unique_ptr<VnodeWatch> VnodeWatch::create(const std::string& path, bool folder,
                                               std::function<void(VnodeChange)> handler) {
    const int wd = VnodeWatchHub::shared().add(path, folder);
    if (wd < 0) return nullptr;
    std::unique_ptr<VnodeWatch> watch(new VnodeWatch(wd, std::move(handler)));
    VnodeWatchHub::shared().attach(watch.get());
    return watch;
}

VnodeWatch::VnodeWatch(int wd, std::function<void(VnodeChange)> handler) : wd_(wd), handler_(std::move(handler)) {}

VnodeWatch::~VnodeWatch() {
    *alive_ = false;
    VnodeWatchHub::shared().detach(this);
}

}  // namespace tarnwick
