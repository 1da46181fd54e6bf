/*
 * Converts a tree model's published properties to one JSON object and back. Writing uses the
 * model's getters, while reading sets its fields through publish() together with their change
 * signals. The reader works in two phases: the record lists are parsed first, and a failure there
 * returns before the model is touched; only then are the values published. The tables behind the
 * lists are not filled, so a later refresh() can publish over what was loaded.
 */
#include "Tarnwick/Core/AgentTree/AgentTreeJson.h"

#include "Tarnwick/Core/AgentActivity/AgentActivityJson.h"
#include "Tarnwick/Core/AgentTree/AgentTreeModel.h"

namespace tarnwick {

namespace {

using nlohmann::json;

// An absent text is written as null, so its key is still present in the object.
json optionalText(const std::optional<std::string>& text) { return text ? json(*text) : json(); }

}  // namespace

json agentTreeJson(const AgentTreeModel& model) {
    json pulses = json::object();
    // Pulse times are written as seconds since 1970, the form that loadAgentTreeJson() turns back
    // into time points.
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

base::Result<void> loadAgentTreeJson(AgentTreeModel& model, const nlohmann::json& state,
                                     std::optional<AgentKind> kind) {
    using namespace activityjson;
    if (!state.is_object()) return base::Error{1, "the state is not an object"};
    // A missing key reads as null, so the lines below need no test for presence. The null object
    // is static because the lambda returns a reference to it.
    auto field = [&state](const char* key) -> const json& {
        static const json null;
        auto it = state.find(key);
        return it == state.end() ? null : *it;
    };
    auto subagents = readList(field("subagents"), readSubagent);
    // The reader's detail is appended directly to the field name, so the message starts with the
    // list that failed.
    if (!subagents) return base::Error{1, "subagents" + subagents.error().detail};
    auto procs = readList(field("procs"), readChildProc);
    if (!procs) return base::Error{1, "procs" + procs.error().detail};
    auto todos = readList(field("todos"), readTodo);
    if (!todos) return base::Error{1, "todos" + todos.error().detail};
    auto rows = readList(field("logRows"), readLogRow);
    if (!rows) return base::Error{1, "logRows" + rows.error().detail};
    auto peers = readList(field("peerSessions"), readPeerSession);
    if (!peers) return base::Error{1, "peerSessions" + peers.error().detail};
    auto calls = readList(field("externalCalls"), readExternalAgentCall);
    if (!calls) return base::Error{1, "externalCalls" + calls.error().detail};
    AgentTreeRecords::Pulses pulses;
    // Pulses are read leniently: a value that is not a number drops only that pulse, and a field
    // that is not an object gives an empty set without failing the load.
    if (field("returnPulses").is_object()) {
        for (const auto& [key, at] : field("returnPulses").items())
            if (at.is_number()) pulses[key] = AgentTreeRecords::timeFromSeconds(at.get<double>());
    }
    auto text = [&field](const char* key) -> std::optional<std::string> {
        const json& v = field(key);
        return v.is_string() ? std::optional<std::string>(v.get<std::string>()) : std::nullopt;
    };

    using M = AgentTreeModel;
    // No error return follows from here on, so a failed load cannot leave the model half replaced.
    if (kind) model.agentKind_ = *kind;
    // When this text is missing the model keeps its own, as with agentLabel and activity. The
    // optional texts, such as sessionName, are cleared instead.
    if (auto v = text("sourceTitle")) model.publish(model.sourceTitle_, *v, &M::sourceTitleChanged);
    if (auto v = text("agentLabel")) model.publish(model.agentLabel_, *v, &M::agentLabelChanged);
    model.publish(model.sessionName_, text("sessionName"), &M::sessionNameChanged);
    model.publish(model.modelSummary_, text("modelSummary"), &M::modelSummaryChanged);
    if (auto v = text("activity")) model.publish(model.activity_, *v, &M::activityChanged);
    model.publish(model.subagents_, std::move(*subagents), &M::subagentsChanged);
    model.publish(model.procs_, std::move(*procs), &M::procsChanged);
    model.publish(model.todos_, std::move(*todos), &M::todosChanged);
    // Anything but a boolean true counts as not ended, a missing key included.
    model.publish(model.ended_, field("ended").is_boolean() && field("ended").get<bool>(), &M::endedChanged);
    model.publish(model.logTarget_, text("logTarget"), &M::logTargetChanged);
    model.publish(model.logRows_, std::move(*rows), &M::logRowsChanged);
    model.publish(model.returnPulses_, std::move(pulses), &M::returnPulsesChanged);
    model.publish(model.peerSessions_, std::move(*peers), &M::peerSessionsChanged);
    model.publish(model.externalCalls_, std::move(*calls), &M::externalCallsChanged);
    return {};
}

}  // namespace tarnwick
