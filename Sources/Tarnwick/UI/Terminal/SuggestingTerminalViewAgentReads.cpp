// The grid reads agents and companions use, each under the terminal's lock,
// and the palette's insert, typed through the injector's gates.
#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/Core/Grid/AgentGridReads.h"
#include "Tarnwick/Core/Injection/AgentInjector.h"
#include "Tarnwick/UI/Terminal/SuggestingTerminalView.h"
#include "Tarnwick/UI/Terminal/ViewAgentReads.h"

namespace tarnwick {

std::string agentReadRecent(SuggestingTerminalView& view, int lines) {
    return view.withTerminalState([&] { return AgentGridReads::readRecent(view.getTerminal(), lines); });
}

std::optional<std::string> agentReadLastCommand(SuggestingTerminalView& view) {
    return view.withTerminalState(
        [&] { return AgentGridReads::readLastCommand(view.getTerminal(), view.promptMarks()); });
}

std::optional<int> thumbnailContentRows(SuggestingTerminalView& view) {
    return view.withTerminalState([&] { return AgentGridReads::thumbnailContentRows(view.getTerminal()); });
}

void SuggestingTerminalView::insertFromPalette(const std::string& text) {
    const auto result = AgentInjector::inject(text, injectTarget(), false);
    if (!result.injected()) TWDebugLog::log("palette: insert refused (" + *result.rejected + ")");
}

}  // namespace tarnwick
