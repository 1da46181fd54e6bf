#pragma once
// Collects the keepers this process started once they end, on a thread of
// its own: a descriptor per keeper in the window thread's loop was polled on
// every pass of it, thousands of times a second while panes print.

#include <sys/types.h>

#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

#include "TarnwickBase/UniqueFd.h"

namespace tarnwick {

class ChildReaper {
public:
    ChildReaper();
    // Stops the thread; children still running are not waited for.
    ~ChildReaper();
    ChildReaper(const ChildReaper&) = delete;
    ChildReaper& operator=(const ChildReaper&) = delete;

    // Collects `pid` when it ends. Without a pidfd it is collected only if it
    // has already ended.
    void watch(pid_t pid);
    // Children watched and not yet collected.
    std::size_t watching() const;

private:
    struct Child {
        pid_t pid;
        base::UniqueFd pidfd;
    };
    void run();
    void wake();

    mutable std::mutex lock_;
    std::vector<Child> children_;
    bool stopping_ = false;
    base::UniqueFd wake_;  // an eventfd: a new child or the stop
    std::thread thread_;
};

}  // namespace tarnwick
