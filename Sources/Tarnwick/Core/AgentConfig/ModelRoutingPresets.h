#pragma once
// The model-routing presets: how the coding agents split work between the
// strongest model and cheaper ones, the stored choice, and the two Claude Code
// sub-agent definitions a preset implies. Writes no file.

#include "Tarnwick/Core/AgentConfig/AgentConfigSettings.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

enum class RoutingPreset { off, balanced, saver };

struct RoutingAgentDef {
    std::string name;
    std::string markdown;  // the whole sub-agent file
    bool operator==(const RoutingAgentDef&) const = default;
};

namespace routing {

inline constexpr std::string_view presetKey = "modelRoutingPreset";
inline constexpr std::array<RoutingPreset, 3> allPresets{RoutingPreset::off, RoutingPreset::balanced,
                                                         RoutingPreset::saver};

std::string_view rawValue(RoutingPreset preset);
std::optional<RoutingPreset> presetFromRaw(std::string_view raw);

// The routing texts in the interface language (English, then the key, when
// a table lacks one).
std::string text(std::string_view key);
std::string localizedTitle(RoutingPreset preset);
std::string localizedDetail(RoutingPreset preset);

// The stored preset; off when missing or not a preset's raw value.
RoutingPreset current(const AgentConfigSettings& settings);

// `executor` then `scout`; any preset but saver gets the balanced variants.
std::vector<RoutingAgentDef> claudeAgents(RoutingPreset preset);

// The model the named sub-agent runs on under the stored preset.
std::optional<std::string> plannedModel(const AgentConfigSettings& settings, std::string_view agentName);

}  // namespace routing
}  // namespace tarnwick
