#pragma once
// The records as JSON for tools and test reports: field names as declared,
// times in seconds since 1970, absent values as null. Qt-free.

#include <nlohmann/json.hpp>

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
