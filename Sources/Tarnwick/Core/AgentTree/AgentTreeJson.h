#pragma once
// A tree model's published properties as one JSON object, as the activity
// watch tool prints them and the test driver replies them.

#include <optional>

#include <nlohmann/json.hpp>

#include "Tarnwick/Core/AgentDetect/AgentKind.h"
#include "TarnwickBase/Result.h"

namespace tarnwick {

class AgentTreeModel;

nlohmann::json agentTreeJson(const AgentTreeModel& model);

// Puts such an object's records in place of the model's published ones
// (test tools and fixtures draw the cards of a watch line this way); `kind`
// names the pane's agent. Nothing changes when a record does not read.
base::Result<void> loadAgentTreeJson(AgentTreeModel& model, const nlohmann::json& state,
                                     std::optional<AgentKind> kind = std::nullopt);

}  // namespace tarnwick
