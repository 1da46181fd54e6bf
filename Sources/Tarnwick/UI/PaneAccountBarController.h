#pragma once
// A terminal pane's account bar and what drives it: when the bar shows,
// which accounts it offers, which one the running agent uses, and what the
// bar is handed to draw. A child of its pane; the pane calls `refresh` on
// foreground changes and when its view is lent out or given back. The
// switch that moves an agent is not wired yet, so choices are only logged
// and the bar stays idle. Main thread.

#include <sys/types.h>

#include <optional>
#include <vector>

#include <QObject>
#include <QPointer>

#include "Tarnwick/Core/Accounts/PaneAccountTargets.h"
#include "Tarnwick/Core/AgentDetect/PaneClaudeProbe.h"
#include "Tarnwick/UI/PaneAccountBar.h"
#include "Tarnwick/UI/TerminalWindowController.h"

class QBoxLayout;

namespace tarnwick {

class PaneAccountBarController : public QObject {
    Q_OBJECT
public:
    using Pane = TerminalWindowController::Pane;

    // Makes the bar (hidden) at the end of `column` and its controller, for
    // a terminal pane.
    static void attach(Pane& pane, QBoxLayout& column);
    static PaneAccountBarController* of(const Pane& pane);
    // Rebuilds and shows or hides the pane's bar; nothing without one.
    static void refresh(Pane& pane);

    PaneAccountBar* bar() const { return bar_; }
    void refreshAccountBar();
    void setAccountBarVisible(bool visible);
    std::vector<PaneAccountBarItem> accountTargets() const;
    std::vector<PaneAccountBarItem> codexAccountTargets() const;

private:
    PaneAccountBarController(Pane& pane, PaneAccountBar* bar);
    void wireAccountBar();
    bool refreshAccountBarCodex(bool active);
    // The shell when the view's process runs with a master descriptor.
    std::optional<pid_t> foregroundShell() const;
    std::string shortID() const;

    Pane& pane_;  // the parent
    QPointer<PaneAccountBar> bar_;
    // Keeps the bar steady while a probe briefly misses the agent.
    std::optional<PaneClaudeProbe::Found> lastSeenClaude_;
};

}  // namespace tarnwick
