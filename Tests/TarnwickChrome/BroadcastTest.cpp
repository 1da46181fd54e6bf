// Tab-wide input broadcast and unseen marks, offscreen. Each pane's "shell"
// is a sink that writes what reaches its terminal to a file named after its
// pid, so the test sees which panes received a broadcast.
#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <fstream>

#include "Tarnwick/Core/Panes/SessionPool.h"
#include "Tarnwick/Core/Settings/AppSettings.h"
#include "Tarnwick/Core/Strings/L10n.h"
#include "Tarnwick/UI/Controls/HeaderChipView.h"
#include "Tarnwick/UI/Panes/Pane.h"
#include "Tarnwick/UI/Panes/PaneHeaderChips.h"
#include "Tarnwick/UI/Panes/Terminal/TerminalPaneBody.h"
#include "Tarnwick/UI/Splits/Session.h"
#include "Tarnwick/UI/Terminal/SuggestingTerminalView.h"
#include "Tarnwick/UI/Window/TerminalWindowController.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

using State = Pane::BroadcastState;

// Runs terminal panes whose shell is a small script that copies its input into a file, so a
// broadcast is judged by what each pane's process received. SetUp writes the script and points the
// settings directory and SHELL at a temporary directory, which must happen before open() builds a
// controller and its panes. A test then arranges the panes, hands bytes to the tab with one pane
// as the source, and reads back the files, the chip texts and the tab's flags. The fixture holds
// one controller at a time, so tests that loop over cases call TearDown() themselves before the
// next open().
class Broadcast : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(config_.isValid());
        qputenv("XDG_CONFIG_HOME", config_.path().toUtf8());
        AppSettings::writeBool("sessionKeeper", false);
        L10n::shared().apply(std::string("en"), false);
        const QString sink = config_.path() + "/sink.sh";
        // `$$` is the script's pid, and exec puts cat into that same process, so the file name
        // carries the pid that received() looks up. The temporary stream closes at the end of this
        // statement, which leaves the script complete on disk before a pane can start it.
        std::ofstream(sink.toStdString())
            << "#!/bin/sh\nstty -echo\nexec cat > \"" << config_.path().toStdString() << "/out.$$\"\n";
        // A file made by ofstream has no execute bit, and without one the script could not be
        // started as the shell.
        QFile::setPermissions(sink, QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::WriteOwner);
        qputenv("SHELL", sink.toUtf8());
    }
    // Runs after each case of a looping test as well as at the end of the test, so the controller
    // may already be gone here. The panes are shut down before their controller is destroyed.
    void TearDown() override {
        if (controller_) controller_->shutdownAll();
        controller_.reset();
    }
    // A tab of `count` terminal panes, side by side, their sinks running.
    TerminalWindowController::Session& open(int count) {
        // Assigning over a live controller would destroy it without the shutdownAll() that
        // TearDown() calls first. The reference returned below must not be used once TearDown()
        // has run.
        controller_ = std::make_unique<TerminalWindowController>(std::vector<panes::SavedTab>{}, true);
        auto tab = controller_->addSession(std::string("/"));
        // addSession() brings the first pane, so a count of 3 splits twice.
        for (int i = 1; i < count; ++i) tab->splitFocused(true);
        controller_->window()->resize(1180, 680);
        controller_->window()->show();
        for (const auto& p : tab->panes)
            EXPECT_TRUE(QTest::qWaitFor([&] { return TerminalPaneBody::viewOf(*p)->process().running(); }, 5000));
        QTest::qWait(200);  // the sinks turn echo off
        return *tab;
    }
    // A file that cannot be opened reads as empty, so callers can poll this before the sink has
    // created it, and a pane that got nothing compares equal to "".
    std::string received(Pane& pane) const {
        QFile f(config_.path() + "/out." + QString::number(TerminalPaneBody::viewOf(pane)->process().shellPid()));
        if (!f.open(QIODevice::ReadOnly)) return {};
        return f.readAll().toStdString();
    }
    // Feeds the xterm sequence for the alternate screen straight into the view, past the shell,
    // then waits until the terminal reports that buffer. The outcome of the wait is dropped, so a
    // timeout shows only in the caller's later expectations.
    static void fullScreen(Pane& pane) {
        TerminalPaneBody::viewOf(pane)->feed(std::string("\x1b[?1049h"));
        (void)QTest::qWaitFor([&] {
            return TerminalPaneBody::viewOf(pane)->withTerminalState(
                [&] { return TerminalPaneBody::viewOf(pane)->getTerminal().isCurrentBufferAlternate(); });
        });
    }
    // Gives one entry per pane in pane order, with "-" for a pane that has no broadcast chip.
    static std::vector<std::string> chips(TerminalWindowController::Session& tab) {
        std::vector<std::string> out;
        for (const auto& p : tab.panes)
            out.push_back(p->chips().broadcastChip() ? p->chips().broadcastChip()->text().toStdString() : "-");
        return out;
    }
    // The span points into `text` without copying it, so it holds only while the caller's string
    // lives. `from` is the index of the source pane.
    static void send(TerminalWindowController::Session& tab, int from, const std::string& text) {
        tab.broadcast(*tab.panes[static_cast<std::size_t>(from)],
                      std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    }

    // Declared before the controller so that it is destroyed after it: the directory outlives the
    // panes that use it.
    QTemporaryDir config_;
    std::unique_ptr<TerminalWindowController> controller_;
};

