#pragma once
// What agents, companions and probes read off a terminal view's grid, each
// under the terminal's lock. They need nothing of the view but its grid and
// prompt marks. Main thread.

#include <optional>
#include <string>

namespace tarnwick {

class SuggestingTerminalView;

std::string agentReadRecent(SuggestingTerminalView& view, int lines);
std::optional<std::string> agentReadLastCommand(SuggestingTerminalView& view);
std::optional<int> thumbnailContentRows(SuggestingTerminalView& view);

}  // namespace tarnwick
