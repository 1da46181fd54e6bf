// Preview-server chips in pane headers, offscreen: the scanner's reports
// reach the pane they name and show, change or remove its chip; only panes
// running a foreground job are offered to the scanner.
#include <QApplication>
#include <QByteArray>
#include <QTemporaryDir>
#include <QTest>

#include "Ansiloom/View/TerminalView.h"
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

// Two tabs whose shells are ended at once. With no job left for a scan to find, the chips depend
// only on the reports that a test sends by hand.
class PreviewChip : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(config_.isValid());
        // Set before the controller is built, so settings are read from the temporary folder. The
        // language is fixed as well, because a tooltip is compared with its English text.
        qputenv("XDG_CONFIG_HOME", config_.path().toUtf8());
        L10n::shared().apply(std::string("en"), false);
        controller_ = std::make_unique<TerminalWindowController>(std::vector<panes::SavedTab>{}, true);
        for (int i = 0; i < 2; ++i) {
            auto tab = controller_->addSession(std::string("/"));
            for (const auto& p : tab->panes) p->shutdown();
        }
        controller_->window()->resize(1180, 680);
        controller_->window()->show();
        // Runs the event loop so that the header layout has its final widths before a chip's
        // position is measured.
        QTest::qWait(30);
    }
    Pane& pane(int tab) { return *controller_->sessions()[static_cast<std::size_t>(tab)]->panes.front(); }

    QTemporaryDir config_;
    std::unique_ptr<TerminalWindowController> controller_;
};

TEST_F(PreviewChip, ReportsShowChangeAndRemoveTheChip) {
    TerminalWindowController& w = *controller_;
    ASSERT_NE(w.devServerScanner(), nullptr);
    // The test calls this handler itself, in place of a real scan, so the controller must have
    // installed it.
    ASSERT_TRUE(w.devServerScanner()->onUpdate);
    Pane& first = pane(0);
    Pane& second = pane(1);
    // The steps run in order on one pane: a single port is shown as its number, several ports as
    // their count, an empty list removes the chip, and a later report has to bring it back.
    struct Step {
        const char* name;
        std::vector<std::uint16_t> ports;
        QString text;  // empty: no chip
    } steps[] = {
        {"one port", {3000}, QStringLiteral("\u25B6 :3000")},
        {"two ports", {3000, 5173}, QStringLiteral("\u25B6 2")},
        {"none", {}, QString()},
        {"back again", {8080}, QStringLiteral("\u25B6 :8080")},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        w.devServerScanner()->onUpdate(first.dragID(), step.ports);
        QApplication::processEvents();
        EXPECT_EQ(first.chips().previewPorts(), step.ports);
        HeaderChipView* chip = first.chips().previewChip();
        if (step.text.isEmpty()) {
            EXPECT_EQ(chip, nullptr);
            continue;
        }
        ASSERT_NE(chip, nullptr);
        EXPECT_EQ(chip->text(), step.text);
        EXPECT_EQ(chip->toolTip(), QStringLiteral("Preview in built-in browser"));
        QWidget* header = first.headerWidget();
        EXPECT_EQ(chip->parentWidget(), header);
        // QRect::right() is the last pixel inside the chip, hence the extra 1. A chip at x 200
        // with width 90 has right() 289, so in a header 300 wide the gap is 300 - 289 - 1 = 10.
        EXPECT_EQ(header->width() - chip->geometry().right() - 1, PaneHeaderChips::previewChipTrailing);
        // One pixel of tolerance, since halving odd heights rounds.
        EXPECT_NEAR(chip->geometry().center().y(), header->height() / 2, 1);
        EXPECT_GT(chip->width(), 0);
    }
    EXPECT_EQ(second.chips().previewChip(), nullptr) << "a report reaches only the pane it names";

    // The chip keeps its place when the header changes width.
    QWidget* header = first.headerWidget();
    w.window()->resize(900, 680);
    QTest::qWait(30);
    EXPECT_EQ(header->width() - first.chips().previewChip()->geometry().right() - 1,
              PaneHeaderChips::previewChipTrailing);

    // A pane may be closed while a scan is running. A report for an unknown ID must be ignored and
    // not land on some other pane.
    w.devServerScanner()->onUpdate("no-such-pane", {4000});
    EXPECT_EQ(second.chips().previewChip(), nullptr);
}

TEST_F(PreviewChip, PanesWithoutAForegroundJobAreNotScanned) {
    // Both panes' shells were ended: nothing to scan.
    EXPECT_TRUE(controller_->devServerTargets().empty());
}

// A live shell: an idle shell is not scanned; a server started in the
// foreground is, and its port reaches the pane's chip.
TEST(PreviewChipLive, AServerInTheForegroundShowsItsPort) {
    QTemporaryDir config;
    ASSERT_TRUE(config.isValid());
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    // Written after XDG_CONFIG_HOME points to the temporary folder, so the user's own setting is
    // not touched, and before the window exists, so its pane starts with the value.
    AppSettings::writeBool("sessionKeeper", false);
    const QByteArray shell = qgetenv("SHELL");
    qputenv("SHELL", "/bin/sh");  // starts fast and reads no user files
    TerminalWindowController w(std::vector<panes::SavedTab>{}, true);
    Pane& pane = *w.addSession(std::string("/"))->panes.front();
    w.window()->resize(1180, 680);
    w.window()->show();
    // Polls in steps of 50 ms and runs the event loop in between, which the shell and the window
    // need to make progress. The condition is checked once more at the end, so one that came true
    // during the last step still counts.
    auto until = [](const std::function<bool()>& done, int ms) {
        for (int waited = 0; waited < ms && !done(); waited += 50) QTest::qWait(50);
        return done();
    };
    ASSERT_TRUE(until([&] { return TerminalPaneBody::viewOf(pane)->process().shellPid() > 0; }, 10000))
        << "the shell started";
    EXPECT_TRUE(w.devServerTargets().empty()) << "an idle shell is not scanned";

    // Port 0 lets the system choose a free port, so the test cannot collide with a server already
    // running. The carriage return stands for the Enter key.
    static_cast<ansiloom::view::TerminalView*>(TerminalPaneBody::viewOf(pane))
        ->send(std::string("python3 -m http.server 0 --bind 127.0.0.1\r"));
    ASSERT_TRUE(until([&] { return !w.devServerTargets().empty(); }, 10000)) << "the job is in the foreground";
    EXPECT_EQ(w.devServerTargets().front().paneID, pane.dragID());
    EXPECT_EQ(w.devServerTargets().front().shellPid, TerminalPaneBody::viewOf(pane)->process().shellPid());
    // In a sign-in tab the listener is the login program's callback.
    pane.session()->signIn = true;
    EXPECT_TRUE(w.devServerTargets().empty());
    pane.session()->signIn = false;
    const bool shown = until(
        [&] {
            // The scan is driven by hand on each poll. It has to be repeated, because the job is
            // in the foreground some time before the server listens.
            w.devServerScanner()->tick();
            return pane.chips().previewChip() != nullptr;
        },
        15000);
    ASSERT_TRUE(shown) << "the server's port reached the chip";
    ASSERT_EQ(pane.chips().previewPorts().size(), 1u);
    // The port is not known in advance. A port chosen by the system lies above the privileged
    // range, and the chip's text is then checked against the reported number.
    EXPECT_GE(pane.chips().previewPorts().front(), 1024);
    EXPECT_EQ(pane.chips().previewChip()->text(),
              QStringLiteral("\u25B6 :%1").arg(pane.chips().previewPorts().front()));
    pane.shutdown();
    qputenv("SHELL", shell);
}

}  // namespace
}  // namespace tarnwick