TEST_F(Broadcast, WhoReceivesAndWhoPauses) {
    struct Case {
        const char* name;
        int panes;
        std::function<void(std::vector<Pane*>&)> arrange;
        std::vector<bool> receives;  // per pane, the source (pane 0) included
        bool paused;
    };
    // One full-screen or agent-driven pane stops the delivery for the whole tab, even to panes
    // that could take it: with pane 2 in full screen, pane 1 gets nothing either. A pane whose
    // process has ended is merely left out. The last case shows that a pane without others to send
    // to does not pause, even in full screen.
    const std::vector<Case> cases = {
        {"every other terminal pane receives", 3, [](auto&) {}, {false, true, true}, false},
        {"a full-screen target pauses; nobody receives",
         3,
         [](auto& p) { fullScreen(*p[2]); },
         {false, false, false},
         true},
        {"a full-screen source pauses too", 3, [](auto& p) { fullScreen(*p[0]); }, {false, false, false}, true},
        {"an agent-driven target pauses",
         3,
         [](auto& p) { TerminalPaneBody::viewOf(*p[1])->setAgentOwned(true); },
         {false, false, false},
         true},
        {"a target without a process is skipped", 3, [](auto& p) { p[2]->shutdown(); }, {false, true, false}, false},
        {"one terminal pane: nothing forwarded, never paused", 1, [](auto& p) { fullScreen(*p[0]); }, {false}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto& tab = open(c.panes);
        std::vector<Pane*> panes;
        for (const auto& p : tab.panes) panes.push_back(p.get());
        c.arrange(panes);
        tab.toggleBroadcast();
        // The carriage return ends the line as the Enter key does; the terminal device turns it
        // into a newline, so cat writes "B1\n".
        send(tab, 0, "B1\r");
        // Wait for the panes that receive; the others are looked at then.
        for (std::size_t i = 0; i < panes.size(); ++i)
            if (c.receives[i]) {
                EXPECT_TRUE(QTest::qWaitFor([&] { return received(*panes[i]) == "B1\n"; }, 30000)) << "pane " << i;
            }
        // Comparing the whole content also catches a double delivery, which would read "B1\nB1\n".
        for (std::size_t i = 0; i < panes.size(); ++i)
            EXPECT_EQ(received(*panes[i]), c.receives[i] ? "B1\n" : "") << "pane " << i;
        EXPECT_EQ(tab.broadcastPaused, c.paused);
        // The state is the same on every pane, including the source and a pane whose process was
        // shut down.
        for (Pane* p : panes) EXPECT_EQ(p->broadcastState(), c.paused ? State::paused : State::on);
        TearDown();
    }
}

TEST_F(Broadcast, TogglesChipsAndPanesAddedWhileOn) {
    auto& tab = open(2);
    EXPECT_EQ(chips(tab), (std::vector<std::string>{"-", "-"}));
    tab.toggleBroadcast();
    EXPECT_EQ(chips(tab), (std::vector<std::string>{"BROADCAST", "BROADCAST"}));
    // The chip sits clear of the header's buttons, centred.
    Pane& first = *tab.panes[0];
    QWidget* header = first.headerWidget();
    const QRect chip = first.chips().broadcastChip()->geometry();
    // QRect::right() is left + width - 1, hence the extra 1. In a header 500 wide, a chip at 420
    // with width 70 has right() 489 and leaves 10.
    EXPECT_EQ(header->width() - chip.right() - 1, PaneHeaderChips::previewChipTrailing);
    EXPECT_NEAR(chip.center().y(), header->height() / 2, 1);
    // A preview chip goes left of it.
    first.chips().setPreviewServers({3000});
    // `chip` is a copy taken before the preview chip existed, so this also requires the new chip
    // to be placed against the old position of the broadcast chip.
    EXPECT_EQ(chip.left() - first.chips().previewChip()->geometry().right() - 1, PaneHeaderChips::previewChipGap);

    // A pane added while on shows no chip, yet receives and can pause.
    Pane* added = tab.splitFocused(true);
    ASSERT_NE(added, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return TerminalPaneBody::viewOf(*added)->process().running(); }, 5000));
    QTest::qWait(200);
    EXPECT_EQ(added->broadcastState(), State::off);
    send(tab, 0, "x\r");
    EXPECT_TRUE(QTest::qWaitFor([&] { return received(*added) == "x\n"; }, 30000)) << received(*added);
    fullScreen(*added);
    // The pause is expected as soon as broadcast() returns, without waiting. It reaches the chips
    // of all three panes, so the added pane, which had none until now, gets one too.
    send(tab, 0, "y\r");
    EXPECT_TRUE(tab.broadcastPaused);
    EXPECT_EQ(chips(tab), (std::vector<std::string>(3, "BROADCAST PAUSED")));

    // Paused stays paused; the next toggle turns it off, the one after on.
    tab.toggleBroadcast();
    EXPECT_FALSE(tab.broadcastEnabled);
    EXPECT_EQ(chips(tab), (std::vector<std::string>(3, "-")));
    // The added pane is still in full screen, yet switching on starts unpaused, with no bytes sent
    // since. It also gives that pane the ordinary chip it lacked when it was split off.
    tab.toggleBroadcast();
    EXPECT_TRUE(tab.broadcastEnabled);
    EXPECT_FALSE(tab.broadcastPaused);
    EXPECT_EQ(chips(tab), (std::vector<std::string>(3, "BROADCAST")));
}

