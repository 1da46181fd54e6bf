#pragma once
// Watcher tests need an inotify instance of their own. When the user has
// none left (fs.inotify.max_user_instances, taken by other programs on the
// machine) no watcher can start, and a failure would be the machine's.

#include <sys/inotify.h>
#include <unistd.h>

namespace tarnwick::test {

inline bool inotifyInstanceAvailable() {
    const int fd = ::inotify_init1(IN_CLOEXEC);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

}  // namespace tarnwick::test

#define TARNWICK_SKIP_WITHOUT_INOTIFY()                \
    if (!::tarnwick::test::inotifyInstanceAvailable()) \
    GTEST_SKIP() << "no inotify instance left for this user (fs.inotify.max_user_instances)"
