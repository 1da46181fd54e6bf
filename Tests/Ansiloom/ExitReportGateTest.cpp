/*
 * Feeds the gate made-up time points, so no test has to sleep. An exit may be reported at end of
 * file, or while reading once a poll later than the grace finds the master quiet. Each row of the
 * table replays its events on a new gate and then asks for the verdict once.
 */
#include "Ansiloom/Host/ExitReportGate.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace ansiloom;
using namespace std::chrono_literals;

namespace {

using Clock = ExitReportGate::Clock;
// The rows place their times around this value: 50ms is inside the grace and 101ms is just past
// it.
constexpr auto grace = 100ms;
constexpr Clock::time_point t0{};

TEST(ExitReportGateTest, ReportsOnlyOnceTheMasterWasSeenQuietPastTheGrace) {
    struct Case {
        const char* name;
        std::function<void(ExitReportGate&)> events;
        // False stands for paused reading, when even a quiet poll past the grace must not release
        // the report.
        bool reading;
        bool endOfFile;
        bool reports;
    };
    const Case cases[] = {
        {"no exit seen", [](ExitReportGate& g) { g.masterPolled(false, t0 + 1s); }, true, true, false},
        // The reader was preempted past the grace with output waiting: the
        // exit was reported before that output (seen under load).
        {"the grace passed without a poll", [](ExitReportGate& g) { g.exitSeen(t0); }, true, false, false},
        {"a poll found output past the grace",
         [](ExitReportGate& g) {
             g.exitSeen(t0);
             // The first argument says whether output was waiting. At 200ms the grace is long
             // over, but the waiting output still holds the report back.
             g.masterPolled(true, t0 + 200ms);
         },
         true, false, false},
        {"a quiet poll inside the grace",
         [](ExitReportGate& g) {
             g.exitSeen(t0);
             g.masterPolled(false, t0 + 50ms);
         },
         true, false, false},
        {"a quiet poll past the grace",
         [](ExitReportGate& g) {
             g.exitSeen(t0);
             g.masterPolled(false, t0 + 101ms);
         },
         true, false, true},
        {"output read restarts the grace",
         [](ExitReportGate& g) {
             g.exitSeen(t0);
             g.restart(t0 + 90ms);
             // The restart at 90ms moves the end of the grace to 190ms, so a poll at 150ms is too
             // early although it is past the original 100ms.
             g.masterPolled(false, t0 + 150ms);
         },
         true, false, false},
        {"a quiet poll past the restarted grace",
         [](ExitReportGate& g) {
             g.exitSeen(t0);
             g.restart(t0 + 90ms);
             g.masterPolled(false, t0 + 191ms);
         },
         true, false, true},
        {"a quiet poll before output was read counts no more",
         [](ExitReportGate& g) {
             g.exitSeen(t0);
             g.masterPolled(false, t0 + 101ms);
             // The restart comes after a quiet poll that would have allowed the report, and must
             // cancel it.
             g.restart(t0 + 102ms);
         },
         true, false, false},
        {"reading paused",
         [](ExitReportGate& g) {
             g.exitSeen(t0);
             // These events allow the report in the row "a quiet poll past the grace"; only the
             // reading flag differs here.
             g.masterPolled(false, t0 + 101ms);
         },
         false, false, false},
        {"end of file", [](ExitReportGate& g) { g.exitSeen(t0); }, true, true, true},
        {"end of file while paused", [](ExitReportGate& g) { g.exitSeen(t0); }, false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExitReportGate gate(grace);
        c.events(gate);
        EXPECT_EQ(gate.mayReport(c.reading, c.endOfFile), c.reports);
    }
}

TEST(ExitReportGateTest, PollWaitsJustPastTheGrace) {
    ExitReportGate gate(grace);
    gate.exitSeen(t0);
    // The timeout is the rest of the grace plus 1ms, so that the poll wakes past the end and not
    // on it: 100 + 1 here, and 40 + 1 after 60ms.
    EXPECT_EQ(gate.pollTimeoutMs(t0), 101);
    EXPECT_EQ(gate.pollTimeoutMs(t0 + 60ms), 41);
    // Once the grace is over the timeout stays at 1 and does not go negative, which poll would
    // take as waiting without limit.
    EXPECT_EQ(gate.pollTimeoutMs(t0 + 5s), 1);
}

}  // namespace