TEST_F(Broadcast, AuxBadgeIsMadeOnceAndRemoved) {
    auto& tab = open(1);
    Pane& pane = *tab.panes[0];
    // The badge text gets a space on each side. A second call must reuse the same label, which the
    // pointer comparison checks, and nullopt takes the badge away.
    pane.chips().setAuxBadge(std::string("REC"), Qt::red);
    QLabel* badge = pane.chips().auxBadge();
    ASSERT_NE(badge, nullptr);
    EXPECT_EQ(badge->text(), QStringLiteral(" REC "));
    pane.chips().setAuxBadge(std::string("PLAY"), Qt::green);
    EXPECT_EQ(pane.chips().auxBadge(), badge);
    EXPECT_EQ(badge->text(), QStringLiteral(" PLAY "));
    pane.chips().setAuxBadge(std::nullopt, Qt::red);
    EXPECT_EQ(pane.chips().auxBadge(), nullptr);
}

TEST_F(Broadcast, BackgroundCompletionMarksUnseenUntilTheTabIsSelected) {
    struct Case {
        const char* name;
        bool notifyCompletion;
        bool agentCall;  // an agent's call instead of a finished command
        bool marked;
    };
    const Case cases[] = {
        {"a finished command marks", true, false, true},
        {"completion notices off: nothing", false, false, false},
        {"an agent's call marks even with completion notices off", false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppSettings::writeBool("notifyCompletion", c.notifyCompletion);
        open(1);
        auto second = controller_->addSession(std::string("/"));
        // Selecting the first tab puts the second in the background, where a completion can go
        // unseen.
        controller_->selectSession(0);
        Pane& pane = *second->panes[0];
        // The companion and a remote viewer hear of a new mark and of its
        // end, once each: not of a second completion in a marked pane.
        int told = 0;
        SessionPool::shared().setObserver("test", [&] { ++told; });
        // The second round finds the pane already marked, so `told` must stay at 1 for a marking
        // case.
        for (int twice = 0; twice < 2; ++twice)
            if (c.agentCall)
                second->noteAgentAttention("Done, or waiting for you", pane);
            else
                second->commandFinished(pane, 12.9, std::string("sleep 12.9; true"));
        EXPECT_EQ(pane.unseenOutput(), c.marked);
        EXPECT_EQ(told, c.marked ? 1 : 0);
        if (c.marked && !c.agentCall) {
            // The duration is cut to whole seconds, not rounded: 12.9 gives 12 s.
            EXPECT_EQ(second->lastCompletionInfo, "\u201Csleep 12.9; true\u201D finished in 12 s");
            const auto facts = controller_->tabFacts();
            EXPECT_TRUE(facts[1].panes[0].unseenOutput);
        }
        // Selecting the tab clears the mark and notifies once more, 2 in all; where nothing was
        // marked, the count stays 0.
        controller_->selectSession(1);
        EXPECT_FALSE(pane.unseenOutput());
        EXPECT_EQ(told, c.marked ? 2 : 0);
        // The observer captures the local `told` by reference, so it must be removed before this
        // iteration ends.
        SessionPool::shared().setObserver("test", nullptr);
        TearDown();
    }
    // SetUp does not write this key and the last case leaves it false, so the test sets it back to
    // true itself.
    AppSettings::writeBool("notifyCompletion", true);
}

}  // namespace
}  // namespace tarnwick
