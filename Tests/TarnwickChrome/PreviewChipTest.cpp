// Preview-server chips in pane headers, offscreen: the scanner's reports
// reach the pane they name and show, change or remove its chip; only panes
// running a foreground job are offered to the scanner.
#include <QApplication>
#include <QTemporaryDir>
#include <QTest>

#include "Tarnwick/Core/AppSettings.h"
#include "Tarnwick/Core/Strings/L10n.h"
#include "Tarnwick/UI/HeaderChipView.h"
#include "Tarnwick/UI/TerminalWindowController.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

using Pane = TerminalWindowController::Pane;

class PreviewChip : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(config_.isValid());
        qputenv("XDG_CONFIG_HOME", config_.path().toUtf8());
        L10n::shared().apply(std::string("en"), false);
        controller_ = std::make_unique<TerminalWindowController>(std::vector<panes::SavedTab>{}, true);
        for (int i = 0; i < 2; ++i) {
            auto tab = controller_->addSession(std::string("/"));
            for (const auto& p : tab->panes) p->shutdown();
        }
        controller_->window()->resize(1180, 680);
        controller_->window()->show();
        QTest::qWait(30);
    }
    Pane& pane(int tab) { return *controller_->sessions()[static_cast<std::size_t>(tab)]->panes.front(); }

    QTemporaryDir config_;
    std::unique_ptr<TerminalWindowController> controller_;
};

TEST_F(PreviewChip, ReportsShowChangeAndRemoveTheChip) {
    TerminalWindowController& w = *controller_;
    ASSERT_NE(w.devServerScanner(), nullptr);
    ASSERT_TRUE(w.devServerScanner()->onUpdate);
    Pane& first = pane(0);
    Pane& second = pane(1);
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
        EXPECT_EQ(first.previewPorts, step.ports);
        HeaderChipView* chip = first.previewChip();
        if (step.text.isEmpty()) {
            EXPECT_EQ(chip, nullptr);
            continue;
        }
        ASSERT_NE(chip, nullptr);
        EXPECT_EQ(chip->text(), step.text);
        EXPECT_EQ(chip->toolTip(), QStringLiteral("Preview in built-in browser"));
        QWidget* header = first.headerWidget();
        EXPECT_EQ(chip->parentWidget(), header);
        EXPECT_EQ(header->width() - chip->geometry().right() - 1, Pane::previewChipTrailing);
        EXPECT_NEAR(chip->geometry().center().y(), header->height() / 2, 1);
        EXPECT_GT(chip->width(), 0);
    }
    EXPECT_EQ(second.previewChip(), nullptr) << "a report reaches only the pane it names";

    // The chip keeps its place when the header changes width.
    QWidget* header = first.headerWidget();
    w.window()->resize(900, 680);
    QTest::qWait(30);
    EXPECT_EQ(header->width() - first.previewChip()->geometry().right() - 1, Pane::previewChipTrailing);

    w.devServerScanner()->onUpdate("no-such-pane", {4000});
    EXPECT_EQ(second.previewChip(), nullptr);
}

TEST_F(PreviewChip, PanesWithoutAForegroundJobAreNotScanned) {
    // Both panes' shells were ended: nothing to scan.
    EXPECT_TRUE(controller_->devServerTargets().empty());
}

}  // namespace
}  // namespace tarnwick
