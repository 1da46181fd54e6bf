/*
 * Adapts one pane to the interface the agent commands work on. Identity, titles and ownership are
 * forwarded to the pane, while questions about the process, the pty and the screen pass through
 * view(), which finds the terminal view at the time of asking. Panes without a terminal therefore
 * share the interface and give neutral answers.
 */
#pragma once
// A pane as the agent command line sees it (the agent pane runtime's view
// of a terminal is ViewAgentPaneView.h; the injector's target is the view's
// own, ViewInjectTarget.h). It holds its pane weakly and answers "nothing
// there" once it is gone. Main thread.

#include <QPointer>

#include "Tarnwick/Core/AgentCLI/AgentPaneView.h"
#include "Tarnwick/Core/AgentCLI/PaneCommands.h"
#include "Tarnwick/Core/Injection/AgentInjector.h"
#include "Tarnwick/UI/Panes/Pane.h"
#include "Tarnwick/UI/Panes/PaneBody.h"
#include "Tarnwick/UI/Splits/Session.h"
#include "Tarnwick/UI/Splits/TabHost.h"
#include "Tarnwick/UI/Terminal/SuggestingTerminalView.h"
#include "Tarnwick/UI/Terminal/ViewAgentReads.h"
#include "Tarnwick/UI/Terminal/ViewInjectTarget.h"

namespace tarnwick {

// Created per command over a live pane; lives while the command runs.
class AppCLIPane final : public AgentCLIPane {
public:
    explicit AppCLIPane(Pane& pane);
    // Null once the pane is destroyed; the host uses this to tell stale adapters from current
    // ones.
    Pane* pane() const { return pane_; }

    std::optional<std::string> cliID() const override { return pane_->cliID(); }
    std::optional<std::string> paneToken() const override { return pane_->paneToken(); }
    std::string dragID() const override { return pane_->dragID(); }
    bool agentOwned() const override { return pane_->agentOwned(); }
    bool agentRecovered() const override { return pane_->agentRecovered(); }
    std::optional<std::string> customName() const override { return pane_->customName(); }
    std::optional<std::string> oscTitle() const override { return pane_->oscTitle(); }
    std::optional<std::string> foregroundProcess() const override { return pane_->foregroundProcess(); }
    std::optional<std::string> agentName() const override;
    std::optional<std::string> cwd() const override;
    std::string title() const override { return pane_->title(); }
    std::string kind() const override;
    std::optional<std::string> contentTitle() const override;
    // Depends on the pane's body and not on a terminal view, so it can be null while the pane
    // itself is alive.
    AgentPaneRuntime* agentRuntime() override { return pane_->body() ? pane_->body()->agentRuntime() : nullptr; }
    bool hasView() const override { return view() != nullptr; }
    bool hasRunningChild() const override { return view() && view()->hasRunningChild(); }
    // -1 stands for "no terminal", matching the usual invalid descriptor, so callers can test for
    // a negative value.
    int childfd() const override { return view() ? view()->connection().masterFD() : -1; }
    // 0 means there is no view to ask; it is not a process to signal, since kill() takes pid 0 as
    // the caller's own group.
    pid_t shellPid() const override { return view() ? view()->connection().programPid() : 0; }
    bool keeperReplayActive() const override { return view() && view()->keeperReplayActive(); }
    bool isShellForeground() const override { return view() && view()->isShellForeground(); }
    PtySnapshot probePty() override;
    // Without a view this is an empty string, which looks the same as a terminal with nothing to
    // read; hasView() tells them apart.
    std::string readRecent(int lines) override { return view() ? agentReadRecent(*view(), lines) : std::string(); }
    std::optional<std::string> readLastCommand() override {
        return view() ? agentReadLastCommand(*view()) : std::nullopt;
    }
    InjectTarget* injectTarget() override;
    bool hasWindow() const override;
    std::pair<double, double> splitPixels() const override;
    bool splitIsWide() const override;
    bool visible() const override;

private:
    // Null for a pane that is gone, has no terminal, or whose terminal has no view; the terminal
    // getters above rest on this one check.
    SuggestingTerminalView* view() const;

    // Weak on purpose: the host's cache can keep an adapter past its pane, until the next prune.
    QPointer<Pane> pane_;
};

}  // namespace tarnwick
