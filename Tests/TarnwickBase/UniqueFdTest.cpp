/*
 * Checks that UniqueFd closes its descriptor when destroyed or reset, hands it on when moved and
 * leaves it open on release, asking the kernel through fcntl whether the number is still open.
 */
#include "TarnwickBase/UniqueFd.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

using tarnwick::base::UniqueFd;

namespace {
bool isOpen(int fd) { return fcntl(fd, F_GETFD) != -1; }
}  // namespace

TEST(UniqueFd, ClosesOnDestructionAndResetButNotOnRelease) {
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    {
        UniqueFd a(fds[0]);
        UniqueFd b(std::move(a));
        EXPECT_FALSE(a.valid());
        EXPECT_EQ(b.get(), fds[0]);
    }
    EXPECT_FALSE(isOpen(fds[0]));

    UniqueFd c(fds[1]);
    int raw = c.release();
    EXPECT_FALSE(c.valid());
    EXPECT_TRUE(isOpen(raw));
    c.reset(raw);
    c.reset();
    EXPECT_FALSE(isOpen(raw));
}
