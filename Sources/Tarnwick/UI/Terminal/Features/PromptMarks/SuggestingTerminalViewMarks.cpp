// The shell's prompt marks (OSC 133): the marks list with its failure bars
// and duration chips (PromptGutterController), the outcome recorder, the
// history's exit counts and the agent runtime fed from them, and the fix
// offered after a failed command (FailureAdvice).
#include <QAction>
#include <QTimer>

#include "Ansiloom/Terminal/Terminal.h"
#include "Tarnwick/Core/AgentCLI/AgentPaneRuntime.h"
#include "Tarnwick/Core/History/HistoryStore.h"
#include "Tarnwick/Core/Settings/AppSettings.h"
#include "Tarnwick/Core/Suggest/FailureAdvice.h"
#include "Tarnwick/UI/Terminal/Features/PromptMarks/PromptGutterController.h"
#include "Tarnwick/UI/Terminal/SuggestingTerminalView.h"

namespace tarnwick {

std::shared_ptr<FailureAdviceServices>& SuggestingTerminalView::defaultAdviceServices() {
    static std::shared_ptr<FailureAdviceServices> services;
    return services;
}

void SuggestingTerminalView::setupPromptGutter() {
    promptGutter_ = std::make_unique<PromptGutterController>(featureHost());
    FailureAdvice::Host host;
    host.ghostEnabled = [] { return AppSettings::ghostEnabled(); };
    host.failureSuggestEnabled = [] { return AppSettings::failureSuggestEnabled(); };
    host.cloudSuggestEnabled = [] { return AppSettings::cloudSuggestEnabled(); };
    host.ghostDisabledForSession = [this] { return mirror_.ghostDisabledForSession; };
    host.secretTurn = [this] { return mirror_.secretTurn; };
    host.mirror = [this] { return mirror_.mirror; };
    host.shellForeground = [this] { return isShellForeground(); };
    host.composing = [this] { return hasMarkedText(); };
    host.secretInput = [this] { return isSecretInput(); };
    host.alternateScreen = [this] {
        return withTerminalState([&] { return getTerminal().isCurrentBufferAlternate(); });
    };
    host.sinceLastChunk = [this] { return std::chrono::duration<double>(now() - activity_.lastChunkAt).count(); };
    host.after = [this](double seconds, std::function<void()> work) {
        QTimer::singleShot(static_cast<int>(seconds * 1000), this, std::move(work));
    };
    host.showGhost = [this](const std::string& text) {
        ghostText = text;
        ghostSource = GhostSource::failureRule;
        drawGhost();
    };
    host.log = [this](const std::string& line) { gdlog(line); };
    std::shared_ptr<FailureAdviceServices> services = defaultAdviceServices();
    if (!services) services = std::make_shared<LocalAndCloudAdviceServices>();
    failureAdvice_ = std::make_unique<FailureAdvice>(std::move(host), std::move(services));
}

const PromptMarks& SuggestingTerminalView::promptMarks() const { return promptGutter_->marks(); }

void SuggestingTerminalView::updateGutter() {
    // The base class may resize or scroll before the controller exists.
    if (promptGutter_) promptGutter_->updateGutter();
}

void SuggestingTerminalView::noteBufferCleared() { promptGutter_->bufferCleared(); }

void SuggestingTerminalView::jumpToPreviousPrompt() { promptGutter_->jump(-1); }

void SuggestingTerminalView::jumpToNextPrompt() { promptGutter_->jump(+1); }

void SuggestingTerminalView::copyLastCommandOutput() { promptGutter_->copyLastOutput(); }

void SuggestingTerminalView::rerunCommandFromMenu(QAction* item) { promptGutter_->rerun(item); }

void SuggestingTerminalView::terminalPromptMarker(const ansiloom::PromptEvent& event) {
    using Kind = ansiloom::PromptMarker::Kind;
    if (keeperReplayActive_) {
        // Only the marks come back from replayed output; replayed commands
        // get no start or end time, so no duration.
        promptGutter_->apply(event, {}, std::nullopt);
        return;
    }
    switch (event.marker.kind) {
        case Kind::promptStart:
            gdlog("prompt: OSC133 A");
            promptGutter_->apply(event, {}, std::nullopt);
            mirror_.promptStart();
            if (!agentOwned)
                if (const std::optional<CommandOutcome> failure = outcomeRecorder.consumeFailure()) {
                    mirror_.pendingNext.reset();
                    failureAdvice_->arm(*failure);
                }
            break;
        case Kind::commandStart: mirror_.commandStart(event.cursorCol, event.cursorRow); break;
        case Kind::commandExecuted: {
            // Read before the recorder takes the pending line.
            PromptGutter::CommandStart start{.command = outcomeRecorder.pendingCmd,
                                             .masked = !outcomeRecorder.pendingSecretMap.empty(),
                                             .startedNs = PromptGutterController::monotonicNs()};
            outcomeRecorder.commandExecuted(paneCwd);
            promptGutter_->apply(event, start, std::nullopt);
            break;
        }
        case Kind::commandFinished: {
            const std::optional<int> exit = event.marker.exitCode;
            outcomeRecorder.finish(exit);
            promptGutter_->apply(event, {}, PromptGutterController::monotonicNs());
            if (!exit) break;
            gdlog("prompt: OSC133 D exit=" + std::to_string(*exit));
            if (!agentOwned && outcomeRecorder.lastOutcome)
                HistoryStore::shared().noteExit(outcomeRecorder.lastOutcome->cmd, *exit);
            if (*exit != 0) mirror_.pendingNext.reset();
            break;
        }
    }
    if (auto runtime = agentRuntime.lock()) runtime->handleMark(event.marker, isShellForeground());
}

}  // namespace tarnwick
