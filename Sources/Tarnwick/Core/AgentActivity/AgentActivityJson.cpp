/*
 * Converts agent activity records to JSON objects and reads several of them back. The writers emit
 * every key of a record, with null for an absent value, and turn enums into names. The readers
 * share one pattern: a Reader wraps the object, each field is pulled through it in turn, and done
 * returns either the finished record or the first error. Because the Reader remembers that error
 * and ignores later ones, the readers need no check after each field. Nested records are read by
 * their own Reader, and their error is passed up to the outer one.
 */
#include "Tarnwick/Core/AgentActivity/AgentActivityJson.h"

#include <cmath>

#include "TarnwickBase/JsonFields.h"

namespace tarnwick::activityjson {

using nlohmann::json;

namespace {

// Absent text becomes null rather than an empty string, so the two stay distinct when the record
// is read back.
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

// The kind is written as its name, which readProcessAgent maps back through agentKindFromName.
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
            {"startTicks", p.startTicks ? json(*p.startTicks) : json(nullptr)},
            {"stopping", p.stopping},
            {"ended", p.ended},
            {"endedAt", time(p.endedAt)},
            {"agent", toJson(p.agent)}};
}

// The running value is computed at the time of writing, so it can't disagree with the fields it is
// derived from.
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

// Messages keep their order, which matters on reading: readPeerSession may take the last one's
// time as lastAt.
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

namespace {

// Reads one object's fields, keeping the first failure.
class Reader {
public:
    // Only a reference to the object is held, so the JSON must outlive the Reader. Recording the
    // error here also stops find from looking up keys in something that is not an object.
    explicit Reader(const json& object) : object_(object) {
        if (!object.is_object()) error_ = "not an object";
    }
    // Once an error is recorded, find returns null for every key, so this ends in a second call to
    // fail, which the first error outlasts.
    template <typename T>
    void required(const char* key, T& out) {
        const json* v = find(key);
        if (!v)
            fail(key, "is missing");
        else if (!base::readValue(*v, out))
            fail(key, "has the wrong type");
    }
    template <typename T>
    void optional(const char* key, std::optional<T>& out) {
        // Clearing first means that an absent or mistyped key leaves no earlier value behind.
        out.reset();
        const json* v = find(key);
        if (!v) return;
        T value{};
        if (!base::readValue(*v, value)) return fail(key, "has the wrong type");
        out = std::move(value);
    }
    // Seconds since 1970, as toJson writes them.
    void time(const char* key, std::optional<ActivityTime>& out) {
        out.reset();
        const json* v = find(key);
        if (!v) return;
        // A JSON value built in memory can hold NaN or infinity, so finiteness is tested before
        // the number is turned into a time.
        if (!v->is_number() || !std::isfinite(v->get<double>())) return fail(key, "is not a time");
        out = AgentTreeRecords::timeFromSeconds(v->get<double>());
    }
    // The overload for a time that must be present. It reads through the optional one and adds "is
    // missing" only when no error is recorded, so a mistyped value keeps its own message, "at is
    // not a time".
    void time(const char* key, ActivityTime& out) {
        std::optional<ActivityTime> t;
        time(key, t);
        if (t)
            out = *t;
        else if (!error_)
            fail(key, "is missing");
    }
    // Treats a null value like an absent key, and every key as absent once an error is recorded.
    // The second rule turns the reads after a failure into no-ops, and lets callers use a non-null
    // result as proof that nothing has failed so far.
    const json* find(const char* key) const {
        if (error_) return nullptr;
        auto it = object_.find(key);
        return it == object_.end() || it->is_null() ? nullptr : &*it;
    }
    // The message is copied into a new string, so callers may pass text that is about to be
    // destroyed.
    void fail(const char* key, const char* what) {
        if (!error_) error_ = std::string(key) + " " + what;
    }
    // The only way out of a Reader. A partly filled record is dropped when any field failed, so
    // callers never see one.
    template <typename T>
    base::Result<T> done(T value) const {
        if (error_) return base::Error{1, *error_};
        return value;
    }

private:
    const json& object_;
    std::optional<std::string> error_;
};

}  // namespace

base::Result<AgentTreeRecords::Subagent> readSubagent(const json& j) {
    Reader r(j);
    AgentTreeRecords::Subagent s;
    r.required("id", s.id);
    r.required("name", s.name);
    r.required("desc", s.desc);
    r.optional("model", s.model);
    r.optional("agentType", s.agentType);
    r.required("running", s.running);
    r.optional("phase", s.phase);
    // Read through an optional so that an absent count becomes 0 while a mistyped one is still an
    // error. The path and the rollout flag below follow the same pattern, with "" and false.
    std::optional<std::int64_t> tokens;
    r.optional("tokensOut", tokens);
    s.tokensOut = tokens.value_or(0);
    std::optional<std::string> path;
    r.optional("jsonlPath", path);
    s.jsonlPath = path.value_or("");
    r.time("startedAt", s.startedAt);
    r.time("endedAt", s.endedAt);
    std::optional<bool> rollout;
    r.optional("rolloutFormat", rollout);
    s.rolloutFormat = rollout.value_or(false);
    return r.done(std::move(s));
}

base::Result<AgentTreeRecords::Todo> readTodo(const json& j) {
    Reader r(j);
    AgentTreeRecords::Todo t;
    r.required("id", t.id);
    r.required("subject", t.subject);
    r.optional("activeForm", t.activeForm);
    r.required("status", t.status);
    return r.done(std::move(t));
}

