#pragma once
// The pane's terminal view as its account switch reads and drives it: turn
// state from the hooks, the shell's prompt and generations, the Ctrl-D exit
// and the typed relaunch line through the agent injector. Holds the view
// weakly; main thread.

#include <memory>

#include <QPointer>

#include "Tarnwick/Core/Accounts/PaneAccountSwitch.h"
#include "Tarnwick/UI/Agent/AgentPaneAdapters.h"
#include "Tarnwick/UI/Terminal/Features/AgentTurn/AgentTurnFeature.h"
#include "Tarnwick/UI/Terminal/SuggestingTerminalView.h"

namespace tarnwick {

class PaneAccountSwitchView final : public PaneAccountSwitch::View {
public:
    explicit PaneAccountSwitchView(SuggestingTerminalView& view);
    bool alive() const { return view_ != nullptr; }
    bool is(const SuggestingTerminalView* view) const { return view_ == view; }

    std::optional<pid_t> shellPid() const override;
    int ptyGeneration() const override { return int(view_->ptyGeneration()); }
    int userInputGeneration() const override { return int(view_->userInputGeneration()); }
    AgentTurnState::HookTurnState hookTurn() const override {
        return view_->feature<AgentTurnFeature>().agentTurn().hookTurn;
    }
    bool approvalOrAskPending() const override;
    // The pane of this view lent to a remote viewer.
    bool remoteLentOut() const override;
    bool keeperReplayActive() const override { return view_->keeperReplayActive(); }
    bool isShellForeground() const override { return view_->isShellForeground(); }
    bool shellPromptLooksEmpty() const override;
    std::optional<std::string> claudePromptBoxContent() const override;
    void exitAgent(pid_t pinned, std::function<bool()> stillValid,
                   std::function<void(const PaneAccountSwitch::ExitReport&)> done) override;
    PaneAccountSwitch::Injection runCommand(const std::string& line) override;
    std::optional<bool> codexComposerEmpty() const override;
    bool codexComposerVisible() const override;
    bool codexTrustDialogVisible() const override {
        return view_->feature<AgentTurnFeature>().codexTrustDialogVisible();
    }
    std::optional<std::string> interruptCodex(pid_t pinned, const std::function<bool()>& stillValid) override;

private:
    QPointer<SuggestingTerminalView> view_;
    std::unique_ptr<ViewInjectTarget> target_;  // lives across the exit sequence
};

}  // namespace tarnwick
