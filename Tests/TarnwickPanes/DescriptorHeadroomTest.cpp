/*
 * Checks when a shortage of file descriptors is reported, first with made-up numbers and then
 * against the real limit of the test process. The second test opens descriptors and lowers the
 * limit, so it has to restore both before it ends.
 */
#include "Tarnwick/Core/Panes/DescriptorHeadroom.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <vector>

namespace tarnwick::panes {
namespace {

TEST(DescriptorHeadroom, RefusesOnlyWhenTheHeadroomIsEaten) {
    struct Case {
        long open, limit;
        bool refused;
    } cases[] = {
        {10, 1024, false}, {992, 1024, false},                      // exactly the headroom left
        {993, 1024, true}, {1024, 1024, true}, {2000, 1024, true},  // a limit lowered below what is open
        {5000, -1, false},                                          // unlimited
    };
    for (const auto& c : cases) {
        // With a headroom of 32, 992 open of 1024 leaves exactly 32 and passes; 993 leaves 31 and
        // is refused.
        const auto why = descriptorShortage({.open = c.open, .limit = c.limit}, 32);
        EXPECT_EQ(why.has_value(), c.refused) << c.open << " of " << c.limit;
        if (why) EXPECT_NE(why->find("Too many open files"), std::string::npos) << *why;
    }
    // 2000 open of 1024 would leave a negative number; the message shows 0 instead.
    EXPECT_NE(descriptorShortage({.open = 2000, .limit = 1024}, 32)->find(" 0 of 1024"), std::string::npos);
}

TEST(DescriptorHeadroom, CountsThisProcessAndSeesItsLimitLowered) {
    const DescriptorUse before = currentDescriptorUse();
    ASSERT_GE(before.open, 3);
    std::vector<int> fds;
    for (int i = 0; i < 5; ++i) fds.push_back(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    EXPECT_EQ(currentDescriptorUse().open, before.open + 5);

    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit tight = saved;
    // Only the soft limit is lowered, so it can be raised again without privileges.
    tight.rlim_cur = static_cast<rlim_t>(before.open + 5 + 10);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    const DescriptorUse lowered = currentDescriptorUse();
    EXPECT_EQ(lowered.limit, before.open + 15);
    EXPECT_TRUE(descriptorShortage(lowered).has_value());
    // The 10 descriptors left satisfy a headroom of 10 but not the larger default.
    EXPECT_FALSE(descriptorShortage(lowered, 10).has_value());
    ::setrlimit(RLIMIT_NOFILE, &saved);
    for (int fd : fds) ::close(fd);
}

}  // namespace
}  // namespace tarnwick::panes
