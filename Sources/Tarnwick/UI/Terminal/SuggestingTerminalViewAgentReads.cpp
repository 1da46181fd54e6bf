// The grid reads agents and companions use, each under the terminal's lock,
// and the palette's insert, typed through the injector's gates.
#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/Core/Grid/AgentGridReads.h"
#include "Tarnwick/Core/Injection/AgentInjector.h"
#include "Tarnwick/UI/Terminal/SuggestingTerminalView.h"

namespace tarnwick {

std::string SuggestingTerminalView::agentReadRecent(int lines) {
    return withTerminalState([&] { return AgentGridReads::readRecent(getTerminal(), lines); });
}

std::optional<std::string> SuggestingTerminalView::agentReadLastCommand() {
    return withTerminalState([&] { return AgentGridReads::readLastCommand(getTerminal(), promptMarks()); });
}

std::optional<int> SuggestingTerminalView::thumbnailContentRows() {
    return withTerminalState([&] { return AgentGridReads::thumbnailContentRows(getTerminal()); });
}

void SuggestingTerminalView::insertFromPalette(const std::string& text) {
    const auto result = AgentInjector::inject(text, injectTarget(), false);
    if (!result.injected()) TWDebugLog::log("palette: insert refused (" + *result.rejected + ")");
}

}  // namespace tarnwick
