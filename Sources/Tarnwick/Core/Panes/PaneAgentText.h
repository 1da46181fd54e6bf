#pragma once
// What a coding agent detected in a pane adds to the pane's texts: it names a
// pane whose program sets no title (Codex runs as "node"), and the header's
// subtitle ends with its model and effort. Titles are trimmed of the padding
// some agents add (Gemini CLI).

#include <optional>
#include <string>

#include "Tarnwick/Core/Panes/PaneText.h"

namespace tarnwick::panes {

// The pane's own name, then the program's title, then the agent's name, then
// the rest of `displayTitle`'s sources.
std::string agentPaneTitle(const TitleSources& sources, const std::optional<std::string>& agentName);

// " · " and the summary after whatever the subtitle holds, the summary alone
// on an empty one; the subtitle unchanged without a summary.
std::string withAgentSummary(const std::string& subtitle, const std::optional<std::string>& summary);

}  // namespace tarnwick::panes
