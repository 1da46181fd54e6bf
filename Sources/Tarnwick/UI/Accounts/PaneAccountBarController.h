#pragma once
// A terminal pane's account bar and what drives it: when the bar shows,
// which accounts it offers, which one the running agent uses, and what the
// bar is handed to draw. A child of its pane; the pane calls `refresh` on
// foreground changes and when its view is lent out or given back. It owns
// the pane's account switch (PaneAccountSwitchWiring.cpp): a choice in the
// bar starts it and every change of it redraws the bar. Main thread.

#include <sys/types.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QObject>
#include <QPointer>

#include "Tarnwick/Core/Accounts/PaneAccountSwitch.h"
#include "Tarnwick/Core/Accounts/PaneAccountTargets.h"
#include "Tarnwick/Core/AgentDetect/PaneClaudeProbe.h"
#include "Tarnwick/UI/Accounts/PaneAccountBar.h"
#include "Tarnwick/UI/Panes/Pane.h"
#include "Tarnwick/UI/Splits/Session.h"
#include "Tarnwick/UI/Splits/TabHost.h"

class QBoxLayout;
class QTimer;

namespace tarnwick {
class PaneAccountSwitchView;
class SuggestingTerminalView;
}

namespace tarnwick {

class PaneAccountBarController : public QObject {
    Q_OBJECT
public:
    using Pane = tarnwick::Pane;

    // Makes the bar (hidden) at the end of `column` and its controller, for
    // a terminal pane and its view.
    // `viewLentOut` tells while the view is away; the bar hides meanwhile.
    static void attach(Pane& pane, SuggestingTerminalView& view, std::function<bool()> viewLentOut, QBoxLayout& column);
    static PaneAccountBarController* of(const Pane& pane);
    // Rebuilds and shows or hides the pane's bar; nothing without one.
    static void refresh(Pane& pane);
    // The pane's agent state or foreground process changed: a running switch
    // takes its next step now instead of at its next timer step.
    static void paneStateChanged(const Pane& pane);

    ~PaneAccountBarController() override;

    PaneAccountBar* bar() const { return bar_; }
    PaneAccountSwitch* accountSwitch() const { return switch_.get(); }
    void refreshAccountBar();
    void setAccountBarVisible(bool visible);
    std::vector<PaneAccountBarItem> accountTargets() const;
    std::vector<PaneAccountBarItem> codexAccountTargets() const;
    // For checks: background results that arrive while the switch places the
    // conversation wait until released, so a step can be taken in between.
    void holdPlacement(bool hold);
    int heldPlacements() const { return static_cast<int>(heldPlacements_.size()); }
    // For checks: the switch's own timer steps nothing while held, so only
    // the pane's signals move it.
    void holdTimer(bool hold) { timerHeld_ = hold; }

private:
    PaneAccountBarController(Pane& pane, SuggestingTerminalView& view, PaneAccountBar* bar);
    void wireAccountBar();
    void wireAccountSwitch();
    PaneAccountSwitch::View* switchView();
    bool refreshAccountBarCodex(bool active);
    // The running switch's state, status line and failure into `model`.
    void showSwitch(PaneAccountBar::Model& model) const;
    std::optional<std::string> switchTargetName() const;
    // The shell when the view's process runs with a master descriptor.
    std::optional<pid_t> foregroundShell() const;
    std::string shortID() const;

    Pane& pane_;  // the parent
    QPointer<SuggestingTerminalView> view_;
    std::function<bool()> viewLentOut_;
    QPointer<PaneAccountBar> bar_;
    // Keeps the bar steady while a probe briefly misses the agent.
    std::optional<PaneClaudeProbe::Found> lastSeenClaude_;
    std::unique_ptr<PaneAccountSwitchView> switchView_;
    std::unique_ptr<PaneAccountSwitch> switch_;
    QTimer* switchTimer_ = nullptr;
    bool holdPlacement_ = false;
    bool timerHeld_ = false;
    std::vector<std::function<void()>> heldPlacements_;
};

}  // namespace tarnwick
