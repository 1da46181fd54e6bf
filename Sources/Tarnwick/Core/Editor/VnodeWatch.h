#pragma once
// One watch on one file or folder: the handler runs on the main thread, one
// main-queue hop after the events (write, rename, delete, growth; for a
// folder any change of its entries), told whether a writer may still be busy
// with the file. Every watch shares one inotify instance: the per-user
// instance budget is small and open documents are many. Dropping the watch
// stops it. Main thread only.

#include <functional>
#include <memory>
#include <string>

namespace tarnwick {

// What one batch of events left the watched file in, judged by the last
// event that tells.
enum class VnodeChange {
    written,  // data changed and no writer has closed it since: maybe half-written
    settled,  // a writer closed it, or it was moved or deleted, after its last write
    other,    // nothing about its data (attributes, a folder's entries)
};

class VnodeWatch {
public:
    // Nothing when the path cannot be watched (missing, no permission, no
    // inotify budget left): that watch is simply absent.
    static std::unique_ptr<VnodeWatch> create(const std::string& path, bool folder,
                                              std::function<void(VnodeChange)> handler);
    ~VnodeWatch();
    VnodeWatch(const VnodeWatch&) = delete;
    VnodeWatch& operator=(const VnodeWatch&) = delete;

private:
    VnodeWatch(int wd, std::function<void(VnodeChange)> handler);
    friend class VnodeWatchHub;

    int wd_;
    std::function<void(VnodeChange)> handler_;
    // Cleared when the watch goes, so a hop already queued does nothing.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tarnwick
