/*
 * Runs ProcessCardScan::stop against real shell processes and checks both the outcome it returns
 * and what becomes of the child. Cards are built from a live child's pid and start ticks, because
 * stop compares the two before it signals. The scheduler handed to stop keeps the delayed callback
 * in later_, so a test runs the second step by hand instead of waiting three seconds.
 */
#include <functional>

#include <gtest/gtest.h>

#include "Tarnwick/Core/AgentDetect/ProcessCardScan.h"
#include "TestProcesses.h"

namespace tarnwick {
namespace {

class NoTable : public DetachedTableSource {
public:
    const DetachedProcessScanner::Table& requestTable() override { return table; }
    DetachedProcessScanner::Table table;
};

class ProcessStopTest : public ::testing::Test {
protected:
    ChildProc cardFor(const testing::ChildProcess& child, std::int64_t tickOffset = 0) {
        ChildProc card;
        card.id = "pid-" + std::to_string(child.pid());
        card.pid = child.pid();
        // A non-zero offset makes a card that names the right pid but a start time the process
        // never had.
        card.startTicks = child.startTicks() + tickOffset;
        return card;
    }
    ProcessCardScan::Scheduler capture() {
        return [this](std::chrono::milliseconds delay, std::function<void()> fn) {
            EXPECT_EQ(delay, std::chrono::milliseconds(3000));
            later_ = std::move(fn);
        };
    }

    NoTable table_;
    ProcessCardScan scan_{ProcessReader::proc(), table_, nullptr};
    std::function<void()> later_;
};

TEST_F(ProcessStopTest, GroupLeaderGetsSigtermForItsGroup) {
    testing::ChildProcess child({.name = "leader", .newSession = true});
    auto card = cardFor(child);
    scan_.procs = {card};
    EXPECT_EQ(scan_.stop(card, capture()), ProcessCardScan::StopOutcome::group);
    EXPECT_TRUE(scan_.procs[0].stopping);
    // Reaping comes before later_() so that the callback finds the pid gone.
    EXPECT_TRUE(child.waitKilled());
    ASSERT_TRUE(later_);
    later_();  // gone by now: nothing more is sent
}

TEST_F(ProcessStopTest, SigkillAfterTheGraceWhenStillThere) {
    // The shell ignores SIGTERM, so only the delayed step can end it. Without newSession it shares
    // the test runner's process group, hence the outcome process and not group.
    testing::ChildProcess child({.name = "stubborn", .script = "trap '' TERM; while :; do sleep 0.2; done"});
    auto card = cardFor(child);
    EXPECT_EQ(scan_.stop(card, capture()), ProcessCardScan::StopOutcome::process);
    EXPECT_TRUE(child.alive());
    ASSERT_TRUE(later_);
    later_();
    EXPECT_TRUE(child.waitKilled());
}

TEST_F(ProcessStopTest, ReusedPidGetsNothing) {
    testing::ChildProcess child({.name = "newcomer"});
    // The card remembers another start: the pid belongs to someone else now.
    EXPECT_EQ(scan_.stop(cardFor(child, 5), capture()), ProcessCardScan::StopOutcome::refused);
    EXPECT_FALSE(later_);
    EXPECT_TRUE(child.alive());
    auto unknown = cardFor(child);
    // A card with no start time can't prove whose pid it holds, so it is refused like a mismatch.
    unknown.startTicks.reset();
    EXPECT_EQ(scan_.stop(unknown, capture()), ProcessCardScan::StopOutcome::refused);
    EXPECT_TRUE(child.alive());
}

TEST_F(ProcessStopTest, NothingWithoutPidOrOnAFrozenModel) {
    testing::ChildProcess child({});
    ChildProc toolCard;
    toolCard.id = "tool-x";
    EXPECT_EQ(scan_.stop(toolCard, capture()), ProcessCardScan::StopOutcome::ignored);
    scan_.ended = true;
    EXPECT_EQ(scan_.stop(cardFor(child), capture()), ProcessCardScan::StopOutcome::ignored);
    EXPECT_TRUE(child.alive());
    EXPECT_FALSE(later_);
}

}  // namespace
}  // namespace tarnwick
