/*
 * Lets the agent's name in only when neither a custom name nor a program title exists, passing it
 * as the custom name so that it goes through the same `displayTitle` as any other title.
 */
#include "Tarnwick/Core/Panes/PaneAgentText.h"

namespace tarnwick::panes {

std::string agentPaneTitle(const TitleSources& sources, const std::optional<std::string>& agentName) {
    if (sources.customName || sources.oscTitle || !agentName) return displayTitle(sources);
    return displayTitle({.customName = agentName});
}

std::string withAgentSummary(const std::string& subtitle, const std::optional<std::string>& summary) {
    if (!summary || summary->empty()) return subtitle;
    const std::string text = sanitizedTitle(*summary);
    return subtitle.empty() ? text : subtitle + " \u00B7 " + text;
}

}  // namespace tarnwick::panes
