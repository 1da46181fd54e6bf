#include "Tarnwick/Core/AgentTree/AgentTreeJson.h"

#include "Tarnwick/Core/AgentActivity/AgentActivityJson.h"
#include "Tarnwick/Core/AgentTree/AgentTreeModel.h"

namespace tarnwick {

namespace {

using nlohmann::json;

json optionalText(const std::optional<std::string>& text) { return text ? json(*text) : json(); }

}  // namespace

json agentTreeJson(const AgentTreeModel& model) {
    json pulses = json::object();
    for (const auto& [key, at] : model.returnPulses()) pulses[key] = AgentTreeRecords::secondsSince1970(at);
    return {{"sourceTitle", model.sourceTitle()},
            {"agentLabel", model.agentLabel()},
            {"sessionName", optionalText(model.sessionName())},
            {"modelSummary", optionalText(model.modelSummary())},
            {"activity", model.activity()},
            {"subagents", activityjson::toJson(model.subagents())},
            {"procs", activityjson::toJson(model.procs())},
            {"todos", activityjson::toJson(model.todos())},
            {"ended", model.ended()},
            {"logTarget", optionalText(model.logTarget())},
            {"logRows", activityjson::toJson(model.logRows())},
            {"returnPulses", pulses},
            {"peerSessions", activityjson::toJson(model.peerSessions())},
            {"externalCalls", activityjson::toJson(model.externalCalls())},
            {"codexRead", model.codexReadProgress()}};
}

}  // namespace tarnwick
