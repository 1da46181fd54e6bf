/*
 * Maps each routing preset to its stored name, its interface texts and two sub-agent markdown
 * files. The settings hold the name given by rawValue; current turns it back into a preset, and
 * plannedModel passes that to claudeAgents and reads the model out of the generated markdown, so
 * no second table of models has to be kept in step. Nothing is cached here: a changed setting
 * shows on the next call.
 */
#include "Tarnwick/Core/AgentConfig/ModelRoutingPresets.h"

#include "Tarnwick/Core/AgentConfig/TextLines.h"
#include "Tarnwick/Core/Strings/L10n.h"

namespace tarnwick::routing {

// These strings are what presetFromRaw matches, so renaming one makes an already stored choice
// read as off.
std::string_view rawValue(RoutingPreset preset) {
    switch (preset) {
    case RoutingPreset::off: return "off";
    case RoutingPreset::balanced: return "balanced";
    case RoutingPreset::saver: return "saver";
    }
    return "off";
}

// Searches allPresets through rawValue, so the two directions cannot drift apart. The match is
// exact, and a preset left out of allPresets would not be found.
std::optional<RoutingPreset> presetFromRaw(std::string_view raw) {
    for (const RoutingPreset p : allPresets)
        if (rawValue(p) == raw) return p;
    return std::nullopt;
}

std::string text(std::string_view key) { return L10n::shared().string(key); }

std::string localizedTitle(RoutingPreset preset) {
    switch (preset) {
    case RoutingPreset::off: return text("routing.preset.off");
    case RoutingPreset::balanced: return text("routing.preset.balanced");
    case RoutingPreset::saver: return text("routing.preset.saver");
    }
    return {};
}

std::string localizedDetail(RoutingPreset preset) {
    switch (preset) {
    case RoutingPreset::off: return text("routing.preset.off.detail");
    case RoutingPreset::balanced: return text("routing.preset.balanced.detail");
    case RoutingPreset::saver: return text("routing.preset.saver.detail");
    }
    return {};
}

RoutingPreset current(const AgentConfigSettings& settings) {
    const auto raw = settings.stringValue(presetKey);
    if (!raw) return RoutingPreset::off;
    return presetFromRaw(*raw).value_or(RoutingPreset::off);
}

// Balanced gives executor medium effort and scout sonnet; saver gives low and haiku. The first
// literal of each file ends right after a key, so the value has to be appended before the literal
// that opens with a line feed.
std::vector<RoutingAgentDef> claudeAgents(RoutingPreset preset) {
    const bool saver = preset == RoutingPreset::saver;
    std::string executor =
        "---\n"
        "name: executor\n"
        "description: Implementation agent for work whose approach is already settled - writing code to a decided "
        "plan, applying a described fix, mechanical refactors, adding tests. Not for architecture or requirement "
        "decisions; hand those back to the caller.\n"
        "tools: [\"*\"]\n"
        "model: sonnet\n"
        "effort: ";
    executor += saver ? "low" : "medium";
    executor +=
        "\n---\n"
        "\n"
        "Carry out implementation work that is already specified.\n"
        "\n"
        "If you hit an architecture choice or an ambiguous requirement, stop and hand it back to the caller instead "
        "of deciding yourself.\n"
        "Run the project's type check and tests after implementing. Your report must carry evidence: the list of "
        "files you changed and the test/build output verbatim. Never summarize as \"tests passed\" without the "
        "output - the caller decides whether to verify your work based on that evidence.";
    std::string scout =
        "---\n"
        "name: scout\n"
        "description: Reading-heavy research with no judgement - find usages, map a subsystem, confirm paths and "
        "config values across many files. Use when the reading is too large to do inline. Anything needing a design "
        "decision goes back to the caller.\n"
        "tools: [\"Read\", \"Grep\", \"Glob\", \"Bash\"]\n"
        "model: ";
    scout += saver ? "haiku" : "sonnet";
    scout +=
        "\neffort: low\n"
        "---\n"
        "\n"
        "Answer the research question you were given, then stop. Report findings with evidence - a file path and "
        "line number for every claim. Say plainly what you could not confirm; never fill gaps with guesses.";
    return {{"executor", std::move(executor)}, {"scout", std::move(scout)}};
}

std::optional<std::string> plannedModel(const AgentConfigSettings& settings, std::string_view agentName) {
    for (const auto& def : claudeAgents(current(settings))) {
        if (def.name != agentName) continue;
        for (const auto& line : splitLines(def.markdown)) {
            // A prefix test, and the first match wins: "model: sonnet" loses its six-character
            // key, then the space, leaving "sonnet".
            if (line.rfind("model:", 0) != 0) continue;
            // Copied because the view points into a line that is destroyed when the loop ends.
            return std::string(trimSpaces(std::string_view(line).substr(6)));
        }
        // The agent was found but has no model line; no later definition is tried.
        return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace tarnwick::routing