base::Result<AgentTreeRecords::LogRow> readLogRow(const json& j) {
    Reader r(j);
    AgentTreeRecords::LogRow row;
    r.required("id", row.id);
    r.required("time", row.time);
    r.required("text", row.text);
    // Both flags may be left out and then count as false, so a row without "ok" reads as not ok.
    std::optional<bool> mono, ok;
    r.optional("mono", mono);
    r.optional("ok", ok);
    row.mono = mono.value_or(false);
    row.ok = ok.value_or(false);
    return r.done(std::move(row));
}

base::Result<AgentTreeRecords::ProcessAgent> readProcessAgent(const json& j) {
    Reader r(j);
    AgentTreeRecords::ProcessAgent a;
    std::string kind;
    r.required("kind", kind);
    // The name is looked up even when reading it failed. That is harmless, since done then
    // discards the record.
    if (auto k = agentKindFromName(kind))
        a.kind = *k;
    else if (r.find("kind"))
        r.fail("kind", "is not an agent");
    r.optional("model", a.model);
    r.optional("effort", a.effort);
    return r.done(std::move(a));
}

base::Result<AgentTreeRecords::ChildProc> readChildProc(const json& j) {
    Reader r(j);
    AgentTreeRecords::ChildProc p;
    r.required("id", p.id);
    r.optional("pid", p.pid);
    r.optional("parentID", p.parentID);
    r.optional("owner", p.owner);
    std::string kind;
    r.required("kind", kind);
    if (auto k = AgentTreeRecords::procKindFromName(kind))
        p.kind = *k;
    else if (r.find("kind"))
        r.fail("kind", "is not a process kind");
    r.required("title", p.title);
    r.required("command", p.command);
    r.time("startedAt", p.startedAt);
    r.optional("startTicks", p.startTicks);
    std::optional<bool> stopping, ended;
    r.optional("stopping", stopping);
    r.optional("ended", ended);
    p.stopping = stopping.value_or(false);
    p.ended = ended.value_or(false);
    r.time("endedAt", p.endedAt);
    // An absent or null agent is no error and leaves p.agent as it started.
    if (const json* agent = r.find("agent")) {
        auto a = readProcessAgent(*agent);
        if (a)
            p.agent = *a;
        else
            r.fail("agent", a.error().detail.c_str());
    }
    return r.done(std::move(p));
}

base::Result<AgentTreeRecords::ExternalAgentCall> readExternalAgentCall(const json& j) {
    Reader r(j);
    AgentTreeRecords::ExternalAgentCall c;
    r.required("id", c.id);
    r.required("agent", c.agent);
    r.required("title", c.title);
    r.optional("model", c.model);
    r.required("prompt", c.prompt);
    r.optional("reply", c.reply);
    r.time("startedAt", c.startedAt);
    r.time("endedAt", c.endedAt);
    std::string via;
    r.required("via", via);
    // Only "cli" assigns the field; "mcp" keeps the value a new record starts with. Any other
    // string is an error, and the find call keeps a missing key from being reported a second way.
    if (via == "cli")
        c.via = AgentTreeRecords::ExternalAgentCall::Via::cli;
    else if (via != "mcp" && r.find("via"))
        r.fail("via", "is neither mcp nor cli");
    r.optional("threadId", c.threadId);
    r.optional("cwd", c.cwd);
    r.optional("backgroundTaskId", c.backgroundTaskId);
    std::optional<bool> confirmed;
    r.optional("confirmedEnd", confirmed);
    c.confirmedEnd = confirmed.value_or(false);
    r.optional("activity", c.activity);
    return r.done(std::move(c));
}

base::Result<AgentTreeRecords::PeerSession> readPeerSession(const json& j) {
    Reader r(j);
    AgentTreeRecords::PeerSession p;
    r.required("id", p.id);
    if (const json* messages = r.find("messages")) {
        if (!messages->is_array()) r.fail("messages", "is not an array");
        // The array test is repeated in the loop condition because fail only records the error and
        // does not leave the function. Without it, an object under "messages" would be indexed by
        // number.
        for (std::size_t i = 0; messages->is_array() && i < messages->size(); ++i) {
            // Each message gets its own Reader, so its keys are checked apart from those of the
            // session.
            Reader m((*messages)[i]);
            AgentTreeRecords::PeerMessage message;
            m.required("outgoing", message.outgoing);
            m.required("text", message.text);
            m.time("at", message.at);
            auto read = m.done(std::move(message));
            if (!read) {
                // A message without "text" is reported as "messages text is missing", with no
                // index. The loop stops there, as the session is going to be refused anyway.
                r.fail("messages", read.error().detail.c_str());
                break;
            }
            p.messages.push_back(std::move(*read));
        }
    }
    // An optional is used so that a missing lastAt is not an error.
    std::optional<ActivityTime> lastAt;
    r.time("lastAt", lastAt);
    // Falls back to the last message by position, not the latest by time: messages at 10 and 25
    // give 25, but 25 and 10 give 10. With no messages it is a default ActivityTime.
    p.lastAt = lastAt.value_or(p.messages.empty() ? ActivityTime{} : p.messages.back().at);
    r.optional("address", p.address);
    r.time("endedAt", p.endedAt);
    r.optional("activity", p.activity);
    r.optional("sprite", p.sprite);
    r.time("observedAt", p.observedAt);
    return r.done(std::move(p));
}

}  // namespace tarnwick::activityjson
