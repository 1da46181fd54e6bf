/*
 * Gives protocol tests a connected pair of owned stream sockets and a snapshot of the open
 * descriptor numbers, so that comparing two snapshots shows what a test left open.
 */
#pragma once
// Small helpers shared by the protocol tests.

#include <dirent.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <set>
#include <string>

#include <gtest/gtest.h>

#include "TarnwickBase/UniqueFd.h"

namespace prototest {

struct SocketPair {
    tarnwick::base::UniqueFd a;
    tarnwick::base::UniqueFd b;
};

inline SocketPair socketPair() {
    int fds[2] = {-1, -1};
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    return {tarnwick::base::UniqueFd(fds[0]), tarnwick::base::UniqueFd(fds[1])};
}

// The descriptors open in this process, to catch leaks.
inline std::set<int> openFds() {
    std::set<int> fds;
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir) return fds;
    // Listing the directory opens a descriptor of its own, which closedir releases before the
    // caller sees the set, so it is left out.
    int own = ::dirfd(dir);
    while (dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        int fd = std::atoi(entry->d_name);
        if (fd != own) fds.insert(fd);
    }
    ::closedir(dir);
    return fds;
}

}  // namespace prototest
