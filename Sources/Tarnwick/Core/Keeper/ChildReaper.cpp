/*
 * Reaps child processes on one thread that polls an eventfd together with a pidfd for each child.
 * watch adds a child under the lock and then writes the eventfd, so that the thread rebuilds its
 * poll set; the destructor stops the thread the same way. The lock guards the list and the stop
 * flag and is not held during the poll.
 */
#include "Tarnwick/Core/Keeper/ChildReaper.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "Tarnwick/Core/Basics/TWDebugLog.h"

namespace tarnwick {

using base::UniqueFd;

ChildReaper::ChildReaper() : wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (!wake_) {
        TWDebugLog::log(std::string("keeper: reaper eventfd: ") + std::strerror(errno));
        return;
    }
    thread_ = std::thread([this] { run(); });
}

ChildReaper::~ChildReaper() {
    {
        std::lock_guard guard(lock_);
        stopping_ = true;
    }
    // The flag is set before the wake, and the lock is released before the join, because the
    // thread needs it to see the flag.
    wake();
    if (thread_.joinable()) thread_.join();
}

void ChildReaper::watch(pid_t pid) {
    UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    if (!pidfd || !thread_.joinable()) {
        ::waitpid(pid, nullptr, WNOHANG);
        return;
    }
    {
        std::lock_guard guard(lock_);
        children_.push_back({pid, std::move(pidfd)});
    }
    wake();
}

std::size_t ChildReaper::watching() const {
    std::lock_guard guard(lock_);
    return children_.size();
}

void ChildReaper::wake() {
    // An eventfd takes eight-byte writes and adds them up: three wakes before a read leave 3, and
    // one read clears them all.
    const std::uint64_t one = 1;
    if (wake_) (void)::write(wake_.get(), &one, sizeof one);
}

void ChildReaper::run() {
    std::vector<pollfd> fds;
    for (;;) {
        {
            std::lock_guard guard(lock_);
            if (stopping_) return;
            fds.assign(1, pollfd{wake_.get(), POLLIN, 0});
            for (const Child& c : children_) fds.push_back({c.pidfd.get(), POLLIN, 0});
        }
        // Only this thread erases children, so the polled descriptors stay open without the lock.
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            TWDebugLog::log(std::string("keeper: reaper poll: ") + std::strerror(errno));
            return;
        }
        if (fds[0].revents) {
            // Without this read the eventfd would stay readable and the poll would return at once,
            // again and again.
            std::uint64_t count = 0;
            (void)::read(wake_.get(), &count, sizeof count);
        }
        std::lock_guard guard(lock_);
        for (std::size_t i = 1; i < fds.size(); ++i) {
            if (!fds[i].revents) continue;
            // The list only grows while the thread polls: the child at a
            // descriptor is found by it, not by its place.
            for (auto it = children_.begin(); it != children_.end(); ++it) {
                if (it->pidfd.get() != fds[i].fd) continue;
                ::waitpid(it->pid, nullptr, WNOHANG);
                children_.erase(it);
                break;
            }
        }
    }
}

}  // namespace tarnwick
