/*
 * Checks how the terminal of another process is found: first the readers of ps output and of a
 * stat line on fixed text, then parentTty on live children. One child has a controlling terminal
 * and one has none. Each is asked about only once it has reached that state, since a fresh child
 * still shares the session of the test.
 */
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "Support/HookToolHarness.h"
#include "TarnwickHook/ParentTty.h"

namespace tarnwick::hook {
namespace {

// Surrounding whitespace is trimmed and /dev/ put in front, unless the name already starts with
// it.
TEST(ParentTty, PsOutputWithoutTerminalIsNone) {
    struct Case {
        const char* output;
        std::optional<std::string> tty;
    } cases[] = {
        {"?\n", std::nullopt},  // Linux ps
        {"??\n", std::nullopt},  // BSD ps
        {"", std::nullopt},
        {"  \n", std::nullopt},
        {"pts/3\n", "/dev/pts/3"},
        {" ttys001 ", "/dev/ttys001"},
        {"/dev/pts/12\n", "/dev/pts/12"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        EXPECT_EQ(ttyFromPsOutput(c.output), c.tty);
    }
}

// Counting starts behind the last closing parenthesis, because the name may hold some itself; the
// number is the fifth field from there. 0 means no terminal. A negative int is taken as its 32-bit
// pattern, so -2147448832 becomes 0x80008800.
TEST(ParentTty, StatFieldIsReadAfterTheCommandName) {
    struct Case {
        const char* name;
        const char* line;
        std::optional<std::uint32_t> number;
    } cases[] = {
        {"plain", "812 (bash) S 800 812 812 34819 901 4194304 1 0", 34819},
        {"no terminal", "812 (bash) S 800 812 812 0 -1 4194304", std::nullopt},
        {"name with spaces and parentheses", "77 (a) b (c) d) R 1 77 77 34816 77 0", 34816},
        {"cut short", "77 (x) R 1 77", std::nullopt},
        {"no name", "garbage", std::nullopt},
        {"not a number", "1 (x) S 1 1 1 abc 1", std::nullopt},
        {"high bit set, written as a negative int", "1 (x) S 1 1 1 -2147448832 1", 0x80008800u},
        // Found by fuzzing: this was cut to its low 32 bits, 0 here.
        {"beyond an int", "1 (x) S 1 1 1 6557241057451442176 1", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ttyNumberFromStat(c.line), c.number);
    }
}

// A child that leads its own session on a fresh pseudo-terminal reports that
// terminal's device path.
TEST(ParentTty, FindsTheControllingTerminalOfAnotherProcess) {
    // O_NOCTTY keeps the test process from taking the new terminal as its own.
    int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    std::string slave = ::ptsname(master);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);

    pid_t child = ::fork();
    if (child == 0) {
        ::setsid();
        int fd = ::open(slave.c_str(), O_RDWR);
        ::ioctl(fd, TIOCSCTTY, 0);
        // Written only after TIOCSCTTY, so the parent's read returns once the terminal is in
        // place.
        [[maybe_unused]] auto n = ::write(ready[1], "x", 1);
        ::pause();
        ::_exit(0);
    }
    char c;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    EXPECT_EQ(parentTty(child), std::optional<std::string>(slave));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(ready[0]);
    ::close(ready[1]);
    ::close(master);

    pid_t detached = ::fork();
    if (detached == 0) {
        ::setsid();
        ::pause();
        ::_exit(0);
    }
    // setsid may not have run yet; wait until the child is its own session.
    for (int i = 0; i < 500 && ::getsid(detached) != detached; ++i) ::usleep(1000);
    EXPECT_EQ(parentTty(detached), std::nullopt);
    ::kill(detached, SIGKILL);
    ::waitpid(detached, nullptr, 0);
}

}  // namespace
}  // namespace tarnwick::hook
