// A detected agent in a real pane names the pane when its program sets no
// title, and the pane header (not the sidebar row) ends with the agent's
// model: a stand-in "claude" started with --model that prints nothing.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

#include "Ansiloom/View/TerminalView.h"
#include "ShownPane.h"
#include "Tarnwick/UI/Agent/PaneAgentPresenter.h"
#include "Tarnwick/UI/Panes/Pane.h"
#include "Tarnwick/UI/Splits/PaneViews.h"
#include "Tarnwick/UI/Terminal/SuggestingTerminalView.h"
#include "Tarnwick/UI/Window/TerminalWindowController.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

using Pane = TerminalWindowController::Pane;

constexpr int waitMs = 15000;

// The header's subtitle as its labels show it, in order.
std::string headerSubtitle(Pane& pane) {
    auto* sub = pane.container()->findChild<QWidget*>(QStringLiteral("paneHeaderSubtitle"));
    if (!sub) return {};
    std::string text;
    for (const QLabel* label : sub->findChildren<QLabel*>()) text += label->text().toStdString();
    return text;
}

TEST(PaneAgentHeader, AnUntitledAgentNamesThePaneAndItsModelEndsTheHeader) {
    QTemporaryDir dir;
    const std::string base = std::filesystem::canonical(dir.path().toStdString()).string();
    const std::string claude = base + "/claude";
    std::ofstream(claude) << "#!/bin/sh\nsleep 60\n";
    ::chmod(claude.c_str(), 0755);

    test::ShownPane shown(base);
    ASSERT_TRUE(shown.ready(base));
    auto& pane = shown.pane;
    const std::string before = headerSubtitle(*pane);

    static_cast<ansiloom::view::TerminalView&>(*pane->view()).send(claude + " --model claude-opus-4-1\r");
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane->agent()->agentInfo().has_value(); }, waitMs));
    const auto summary = pane->agent()->agentInfo()->summary();
    ASSERT_TRUE(summary);
    EXPECT_EQ(pane->displayTitle(), "Claude Code");
    EXPECT_EQ(headerSubtitle(*pane), before + " \u00B7 " + *summary);
    EXPECT_EQ(pane->subtitle().plain().find(*summary), std::string::npos) << "the sidebar row shows it apart";
}

}  // namespace
}  // namespace tarnwick
