// A detected agent in a real pane names the pane when its program sets no
// title, and the pane header (not the sidebar row) ends with the agent's
// model: a stand-in "claude" started with --model that prints nothing. A
// narrow header keeps its title, subtitle and buttons apart.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include "Ansiloom/View/TerminalView.h"
#include "ShownPane.h"
#include "Tarnwick/UI/Agent/PaneAgentPresenter.h"
#include "Tarnwick/UI/Panes/Pane.h"
#include "Tarnwick/UI/Panes/PaneHeaderTexts.h"
#include "Tarnwick/UI/Panes/Terminal/TerminalPaneBody.h"
#include "Tarnwick/UI/Splits/PaneViews.h"
#include "Tarnwick/UI/Terminal/SuggestingTerminalView.h"
#include "Tarnwick/UI/Window/TerminalWindowController.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

// An upper bound only: qWaitFor returns as soon as its condition holds.
constexpr int waitMs = 15000;

// The header's whole subtitle, the branch icon left out.
std::string headerSubtitle(Pane& pane) {
    // Looked up by object name on each call, and a pane without a subtitle gives an empty string
    // instead of a crash.
    auto* sub = pane.container()->findChild<PaneHeaderSubtitle*>(QStringLiteral("paneHeaderSubtitle"));
    return sub ? sub->plainText().toStdString() : std::string();
}

TEST(PaneAgentHeader, AnUntitledAgentNamesThePaneAndItsModelEndsTheHeader) {
    QTemporaryDir dir;
    // Resolves any links in the temporary path, so the shell's directory and the script's path are
    // both built from the real one.
    const std::string base = std::filesystem::canonical(dir.path().toStdString()).string();
    const std::string claude = base + "/claude";
    // The temporary stream closes at the end of this statement, so the script is complete before
    // it is made executable and run. The sleep keeps the process alive long enough to be detected.
    std::ofstream(claude) << "#!/bin/sh\nsleep 60\n";
    ::chmod(claude.c_str(), 0755);

    test::ShownPane shown(base);
    ASSERT_TRUE(shown.ready(base));
    auto& pane = shown.pane;
    // Read before the agent starts, because the check below expects exactly this text with the
    // model appended.
    const std::string before = headerSubtitle(*pane);

    // The full path is typed because the script's directory is not put on PATH; the carriage
    // return is what the Enter key sends.
    static_cast<ansiloom::view::TerminalView&>(*TerminalPaneBody::viewOf(*pane))
        .send(claude + " --model claude-opus-4-1\r");
    // Detection happens while the event loop runs, so the test has to wait here before it reads
    // the summary or the title.
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane->agent()->agentInfo().has_value(); }, waitMs));
    const auto summary = pane->agent()->agentInfo()->summary();
    ASSERT_TRUE(summary);
    EXPECT_EQ(pane->displayTitle(), "Claude Code");
    EXPECT_EQ(headerSubtitle(*pane), before + " \u00B7 " + *summary);
    EXPECT_EQ(pane->subtitle().plain().find(*summary), std::string::npos) << "the sidebar row shows it apart";
}

TEST(PaneAgentHeader, ANarrowHeaderKeepsTitlePathAndBranchApart) {
    auto session = std::make_shared<TerminalWindowController::Session>(nullptr, std::nullopt, false);
    auto pane = Pane::make(session.get(), Pane::Content::terminal);
    session->adopt(pane);
    QWidget window;
    (new QVBoxLayout(&window))->addWidget(session->contentView());
    // At 300 pixels the long name and the long path cannot both fit, which forces the header to
    // shorten them.
    window.resize(300, 400);
    window.show();
    pane->setCustomName("Refactor the session keeper's replay pump");
    pane->setCwd("/srv/projects/tarnwick/Sources/Tarnwick/UI/Panes");
    // These counts become the arrows at the end of the subtitle, up 2 and down 1, which the last
    // check looks for.
    pane->setBranchState({.branch = "feature/header-elision", .dirty = true, .ahead = 2, .behind = 1});
    pane->refreshHeader();
    auto* header = pane->headerWidget();
    ASSERT_TRUE(header);
    auto* sub = header->findChild<PaneHeaderSubtitle*>(QStringLiteral("paneHeaderSubtitle"));
    auto* close = header->findChild<QToolButton*>(QStringLiteral("closeButton"));
    QLabel* title = nullptr;
    // The title is found by how its text begins, which works because it is shortened at its end.
    // The pointer is kept, as the later name "vim" would no longer match.
    for (auto* l : header->findChildren<QLabel*>())
        if (l->text().startsWith(QStringLiteral("Refactor"))) title = l;
    ASSERT_TRUE(sub && close && title);
    ASSERT_TRUE(QTest::qWaitFor([&] { return header->width() > 0 && header->width() <= 300; }, waitMs));
    QTest::qWait(50);  // the deferred pass after the buttons' layout

    // geometry() is relative to the parent widget, so the comparisons below rely on the three
    // widgets sharing one origin.
    const QRect t = title->geometry(), s = sub->geometry(), c = close->geometry();
    EXPECT_GT(t.width(), 0);
    EXPECT_TRUE(title->text().endsWith(QStringLiteral("\u2026"))) << title->text().toStdString();
    EXPECT_LE(t.right(), c.left()) << "title clear of the buttons";
    // The subtitle may be squeezed out entirely, and at zero width its position says nothing.
    if (s.width() > 0) {
        EXPECT_LT(s.right(), t.left()) << "subtitle left of the title";
    }
    // The tolerance of one pixel covers integer rounding: a header 300 wide has its middle at 150,
    // and a title of even width has no exact centre pixel.
    EXPECT_NEAR(t.center().x(), header->width() / 2, 1) << "the title keeps the centre";

    // The same header again with a title that fits, so now the subtitle has to appear and the
    // title must carry no ellipsis.
    pane->setCustomName("vim");
    pane->refreshHeader();
    QTest::qWait(50);
    EXPECT_EQ(title->text(), QStringLiteral("vim"));
    ASSERT_GT(sub->geometry().width(), 0) << "a short title leaves the subtitle room";
    EXPECT_LT(sub->geometry().right(), title->geometry().left());
    // shownText is the text after shortening, unlike the plainText that headerSubtitle reads, so
    // the ellipsis can be seen only here.
    const QString shown = sub->shownText();
    EXPECT_TRUE(shown.contains(QStringLiteral("\u2026"))) << shown.toStdString();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("/srv"))) << "cut in the middle: the path's start stays";
    EXPECT_TRUE(shown.endsWith(QStringLiteral("\u21912 \u21931"))) << "and the branch's end";
    pane->shutdown();
}

}  // namespace
}  // namespace tarnwick
