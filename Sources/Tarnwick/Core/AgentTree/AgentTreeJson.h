#pragma once
// A tree model's published properties as one JSON object, as the activity
// watch tool prints them and the test driver replies them.

#include <nlohmann/json.hpp>

namespace tarnwick {

class AgentTreeModel;

nlohmann::json agentTreeJson(const AgentTreeModel& model);

}  // namespace tarnwick
