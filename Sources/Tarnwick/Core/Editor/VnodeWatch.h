#pragma once
// One watch on one file or folder: the handler runs on the main thread, one
// main-queue hop after the events (write, rename, delete, growth; for a
// folder any change of its entries). Every watch shares one inotify
// instance: the per-user instance budget is small and open documents are
// many. Dropping the watch stops it. Main thread only.

#include <functional>
#include <memory>
#include <string>

namespace tarnwick {

class VnodeWatch {
public:
    // Nothing when the path cannot be watched (missing, no permission, no
    // inotify budget left): that watch is simply absent.
    static std::unique_ptr<VnodeWatch> create(const std::string& path, bool folder, std::function<void()> handler);
    ~VnodeWatch();
    VnodeWatch(const VnodeWatch&) = delete;
    VnodeWatch& operator=(const VnodeWatch&) = delete;

private:
    VnodeWatch(int wd, std::function<void()> handler);
    friend class VnodeWatchHub;

    int wd_;
    std::function<void()> handler_;
    // Cleared when the watch goes, so a hop already queued does nothing.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tarnwick
