// A terminal pane as an agent tree's source, over a real pty: a stand-in
// agent (a "claude" link to sleep) typed into the pane's shell, a tree model
// following the pane through the agent's end and a second start.
#include <signal.h>
#include <unistd.h>

#include <filesystem>

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include "Ansiloom/View/TerminalView.h"
#include "Tarnwick/Core/AgentTree/AgentTreeModel.h"
#include "Tarnwick/UI/Agent/PaneAgentPresenter.h"
#include "Tarnwick/UI/Agent/PaneTreeSource.h"
#include "Tarnwick/UI/Panes/Pane.h"
#include "Tarnwick/UI/Panes/Terminal/TerminalPaneBody.h"
#include "Tarnwick/UI/Panes/Terminal/TerminalShellStart.h"
#include "Tarnwick/UI/Splits/Session.h"
#include "Tarnwick/UI/Terminal/SuggestingTerminalView.h"
#include "Tarnwick/UI/Window/TerminalWindowController.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

using Session = TerminalWindowController::Session;

// QTest::qWaitFor keeps the event loop running and returns as soon as its condition holds, so the
// full 15 seconds pass only when a step fails.
constexpr int waitMs = 15000;

// Keeps each line instead of typing it into the terminal; its nullopt is the result the test
// expects back from the source's injectLine.
class RecordingInjector : public AgentLineInjector {
public:
    std::vector<std::string> lines;
    std::optional<std::string> injectLine(SuggestingTerminalView&, const std::string& line) override {
        lines.push_back(line);
        return std::nullopt;
    }
};

TEST(PaneTreeSource, FollowsARealPaneThroughTheAgentsEndAndReturn) {
    QTemporaryDir bin;
    const std::string claude = bin.path().toStdString() + "/claude";
    std::filesystem::create_symlink("/bin/sleep", claude);

    auto session = std::make_shared<Session>(nullptr, std::nullopt, false);
    auto pane = Pane::make(session.get(), Pane::Content::terminal);
    session->adopt(pane);
    QWidget window;
    (new QVBoxLayout(&window))->addWidget(session->contentView());
    window.resize(800, 500);
    // The start stays pending until the view is laid out in a shown window, so show() comes next
    // and the pid is waited for.
    pane->terminal()->shell().startShell("/tmp");
    window.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return TerminalPaneBody::viewOf(*pane)->process().shellPid() > 0; }, waitMs));

    ASSERT_NE(pane->agent(), nullptr);
    PaneTreeSource* source = pane->agent()->treeSource();
    EXPECT_EQ(pane->agent()->treeSource(), source) << "one source for the pane's life";
    EXPECT_EQ(pane->agent()->hookTreeSource(), source);
    EXPECT_EQ(source->shellPid(), TerminalPaneBody::viewOf(*pane)->process().shellPid());
    EXPECT_EQ(source->dragID(), pane->dragID());
    EXPECT_EQ(source->paneToken(), pane->paneToken());
    ASSERT_TRUE(source->paneToken());
    EXPECT_TRUE(QTest::qWaitFor([&] { return source->cwd() == std::optional<std::string>("/tmp"); }, waitMs));

    auto recorder = std::make_shared<RecordingInjector>();
    // Set through a static call, not on this pane, so it is taken out again right after the one
    // injection. The test's own shared_ptr keeps the recorded lines readable after that.
    PaneAgentPresenter::setInjectorForTesting(recorder);
    EXPECT_EQ(source->injectLine("continue"), std::nullopt);
    PaneAgentPresenter::setInjectorForTesting(nullptr);
    EXPECT_EQ(recorder->lines, std::vector<std::string>{"continue"});

    // Built before any agent runs, so the model has to notice the start by itself.
    AgentTreeModel model(source, PaneTreeSource::modelServices());
    auto startAgent = [&] {
        // The carriage return acts as Enter. Sleeping 60 seconds outlasts the two waits of at most
        // 15 before the kill, so the signal ends the agent, not the timer.
        static_cast<ansiloom::view::TerminalView&>(*TerminalPaneBody::viewOf(*pane)).send(claude + " 60\r");
        return QTest::qWaitFor(
            [&] {
                // At its prompt the shell's own group, numbered like its pid, is in the
                // foreground; a running job has another. On the second start, agent info left from
                // the first is therefore not enough.
                auto group = source->foregroundProcessGroup();
                return source->agentInfo() && group && *group != source->shellPid();
            },
            waitMs);
    };
    ASSERT_TRUE(startAgent());
    // A pid above 0 matters for the kill below too: kill(0) would signal the test's own process
    // group.
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.agentPid() > 0; }, waitMs));
    const pid_t first = model.agentPid();
    EXPECT_EQ(model.agentLabel(), "Claude Code");
    EXPECT_FALSE(model.ended());

    // Closed cards live on the pane, not in the model.
    model.dismissProc("pid-1");
    // The model's "pid-1" is stored with a "proc-" prefix.
    EXPECT_TRUE(source->treeDismissedCards().contains("proc-pid-1"));

    ::kill(first, SIGKILL);
    // Gone at once, or after the grace for a detection that lingers.
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.ended(); }, 2 * waitMs));
    EXPECT_EQ(model.activity(), "ended");

    ASSERT_TRUE(startAgent());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.ended(); }, waitMs));
    EXPECT_NE(model.agentPid(), first);
    ::kill(model.agentPid(), SIGKILL);
    // The model holds the pane's source by plain pointer, so it stops before the pane does.
    model.shutdown();
    pane->shutdown();
}

}  // namespace
}  // namespace tarnwick
