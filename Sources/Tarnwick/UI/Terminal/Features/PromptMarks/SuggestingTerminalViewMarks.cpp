// The shell's prompt marks (OSC 133): the marks list with its failure bars
// and duration chips (PromptGutterController), the outcome recorder, the
// history's exit counts and the agent runtime fed from them, and the fix
// offered after a failed command (FailureAdvice).
#include <QAction>

#include "Ansiloom/Terminal/Terminal.h"
#include "Tarnwick/Core/AgentCLI/AgentPaneRuntime.h"
#include "Tarnwick/Core/History/HistoryStore.h"
#include "Tarnwick/UI/Terminal/Features/PromptMarks/PromptGutterController.h"
#include "Tarnwick/UI/Terminal/Features/PromptMarks/PromptMarksFeature.h"
#include "Tarnwick/UI/Terminal/SuggestingTerminalView.h"

namespace tarnwick {

void SuggestingTerminalView::jumpToPreviousPrompt() { feature<PromptMarksFeature>().gutter().jump(-1); }

void SuggestingTerminalView::jumpToNextPrompt() { feature<PromptMarksFeature>().gutter().jump(+1); }

void SuggestingTerminalView::copyLastCommandOutput() { feature<PromptMarksFeature>().gutter().copyLastOutput(); }

void SuggestingTerminalView::rerunCommandFromMenu(QAction* item) { feature<PromptMarksFeature>().gutter().rerun(item); }

void SuggestingTerminalView::terminalPromptMarker(const ansiloom::PromptEvent& event) {
    using Kind = ansiloom::PromptMarker::Kind;
    PromptMarksFeature& prompts = feature<PromptMarksFeature>();
    CommandOutcomeRecorder& outcomes = outcomeRecorder();
    if (keeperReplayActive()) {
        // Only the marks come back from replayed output; replayed commands
        // get no start or end time, so no duration.
        prompts.gutter().apply(event, {}, std::nullopt);
        return;
    }
    switch (event.marker.kind) {
        case Kind::promptStart:
            gdlog("prompt: OSC133 A");
            prompts.gutter().apply(event, {}, std::nullopt);
            typedLine().state().promptStart();
            if (!agentOwned())
                if (const std::optional<CommandOutcome> failure = outcomes.consumeFailure()) {
                    typedLine().state().pendingNext.reset();
                    prompts.advice().arm(*failure);
                }
            break;
        case Kind::commandStart: typedLine().state().commandStart(event.cursorCol, event.cursorRow); break;
        case Kind::commandExecuted: {
            // Read before the recorder takes the pending line.
            PromptGutter::CommandStart start{.command = outcomes.pendingCmd,
                                             .masked = !outcomes.pendingSecretMap.empty(),
                                             .startedNs = PromptGutterController::markTimeNs(event)};
            outcomes.commandExecuted(paneCwd());
            prompts.gutter().apply(event, start, std::nullopt);
            break;
        }
        case Kind::commandFinished: {
            const std::optional<int> exit = event.marker.exitCode;
            outcomes.finish(exit);
            prompts.gutter().apply(event, {}, PromptGutterController::markTimeNs(event));
            if (!exit) break;
            gdlog("prompt: OSC133 D exit=" + std::to_string(*exit));
            if (!agentOwned() && outcomes.lastOutcome)
                HistoryStore::shared().noteExit(outcomes.lastOutcome->cmd, *exit);
            if (*exit != 0) typedLine().state().pendingNext.reset();
            break;
        }
    }
    if (auto runtime = agentRuntime_.lock()) runtime->handleMark(event.marker, isShellForeground());
}

}  // namespace tarnwick
