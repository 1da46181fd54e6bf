#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include "Ansiloom/Terminal/Terminal.h"
#include "Ansiloom/Terminal/TerminalOptions.h"
#include "Tarnwick/Core/TypedLine/PtySnapshot.h"
#include "TarnwickBase/UniqueFd.h"

namespace tarnwick {
namespace {

using namespace std::chrono_literals;

// A real pseudo-terminal: on Linux tcgetattr on the master reads the flags
// the program set on the slave.
struct Pty {
    Pty() {
        int m = -1;
        int s = -1;
        EXPECT_EQ(openpty(&m, &s, nullptr, nullptr, nullptr), 0);
        master = tarnwick::base::UniqueFd(m);
        slave = tarnwick::base::UniqueFd(s);
    }
    void setSlave(bool echo, bool canonical) {
        termios t{};
        ASSERT_EQ(tcgetattr(slave.get(), &t), 0);
        t.c_lflag = echo ? (t.c_lflag | ECHO) : (t.c_lflag & ~ECHO);
        t.c_lflag = canonical ? (t.c_lflag | ICANON) : (t.c_lflag & ~ICANON);
        ASSERT_EQ(tcsetattr(slave.get(), TCSANOW, &t), 0);
    }
    tarnwick::base::UniqueFd master;
    tarnwick::base::UniqueFd slave;
};

TEST(PtySnapshot, ReadsTheSlaveFlagsThroughTheMaster) {
    struct Case {
        std::string_view name;
        bool echo;
        bool canonical;
        bool secret;
    };
    const Case cases[] = {
        {"shell prompt", true, true, false},
        {"password prompt", false, true, true},
        {"raw mode of a full-screen program", false, false, false},
        {"echo without line editing", true, false, false},
    };
    ansiloom::Terminal terminal(nullptr, ansiloom::TerminalOptions{});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pty pty;
        pty.setSlave(c.echo, c.canonical);
        const PtySnapshot s = PtySnapshot::probe(pty.master.get(), terminal);
        EXPECT_EQ(s.echoOff, !c.echo);
        EXPECT_EQ(s.icanon, c.canonical);
        EXPECT_EQ(s.readsSecret(), c.secret);
    }
}

TEST(PtySnapshot, ClosedOrInvalidDescriptorReadsAsAShellPrompt) {
    ansiloom::Terminal terminal(nullptr, ansiloom::TerminalOptions{});
    int closed = -1;
    {
        Pty pty;
        pty.setSlave(false, true);
        closed = pty.master.get();
    }
    for (int fd : {-1, closed}) {
        SCOPED_TRACE(fd);
        EXPECT_EQ(PtySnapshot::probe(fd, terminal), PtySnapshot{});
    }
    // Not a terminal at all.
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    EXPECT_EQ(PtySnapshot::probe(pipeFds[0], terminal), PtySnapshot{});
    close(pipeFds[0]);
    close(pipeFds[1]);
}

TEST(PtySnapshot, ReadsTheTerminalModes) {
    ansiloom::Terminal terminal(nullptr, ansiloom::TerminalOptions{});
    terminal.feed("\x1b[?1049h\x1b[?2004h");
    const PtySnapshot s = PtySnapshot::probe(-1, terminal);
    EXPECT_TRUE(s.altBuffer);
    EXPECT_TRUE(s.bracketedPaste);
}

TEST(PtyStateProbe, ReportsASecretPromptOnceAtItsStart) {
    ansiloom::Terminal terminal(nullptr, ansiloom::TerminalOptions{});
    auto now = std::chrono::steady_clock::time_point{} + 1h;
    PtyStateProbe probe([&] { return now; });
    Pty pty;
    const int fd = pty.master.get();

    EXPECT_FALSE(probe.refresh(fd, terminal));  // first refresh always probes
    EXPECT_FALSE(probe.current().echoOff);

    pty.setSlave(false, true);
    now += 100ms;
    EXPECT_FALSE(probe.refresh(fd, terminal)) << "within 200 ms nothing is probed";
    EXPECT_FALSE(probe.current().echoOff);
    now += 100ms;
    EXPECT_FALSE(probe.refresh(fd, terminal)) << "exactly 200 ms is still too soon";
    now += 1ms;
    EXPECT_TRUE(probe.refresh(fd, terminal));
    EXPECT_TRUE(probe.current().readsSecret());
    now += 1s;
    EXPECT_FALSE(probe.refresh(fd, terminal)) << "the same prompt is reported once";

    pty.setSlave(false, false);
    now += 1s;
    EXPECT_FALSE(probe.refresh(fd, terminal)) << "raw mode is no secret prompt";
    pty.setSlave(false, true);
    now += 1s;
    EXPECT_TRUE(probe.refresh(fd, terminal)) << "a new prompt after raw mode";
}

TEST(PtyStateProbe, FirstProbeOfAnOpenSecretPromptReportsIt) {
    ansiloom::Terminal terminal(nullptr, ansiloom::TerminalOptions{});
    Pty pty;
    pty.setSlave(false, true);
    PtyStateProbe probe;
    EXPECT_TRUE(probe.refresh(pty.master.get(), terminal));
}

}  // namespace
}  // namespace tarnwick
