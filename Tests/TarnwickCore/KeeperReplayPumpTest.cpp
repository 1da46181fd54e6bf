// The replay pump: one client at a time in arrival order, budgeted ticks,
// and no ticks for gone, closed or absent clients.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include "Tarnwick/Core/Keeper/KeeperReplayPump.h"

namespace {

using tarnwick::KeeperReplayPump;
using tarnwick::ReplayPumpClient;

// Each drain adds a line with the client's name and the bytes it took, to a log that the clients
// of a test share, so one vector shows both the serving order and the budget. The log is held by
// reference and must outlive every drain.
struct FakeReplay : ReplayPumpClient {
    FakeReplay(std::string n, std::size_t bytes, std::vector<std::string>& log) : name(std::move(n)), left(bytes), log(log) {}
    // False comes with the call that empties the client, not one call later, so an exact fit
    // leaves no extra "a 0" line in the log.
    bool drainFrames(std::size_t budget) override {
        const std::size_t take = std::min(budget, left);
        left -= take;
        log.push_back(name + " " + std::to_string(take));
        return left > 0;
    }
    bool isClosed() const override { return closed; }
    std::string name;
    std::size_t left;
    std::vector<std::string>& log;
    bool closed = false;
};

// The cap of 100 ticks turns a pump that never empties into a failed comparison instead of a hang.
void runTicks(KeeperReplayPump& pump) {
    for (int i = 0; i < 100 && pump.waitingCount() > 0; ++i) pump.tick();
}

TEST(KeeperReplayPump, ServesClientsOneAtATimeInArrivalOrder) {
    KeeperReplayPump pump;
    std::vector<std::string> log;
    auto a = std::make_shared<FakeReplay>("a", 1'048'576, log);
    auto b = std::make_shared<FakeReplay>("b", 1'048'576, log);
    pump.schedule(a);
    pump.schedule(b);
    pump.schedule(a);
    EXPECT_EQ(pump.waitingCount(), 2u) << "scheduling twice keeps one entry";
    runTicks(pump);
    // 1'048'576 bytes at 262'144 a drain make four lines, and b starts only when a is empty.
    const std::vector<std::string> expected = {"a 262144", "a 262144", "a 262144", "a 262144",
                                               "b 262144", "b 262144", "b 262144", "b 262144"};
    EXPECT_EQ(log, expected);
}

TEST(KeeperReplayPump, DropsGoneAndClosedClientsWithoutDrainingThem) {
    KeeperReplayPump pump;
    std::vector<std::string> log;
    auto gone = std::make_shared<FakeReplay>("gone", 10, log);
    auto closed = std::make_shared<FakeReplay>("closed", 10, log);
    auto live = std::make_shared<FakeReplay>("live", 10, log);
    pump.schedule(gone);
    pump.schedule(closed);
    pump.schedule(live);
    // This drops the test's only reference, so a pump that kept its clients alive would log "gone
    // 10".
    gone.reset();
    closed->closed = true;
    pump.tick();
    EXPECT_EQ(log, (std::vector<std::string>{"live 10"}));
    EXPECT_EQ(pump.waitingCount(), 0u);
    EXPECT_FALSE(pump.tickScheduled()) << "an empty list schedules no tick";
}

TEST(KeeperReplayPump, ClientThatRunsDryLeavesAndComesBackAtTheBack) {
    KeeperReplayPump pump;
    std::vector<std::string> log;
    auto a = std::make_shared<FakeReplay>("a", 100, log);
    auto b = std::make_shared<FakeReplay>("b", 300'000, log);
    pump.schedule(a);
    pump.schedule(b);
    pump.tick();  // a runs dry and leaves
    a->left = 50;
    pump.schedule(a);
    runTicks(pump);
    // b needs two drains, 262144 + 37856 = 300'000, and a comes after both because it was
    // scheduled again while b was waiting.
    EXPECT_EQ(log, (std::vector<std::string>{"a 100", "b 262144", "b 37856", "a 50"}));
}

TEST(KeeperReplayPump, TicksRunOnTheEventLoopAndStopByThemselves) {
    KeeperReplayPump pump;
    std::vector<std::string> log;
    auto a = std::make_shared<FakeReplay>("a", 600'000, log);
    pump.schedule(a);
    EXPECT_TRUE(pump.tickScheduled());
    for (int i = 0; i < 500 && pump.waitingCount() > 0; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    // 600'000 bytes take 262144, 262144 and 75712, and the event loop alone runs those ticks.
    EXPECT_EQ(log.size(), 3u);
    EXPECT_FALSE(pump.tickScheduled());
}

}  // namespace
