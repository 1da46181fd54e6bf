// Children collected off the window thread: each as it ends, in any order,
// one added while the thread waits on others; a child still running when
// the reaper goes is left running.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

#include "Tarnwick/Core/Keeper/ChildReaper.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

using namespace std::chrono_literals;

pid_t childExitingAfter(std::chrono::milliseconds delay) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::usleep(static_cast<useconds_t>(delay.count() * 1000));
        ::_exit(0);
    }
    return pid;
}

bool collected(pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) < 0 && errno == ECHILD; }

template <class Pred>
bool within(std::chrono::seconds limit, Pred pred) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

TEST(ChildReaper, CollectsEachChildAsItEnds) {
    ChildReaper reaper;
    const pid_t late = childExitingAfter(400ms);
    reaper.watch(late);
    const pid_t early = childExitingAfter(50ms);
    reaper.watch(early);  // added while the thread waits on `late`
    ASSERT_TRUE(within(10s, [&] { return reaper.watching() == 1; }));
    EXPECT_TRUE(collected(early));
    ASSERT_TRUE(within(10s, [&] { return reaper.watching() == 0; }));
    EXPECT_TRUE(collected(late));
}

TEST(ChildReaper, LeavesARunningChildWhenItGoes) {
    const pid_t sleeper = childExitingAfter(60s);
    {
        ChildReaper reaper;
        reaper.watch(sleeper);
        EXPECT_EQ(reaper.watching(), 1u);
    }
    EXPECT_EQ(::waitpid(sleeper, nullptr, WNOHANG), 0) << "still running, still ours to collect";
    ::kill(sleeper, SIGKILL);
    EXPECT_EQ(::waitpid(sleeper, nullptr, 0), sleeper);
}

}  // namespace
}  // namespace tarnwick
