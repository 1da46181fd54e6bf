// Stopping a real process through its card: the popover's Stop, the
// dialog's answer, the stale record that must signal nothing, and the
// selections the taps move.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "Tarnwick/Core/AgentDetect/ProcessInspector.h"
#include "Tarnwick/Core/Strings/L10n.h"
#include "Tarnwick/UI/AgentTree/AgentTreeCards.h"
#include "Tarnwick/UI/AgentTree/TreeCardColumn.h"
#include "Tarnwick/UI/AgentTree/TreeCardView.h"

extern char** environ;

namespace tarnwick {
namespace {

using M = AgentTreeModel;

// A child of this test in its process group (so a stop signals it alone).
class Spawned {
public:
    explicit Spawned(std::vector<std::string> argv) {
        std::vector<char*> args;
        for (auto& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        if (posix_spawnp(&pid_, args[0], nullptr, nullptr, args.data(), environ) != 0) pid_ = -1;
        // Wait until it runs the program, so its start ticks are final.
        for (int i = 0; i < 200 && pid_ > 0; ++i) {
            auto r = ProcessInspector::statRecord(pid_);
            if (r && r->comm == "sleep") break;
            ::usleep(10'000);
        }
    }
    ~Spawned() {
        if (pid_ > 0 && !status_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    pid_t pid() const { return pid_; }
    std::uint64_t startTicks() const { return ProcessInspector::statRecord(pid_)->startTicks; }
    // Reaps it when it has ended; the signal that ended it.
    std::optional<int> endedBy() {
        if (!status_) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) status_ = status;
        }
        if (status_ && WIFSIGNALED(*status_)) return WTERMSIG(*status_);
        if (status_) return 0;
        return std::nullopt;
    }
    bool waitEnded(int ms) {
        for (int waited = 0; waited < ms; waited += 20) {
            if (endedBy()) return true;
            QTest::qWait(20);
        }
        return endedBy().has_value();
    }

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

class CardStopTest : public ::testing::Test {
protected:
    void SetUp() override {
        L10n::shared().apply("en", false);
        model_ = std::make_unique<M>(nullptr);
        model_->shutdown();
        cards_ = std::make_unique<AgentTreeCards>(*model_);
        column_ = std::make_unique<TreeCardColumn>(*cards_);
        column_->show();
    }
    void TearDown() override {
        column_.reset();
        cards_.reset();
        model_.reset();
    }

    M::ChildProc record(const Spawned& child, const std::string& id = "s1") {
        return {.id = id,
                .pid = child.pid(),
                .kind = AgentTreeRecords::ProcKind::other,
                .title = "sleep 300",
                .command = "sleep 300",
                .startTicks = child.startTicks()};
    }
    void settle() {
        for (int i = 0; i < 5; ++i) QTest::qWait(10);
    }
    void tap(const std::string& key) {
        TreeCardView* v = column_->view(key);
        ASSERT_NE(v, nullptr) << key;
        const QPoint at = v->layout().tile.center().toPoint();
        QTest::mouseClick(v, Qt::LeftButton, Qt::NoModifier, at);
        settle();
    }
    // Taps the card and presses its popover's Stop.
    void pressStop(const std::string& key) {
        tap(key);
        ASSERT_NE(column_->popover(), nullptr);
        ASSERT_NE(column_->popover()->stopButton(), nullptr);
        column_->popover()->stopButton()->click();
        settle();
    }
    std::string chip(const std::string& key) { return column_->view(key)->card().face.chip.text; }

    std::unique_ptr<M> model_;
    std::unique_ptr<AgentTreeCards> cards_;
    std::unique_ptr<TreeCardColumn> column_;
};

TEST_F(CardStopTest, CancelSignalsNothingAndStopEndsIt) {
    Spawned sleeper({"sleep", "300"});
    ASSERT_GT(sleeper.pid(), 0);
    model_->setProcs({record(sleeper)});
    settle();

    pressStop("proc-s1");
    // The popover closed and the dialog opened, asking about the process.
    EXPECT_EQ(column_->popover(), nullptr);
    EXPECT_FALSE(cards_->selectedProc());
    ASSERT_NE(column_->stopDialog(), nullptr);
    EXPECT_EQ(column_->stopDialog()->text().toStdString(), "Stop \"sleep 300\"?");
    EXPECT_EQ(column_->stopDialog()->informativeText().toStdString(),
              "Work in progress will be interrupted. This cannot be undone.");
    column_->stopDialog()->escapeButton()->click();
    settle();
    EXPECT_EQ(column_->stopDialog(), nullptr);
    EXPECT_FALSE(cards_->confirmingStopProc());
    QTest::qWait(200);
    EXPECT_FALSE(sleeper.endedBy());
    EXPECT_EQ(chip("proc-s1"), "Running");

    pressStop("proc-s1");
    ASSERT_NE(column_->dialogStopButton(), nullptr);
    column_->dialogStopButton()->click();
    settle();
    EXPECT_EQ(chip("proc-s1"), "Stopping\xE2\x80\xA6");
    ASSERT_TRUE(sleeper.waitEnded(2000));
    EXPECT_EQ(sleeper.endedBy(), SIGTERM);
}

TEST_F(CardStopTest, OneIgnoringTermIsKilledAfterTheGrace) {
    Spawned stubborn({"sh", "-c", "trap '' TERM; exec sleep 300"});
    ASSERT_GT(stubborn.pid(), 0);
    model_->setProcs({record(stubborn)});
    settle();
    pressStop("proc-s1");
    column_->dialogStopButton()->click();
    QTest::qWait(2000);
    EXPECT_FALSE(stubborn.endedBy());
    ASSERT_TRUE(stubborn.waitEnded(3000));
    EXPECT_EQ(stubborn.endedBy(), SIGKILL);
}

TEST_F(CardStopTest, StaleRecordLeavesTheProcessRunning) {
    Spawned sleeper({"sleep", "300"});
    ASSERT_GT(sleeper.pid(), 0);
    // The record says the pid started at another moment: it names another
    // process now (the pid was reused while the dialog was up).
    M::ChildProc stale = record(sleeper);
    *stale.startTicks += 7;
    model_->setProcs({stale});
    settle();
    pressStop("proc-s1");
    column_->dialogStopButton()->click();
    settle();
    QTest::qWait(3500);
    EXPECT_FALSE(sleeper.endedBy());
    // Nothing was signalled, so nothing reads as stopping.
    EXPECT_EQ(chip("proc-s1"), "Running");
    // A copy taken without start ticks cannot be checked and is refused too.
    M::ChildProc unknown = record(sleeper, "s2");
    unknown.startTicks.reset();
    model_->setProcs({unknown});
    settle();
    cards_->requestStop("s2");
    EXPECT_EQ(cards_->answerStop(true), ProcessCardScan::StopOutcome::refused);
    QTest::qWait(100);
    EXPECT_FALSE(sleeper.endedBy());
}

TEST_F(CardStopTest, McpServerOffersNoStop) {
    Spawned sleeper({"sleep", "300"});
    M::ChildProc mcp = record(sleeper);
    mcp.kind = AgentTreeRecords::ProcKind::mcp;
    model_->setProcs({mcp});
    settle();
    tap("proc-s1");
    ASSERT_NE(column_->popover(), nullptr);
    EXPECT_EQ(column_->popover()->stopButton(), nullptr);
    EXPECT_EQ(chip("proc-s1"), "Serving");
}

TEST_F(CardStopTest, TapsMoveTheSelections) {
    model_->setProcs({{.id = "1", .pid = 1, .kind = AgentTreeRecords::ProcKind::shell, .title = "a"},
                      {.id = "2", .pid = 1, .kind = AgentTreeRecords::ProcKind::shell, .title = "b"}});
    model_->setSubagents({{.id = "a1", .name = "reviewer", .running = false}});
    settle();
    tap("proc-1");
    EXPECT_EQ(cards_->selectedProc(), "1");
    EXPECT_EQ(column_->popover()->key(), "proc-1");
    EXPECT_TRUE(column_->view("proc-1")->card().face.selected);
    tap("proc-2");
    EXPECT_EQ(cards_->selectedProc(), "2");
    EXPECT_EQ(column_->popover()->key(), "proc-2");
    EXPECT_FALSE(column_->view("proc-1")->card().face.selected);
    tap("proc-2");
    EXPECT_FALSE(cards_->selectedProc());
    EXPECT_EQ(column_->popover(), nullptr);

    // A sub-agent's tap sets the model's log target; the main card taking
    // it over unselects the sub-agent.
    tap("sub-a1");
    EXPECT_EQ(model_->logTarget(), "a1");
    EXPECT_TRUE(column_->view("sub-a1")->card().face.selected);
    ASSERT_NE(column_->popover(), nullptr);
    EXPECT_EQ(column_->popover()->texts(), (std::vector<std::string>{"reviewer", "No log yet"}));
    model_->setLogTarget("main");
    settle();
    EXPECT_FALSE(column_->view("sub-a1")->card().face.selected);
    EXPECT_EQ(column_->popover(), nullptr);

    // Closing a popover by Escape clears its selection.
    tap("proc-1");
    ASSERT_NE(column_->popover(), nullptr);
    QTest::keyClick(column_->popover(), Qt::Key_Escape);
    settle();
    EXPECT_FALSE(cards_->selectedProc());

    // The dismiss button never counts as a tap.
    model_->setProcs({{.id = "3", .pid = 1, .kind = AgentTreeRecords::ProcKind::shell, .title = "c", .ended = true}});
    settle();
    TreeCardView* v = column_->view("proc-3");
    ASSERT_TRUE(v->layout().dismiss);
    QTest::mouseClick(v, Qt::LeftButton, Qt::NoModifier, v->layout().dismiss->center().toPoint());
    settle();
    EXPECT_FALSE(cards_->selectedProc());
    EXPECT_EQ(column_->view("proc-3"), nullptr);
    EXPECT_TRUE(model_->procs().empty());
}

}  // namespace
}  // namespace tarnwick
