#pragma once
// The records as JSON for tools and test reports: field names as declared,
// times in seconds since 1970, absent values as null. Qt-free.

#include <nlohmann/json.hpp>

#include "TarnwickBase/Result.h"

#include "Tarnwick/Core/AgentActivity/AgentTreeRecords.h"
#include "Tarnwick/Core/AgentActivity/CodexThreads.h"
#include "Tarnwick/Core/AgentActivity/SessionMessages.h"

namespace tarnwick::activityjson {

nlohmann::json time(const std::optional<ActivityTime>& t);
nlohmann::json toJson(const AgentTreeRecords::Subagent& s);
nlohmann::json toJson(const AgentTreeRecords::Todo& t);
nlohmann::json toJson(const AgentTreeRecords::LogRow& r);
nlohmann::json toJson(const AgentTreeRecords::CodexClaudeCall& c);
nlohmann::json toJson(const AgentTreeRecords::ProcessAgent& a);
nlohmann::json toJson(const AgentTreeRecords::ChildProc& p);
nlohmann::json toJson(const AgentTreeRecords::ExternalAgentCall& c);
nlohmann::json toJson(const AgentTreeRecords::PeerSession& p);
nlohmann::json toJson(const AgentTreeRecords::CodexTurnState& t);
nlohmann::json toJson(const CodexThreads::McpProbeRow& r);
nlohmann::json toJson(const SessionMessages::PeerMessageParse& m);
nlohmann::json toJson(const SessionMessages::TaskNotification& n);

// The inverse of toJson, so a watch line is a fixture: absent keys and null
// are absent values, unknown keys are ignored, and a required key that is
// missing or of the wrong type is an error naming it. "running" of a call
// is derived, not read.
base::Result<AgentTreeRecords::Subagent> readSubagent(const nlohmann::json& j);
base::Result<AgentTreeRecords::Todo> readTodo(const nlohmann::json& j);
base::Result<AgentTreeRecords::LogRow> readLogRow(const nlohmann::json& j);
base::Result<AgentTreeRecords::ProcessAgent> readProcessAgent(const nlohmann::json& j);
base::Result<AgentTreeRecords::ChildProc> readChildProc(const nlohmann::json& j);
base::Result<AgentTreeRecords::ExternalAgentCall> readExternalAgentCall(const nlohmann::json& j);
base::Result<AgentTreeRecords::PeerSession> readPeerSession(const nlohmann::json& j);

// Each element of an array read by `read`; the first failure names its index.
template <typename T>
base::Result<std::vector<T>> readList(const nlohmann::json& j, base::Result<T> (*read)(const nlohmann::json&)) {
    std::vector<T> out;
    if (j.is_null()) return out;
    if (!j.is_array()) return base::Error{1, "not an array"};
    for (std::size_t i = 0; i < j.size(); ++i) {
        auto one = read(j[i]);
        if (!one) return base::Error{1, "[" + std::to_string(i) + "] " + one.error().detail};
        out.push_back(std::move(*one));
    }
    return out;
}

template <typename T>
nlohmann::json toJson(const std::optional<T>& value) {
    return value ? toJson(*value) : nlohmann::json(nullptr);
}

template <typename T>
nlohmann::json toJson(const std::vector<T>& values) {
    auto out = nlohmann::json::array();
    for (const auto& v : values)
        out.push_back(toJson(v));
    return out;
}

}  // namespace tarnwick::activityjson
