#include "Tarnwick/Core/AgentActivity/AgentActivityJson.h"

namespace tarnwick::activityjson {

using nlohmann::json;

namespace {

json text(const std::optional<std::string>& s) {
    return s ? json(*s) : json(nullptr);
}

}  // namespace

json time(const std::optional<ActivityTime>& t) {
    return t ? json(AgentTreeRecords::secondsSince1970(*t)) : json(nullptr);
}

json toJson(const AgentTreeRecords::Subagent& s) {
    return {{"id", s.id},
            {"name", s.name},
            {"desc", s.desc},
            {"model", text(s.model)},
            {"agentType", text(s.agentType)},
            {"running", s.running},
            {"phase", text(s.phase)},
            {"tokensOut", s.tokensOut},
            {"jsonlPath", s.jsonlPath},
            {"startedAt", time(s.startedAt)},
            {"endedAt", time(s.endedAt)},
            {"rolloutFormat", s.rolloutFormat}};
}

json toJson(const AgentTreeRecords::Todo& t) {
    return {{"id", t.id}, {"subject", t.subject}, {"activeForm", text(t.activeForm)}, {"status", t.status}};
}

json toJson(const AgentTreeRecords::LogRow& r) {
    return {{"id", r.id}, {"time", r.time}, {"text", r.text}, {"mono", r.mono}, {"ok", r.ok}};
}

json toJson(const AgentTreeRecords::CodexClaudeCall& c) {
    return {{"tool", c.tool},
            {"prompt", c.prompt},
            {"model", text(c.model)},
            {"sessionId", text(c.sessionId)},
            {"cwd", text(c.cwd)}};
}

json toJson(const AgentTreeRecords::ProcessAgent& a) {
    return {{"kind", std::string(agentKindName(a.kind))}, {"model", text(a.model)}, {"effort", text(a.effort)}};
}

json toJson(const AgentTreeRecords::ChildProc& p) {
    return {{"id", p.id},
            {"pid", p.pid ? json(*p.pid) : json(nullptr)},
            {"parentID", text(p.parentID)},
            {"owner", text(p.owner)},
            {"kind", std::string(AgentTreeRecords::procKindName(p.kind))},
            {"title", p.title},
            {"command", p.command},
            {"startedAt", time(p.startedAt)},
            {"stopping", p.stopping},
            {"ended", p.ended},
            {"endedAt", time(p.endedAt)},
            {"agent", toJson(p.agent)}};
}

json toJson(const AgentTreeRecords::ExternalAgentCall& c) {
    return {{"id", c.id},
            {"agent", c.agent},
            {"title", c.title},
            {"model", text(c.model)},
            {"prompt", c.prompt},
            {"reply", text(c.reply)},
            {"startedAt", time(c.startedAt)},
            {"endedAt", time(c.endedAt)},
            {"via", c.via == AgentTreeRecords::ExternalAgentCall::Via::mcp ? "mcp" : "cli"},
            {"threadId", text(c.threadId)},
            {"cwd", text(c.cwd)},
            {"backgroundTaskId", text(c.backgroundTaskId)},
            {"confirmedEnd", c.confirmedEnd},
            {"activity", text(c.activity)},
            {"running", c.running()}};
}

json toJson(const AgentTreeRecords::PeerSession& p) {
    json messages = json::array();
    for (const auto& m : p.messages)
        messages.push_back({{"outgoing", m.outgoing}, {"text", m.text}, {"at", time(m.at)}});
    return {{"id", p.id},
            {"messages", messages},
            {"lastAt", time(p.lastAt)},
            {"address", text(p.address)},
            {"endedAt", time(p.endedAt)},
            {"activity", text(p.activity)},
            {"sprite", text(p.sprite)},
            {"observedAt", time(p.observedAt)}};
}

json toJson(const AgentTreeRecords::CodexTurnState& t) {
    return {{"active", t.active},
            {"observed", t.observed},
            {"startedAt", time(t.startedAt)},
            {"lastPrompt", text(t.lastPrompt)}};
}

json toJson(const CodexThreads::McpProbeRow& r) {
    return {{"id", r.id}, {"rollout", r.rollout}, {"recency", r.recency}};
}

json toJson(const SessionMessages::PeerMessageParse& m) {
    return {{"peer", m.peer}, {"body", m.body}, {"address", text(m.address)}};
}

json toJson(const SessionMessages::TaskNotification& n) {
    return {{"taskId", n.taskId}, {"status", text(n.status)}, {"result", text(n.result)}};
}

}  // namespace tarnwick::activityjson
