/*
 * Lets the account switch read and drive one terminal view. Questions about the prompt, the shell
 * and the agent's turn go to the view, while screen text and typed input go through an inject
 * target built over the same view. The Codex interrupt gathers its facts first and sends its key
 * only when the gate gives no reason against it.
 */
#include "Tarnwick/UI/Accounts/PaneAccountSwitchView.h"

#include <termios.h>
#include <unistd.h>

#include "Tarnwick/Core/Panes/SessionPool.h"
#include "Tarnwick/Core/Suggest/PromptBoxDetector.h"
#include "Tarnwick/UI/Panes/Pane.h"
#include "Tarnwick/UI/Panes/Terminal/TerminalLending.h"
#include "Tarnwick/UI/Panes/Terminal/TerminalPaneBody.h"
#include "Tarnwick/UI/Splits/Session.h"
#include "Tarnwick/UI/Splits/TabHost.h"
#include "Tarnwick/UI/Terminal/Features/AgentTurn/AgentTurnFeature.h"

namespace tarnwick {

PaneAccountSwitchView::PaneAccountSwitchView(SuggestingTerminalView& view)
    : view_(&view), target_(std::make_unique<ViewInjectTarget>(view)) {}

// A closed pty (negative fd) or a pid below 1 both read as "no shell", so callers never see 0 or
// -1 as a pid.
std::optional<pid_t> PaneAccountSwitchView::shellPid() const {
    if (!view_ || view_->connection().masterFD() < 0 || view_->connection().programPid() < 1) return std::nullopt;
    return view_->connection().programPid();
}

// Looks for the pooled pane whose terminal shows this very view and answers for that pane alone; a
// view found in no pooled pane counts as not lent.
bool PaneAccountSwitchView::remoteLentOut() const {
    for (const auto& pooled : SessionPool::shared().sessions())
        if (auto* pane = dynamic_cast<const Pane*>(pooled.get()))
            if (const TerminalPaneBody* terminal = pane->terminal(); terminal && view_ && terminal->view() == view_)
                return terminal->lending().lentToRemote();
    return false;
}

bool PaneAccountSwitchView::approvalOrAskPending() const {
    AgentTurnFeature& agent = view_->feature<AgentTurnFeature>();
    return agent.askPending() ||
           agent.agentStateDecision(std::chrono::system_clock::now()).activity == SessionActivity::approval;
}

bool PaneAccountSwitchView::shellPromptLooksEmpty() const {
    // The typed-line mirror wins when there is one; the guess from the prompt's look is only the
    // fallback.
    if (const auto& mirror = view_->typedLine().mirror()) return mirror->empty();
    return view_->typedLine().promptLooksEmpty();
}

std::optional<std::string> PaneAccountSwitchView::claudePromptBoxContent() const {
    return PromptBoxDetector::content(target_->promptBoxLines(), AgentKind::claude);
}

void PaneAccountSwitchView::exitAgent(pid_t pinned, std::function<bool()> stillValid,
                                      std::function<void(const PaneAccountSwitch::ExitReport&)> done) {
    // The exit may finish after this call returns, so both callbacks are moved in and the target
    // is a member rather than a local.
    AgentInjector::exitAgent(*target_, pinned, std::move(stillValid),
                             [done = std::move(done)](const AgentInjector::ExitResult& result) {
                                 done({result.aborted, result.typed});
                             });
}

PaneAccountSwitch::Injection PaneAccountSwitchView::runCommand(const std::string& line) {
    const auto result = AgentInjector::runCommand(line, *target_);
    // Success is tested first; of the rejections only userTyping keeps its own value, and the
    // others collapse into refused.
    if (result.typed()) return PaneAccountSwitch::Injection::sent;
    if (result.rejected == cliproto::CLIErrorToken::userTyping) return PaneAccountSwitch::Injection::userTyping;
    return PaneAccountSwitch::Injection::refused;
}

std::optional<bool> PaneAccountSwitchView::codexComposerEmpty() const {
    return PromptBoxDetector::codexComposerEmpty(target_->visibleLines());
}

bool PaneAccountSwitchView::codexComposerVisible() const {
    return PromptBoxDetector::codexComposerVisible(target_->visibleLines());
}

std::optional<std::string> PaneAccountSwitchView::interruptCodex(pid_t pinned,
                                                                 const std::function<bool()>& stillValid) {
    CodexSwitchChecks::GateFacts facts;
    facts.injectionHold = target_->injectionHold();
    facts.replaying = target_->keeperReplayActive();
    const int fd = target_->childfd();
    // One fd reading serves both facts: when it is negative, ptyGone is true and the foreground
    // group is -1, without asking the kernel.
    facts.ptyGone = fd < 0;
    facts.shellPid = target_->shellPid();
    facts.foregroundGroup = fd < 0 ? -1 : ::tcgetpgrp(fd);
    facts.pinnedPid = pinned;
    // getpgid gives -1 once the pinned process is gone, which leaves pinnedGroup unset instead of
    // holding a false group.
    if (const pid_t group = ::getpgid(pinned); group > 0) facts.pinnedGroup = group;
    facts.secretInput = target_->isSecretInput();
    facts.approval = view_->feature<AgentTurnFeature>().agentStateDecision(std::chrono::system_clock::now()).activity ==
                     SessionActivity::approval;
    facts.sinceUserKey = std::chrono::duration<double>(target_->now() - target_->lastUserKeyAt()).count();
    facts.imeComposing = target_->hasMarkedText();
    facts.composerEmpty = codexComposerEmpty();
    // A reason returned here ends the call before anything reaches the pty.
    if (auto reason = CodexSwitchChecks::interruptGate(facts, stillValid)) return reason;
    // The flag brackets the single Ctrl-C byte, so the send happens while the target is marked as
    // agent input and the mark is gone before the return.
    target_->setAgentInjecting(true);
    target_->send(std::string(1, '\x03'));
    target_->setAgentInjecting(false);
    target_->clearMirror();
    return std::nullopt;
}

}  // namespace tarnwick
