/*
 * Turns one JSON-RPC message of the app-server into an Observation, or into nothing when the
 * message is of no interest or lacks a needed field. observe() parses the text, maps the method
 * name through a table, finds the thread id and then fills the fields that belong to that kind.
 * Request ids go through idString() both when an approval is asked for and when it is resolved, so
 * the two observations can be matched by text. No state is kept between messages; describe()
 * renders a result as one line.
 */
#include "Tarnwick/Core/Codex/Client/CodexAppServer.h"

#include <array>
#include <cmath>
#include <utility>

namespace tarnwick {

namespace {

using json = nlohmann::json;

// Searched in both directions, so each name should appear once. The size must match the number of
// rows: too many do not compile, while too few leave value-initialised rows that pair an empty
// name with threadStarted.
constexpr std::array<std::pair<CodexAppServer::Method, std::string_view>, 11> methodNames{{
    {CodexAppServer::Method::threadStarted, "thread/started"},
    {CodexAppServer::Method::threadStatusChanged, "thread/status/changed"},
    {CodexAppServer::Method::threadClosed, "thread/closed"},
    {CodexAppServer::Method::turnStarted, "turn/started"},
    {CodexAppServer::Method::turnCompleted, "turn/completed"},
    {CodexAppServer::Method::itemCompleted, "item/completed"},
    {CodexAppServer::Method::serverRequestResolved, "serverRequest/resolved"},
    {CodexAppServer::Method::commandExecutionRequestApproval, "item/commandExecution/requestApproval"},
    {CodexAppServer::Method::fileChangeRequestApproval, "item/fileChange/requestApproval"},
    {CodexAppServer::Method::permissionsRequestApproval, "item/permissions/requestApproval"},
    {CodexAppServer::Method::applyPatchRequestApproval, "item/applyPatch/requestApproval"},
}};

// Gives null when the key is absent or the value is not an object. A key holding JSON null still
// gives a valid pointer, so callers test the type as well. The pointer refers into the given
// document and must not outlive it.
const json* member(const json& object, const char* key) {
    if (!object.is_object())
        return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

std::optional<std::string> stringMember(const json& object, const char* key) {
    const json* v = member(object, key);
    if (v && v->is_string())
        return v->get<std::string>();
    return std::nullopt;
}

std::string_view kindName(CodexAppServer::ThreadStatus::Kind kind) {
    using K = CodexAppServer::ThreadStatus::Kind;
    switch (kind) {
    case K::notLoaded: return "notLoaded";
    case K::idle: return "idle";
    case K::systemError: return "systemError";
    case K::active: return "active";
    case K::unknown: break;
    }
    return "unknown";
}

}  // namespace

std::string_view CodexAppServer::rawValue(Method method) {
    for (const auto& [m, name] : methodNames)
        if (m == method)
            return name;
    return {};
}

std::optional<CodexAppServer::Method> CodexAppServer::methodFromRaw(std::string_view raw) {
    for (const auto& [m, name] : methodNames)
        if (name == raw)
            return m;
    return std::nullopt;
}

// A type that is not recognised is still a success: the kind stays unknown and the text is kept in
// unknownType. Flags are read for whatever type was given, and elements that are not strings are
// dropped, so ["x", 1] gives just "x".
std::optional<CodexAppServer::ThreadStatus> CodexAppServer::ThreadStatus::fromJson(const json& object) {
    auto type = stringMember(object, "type");
    if (!type)
        return std::nullopt;
    ThreadStatus status;
    if (*type == "notLoaded")
        status.kind = Kind::notLoaded;
    else if (*type == "idle")
        status.kind = Kind::idle;
    else if (*type == "systemError")
        status.kind = Kind::systemError;
    else if (*type == "active")
        status.kind = Kind::active;
    else
        status.unknownType = *type;
    if (const json* flags = member(object, "activeFlags"); flags && flags->is_array())
        for (const auto& flag : *flags)
            if (flag.is_string())
                status.activeFlags.push_back(flag.get<std::string>());
    return status;
}

std::optional<std::string> CodexAppServer::idString(const json* id) {
    if (!id)
        return std::nullopt;
    if (id->is_string())
        return id->get<std::string>();
    // This test must come before the signed one, because is_number_integer is also true for
    // unsigned values. Read as signed, 18446744073709551615 would become "-1".
    if (id->is_number_unsigned())
        return std::to_string(id->get<std::uint64_t>());
    if (id->is_number_integer())
        return std::to_string(id->get<std::int64_t>());
    if (id->is_number_float()) {
        // Integral values lose their fraction, so 7.0 gives "7" and matches the integer id 7,
        // while 7.5 gives nothing. The lower bound is itself a valid int64 and is allowed; the
        // upper bound is one past the largest and is excluded, which keeps the cast below defined.
        double d = id->get<double>();
        // Beyond a signed 64-bit integer the text would not be the id's.
        if (!std::isfinite(d) || std::trunc(d) != d || d < -9223372036854775808.0 || d >= 9223372036854775808.0)
            return std::nullopt;
        return std::to_string(static_cast<std::int64_t>(d));
    }
    return std::nullopt;
}

std::optional<std::string> CodexAppServer::approvalTarget(const json& params) {
    const json* command = member(params, "command");
    if (!command)
        return std::nullopt;
    if (command->is_string())
        return command->get<std::string>();
    if (!command->is_array())
        return std::nullopt;
    std::string joined;
    // A flag is used rather than a test for empty text, so that an empty first word still gets its
    // separator: ["", "a"] gives " a".
    bool first = true;
    for (const auto& word : *command) {
        // Elements of other types are skipped without leaving a double space: ["git", 3, "status"]
        // gives "git status". An empty array gives an empty string, not nothing.
        if (!word.is_string())
            continue;
        if (!first)
            joined += ' ';
        joined += word.get<std::string>();
        first = false;
    }
    return joined;
}

std::optional<CodexAppServer::Observation> CodexAppServer::observe(std::string_view message) {
    // A cheap filter that spares the parse for messages without the word, such as plain responses.
    // A match proves little, since the word may sit in a nested value, so the top-level member is
    // still checked after parsing.
    if (message.find("\"method\"") == std::string_view::npos)
        return std::nullopt;
    json root = json::parse(message, nullptr, false);
    if (root.is_discarded() || !root.is_object())
        return std::nullopt;
    auto methodName = stringMember(root, "method");
    if (!methodName)
        return std::nullopt;
    auto method = methodFromRaw(*methodName);
    if (!method)
        return std::nullopt;
    // Stands in when params is missing or not an object, so the lookups below need no special
    // case. It is static because params is a reference and needs a target that stays alive.
    static const json emptyObject = json::object();
    const json* paramsMember = member(root, "params");
    const json& params = paramsMember && paramsMember->is_object() ? *paramsMember : emptyObject;

    // The id may be given directly as params.threadId or nested as params.thread.id; the direct
    // form wins. It may remain absent here: the thread kinds reject that below, while the approval
    // kinds pass it on.
    std::optional<std::string> threadId = stringMember(params, "threadId");
    if (!threadId)
        if (const json* thread = member(params, "thread"); thread && thread->is_object())
            threadId = stringMember(*thread, "id");

    Observation out;
    out.threadId = threadId;
    switch (*method) {
    case Method::threadStarted:
    case Method::threadClosed:
        if (!threadId)
            return std::nullopt;
        out.kind = *method == Method::threadStarted ? Observation::Kind::threadStarted
                                                     : Observation::Kind::threadClosed;
        return out;
    case Method::threadStatusChanged: {
        const json* status = member(params, "status");
        if (!threadId || !status || !status->is_object())
            return std::nullopt;
        out.status = ThreadStatus::fromJson(*status);
        if (!out.status)
            return std::nullopt;
        out.kind = Observation::Kind::threadStatus;
        return out;
    }
    // These methods are known but produce no observation, the same outcome as an unknown method.
    case Method::turnStarted:
    case Method::turnCompleted:
    case Method::itemCompleted:
        return std::nullopt;
    case Method::serverRequestResolved: {
        // Here the id is a parameter naming the earlier request, unlike the approval cases below,
        // which read it from the top level of the message.
        auto requestId = idString(member(params, "requestId"));
        if (!requestId)
            return std::nullopt;
        out.kind = Observation::Kind::approvalResolved;
        out.requestId = *requestId;
        return out;
    }
    case Method::commandExecutionRequestApproval:
    case Method::fileChangeRequestApproval:
    case Method::permissionsRequestApproval:
    case Method::applyPatchRequestApproval: {
        // These are requests from the server: the id is the message's own.
        auto requestId = idString(member(root, "id"));
        if (!requestId)
            return std::nullopt;
        out.kind = Observation::Kind::approvalRequested;
        out.requestId = *requestId;
        out.approvalKind = *methodName;
        out.target = approvalTarget(params);
        out.cwd = stringMember(params, "cwd");
        // Values above the int64 range are cut to INT64_MAX instead of wrapping to a negative
        // time. A start time that is not an integer is left out and does not reject the request.
        if (const json* started = member(params, "startedAtMs"); started && started->is_number_integer())
            out.startedAtMs = started->is_number_unsigned()
                                  ? static_cast<std::int64_t>(std::min<std::uint64_t>(
                                        started->get<std::uint64_t>(), INT64_MAX))
                                  : started->get<std::int64_t>();
        return out;
    }
    }
    return std::nullopt;
}

// Expects an observation as observe() builds it: for threadStatus, status is read without a check
// and must be set. Missing optional texts print as "-". An active thread t1 with flag x gives
// "status t1 active +x".
std::string describe(const CodexAppServer::Observation& o) {
    using K = CodexAppServer::Observation::Kind;
    auto opt = [](const std::optional<std::string>& s) { return s ? *s : std::string("-"); };
    switch (o.kind) {
    case K::threadStatus: {
        std::string text = "status " + opt(o.threadId) + " " +
                           std::string(o.status->kind == CodexAppServer::ThreadStatus::Kind::unknown
                                           ? "unknown(" + o.status->unknownType + ")"
                                           : std::string(kindName(o.status->kind)));
        for (const auto& flag : o.status->activeFlags)
            text += " +" + flag;
        return text;
    }
    case K::threadStarted: return "started " + opt(o.threadId);
    case K::threadClosed: return "closed " + opt(o.threadId);
    case K::approvalRequested:
        return "approval " + opt(o.threadId) + " id=" + o.requestId + " kind=" + o.approvalKind +
               " target=" + opt(o.target) + " cwd=" + opt(o.cwd) +
               " at=" + (o.startedAtMs ? std::to_string(*o.startedAtMs) : std::string("-"));
    case K::approvalResolved: return "resolved " + opt(o.threadId) + " id=" + o.requestId;
    }
    // Reached only if kind holds a value outside the enumeration, since the cases above cover each
    // enumerator.
    return {};
}

}  // namespace tarnwick
