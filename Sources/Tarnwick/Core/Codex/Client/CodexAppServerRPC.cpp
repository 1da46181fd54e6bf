/*
 * Sends single requests to an app-server over a WebSocket and turns the answers into small
 * records. call() opens a connection, performs the "initialize" exchange that comes first, then
 * sends the real request on the same connection. threadRead() and account() build on it and pass
 * the result object to their parsers. Failures come back as an Error whose text starts differently
 * for local trouble and for a server's error answer, and threadRead() depends on that difference.
 */
#include "Tarnwick/Core/Codex/Client/CodexAppServerRPC.h"

#include <algorithm>
#include <cctype>

#include "Tarnwick/Core/Codex/Client/CodexWebSocketConnection.h"

namespace tarnwick {

namespace {

using json = nlohmann::json;
using tarnwick::base::Error;

// Error::code of every call failure; the description says which.
constexpr int rpcFailure = 1;

Error failure(std::string description) {
    return Error{rpcFailure, std::move(description)};
}

std::optional<std::string> stringMember(const json& object, const char* key) {
    auto it = object.find(key);
    if (it != object.end() && it->is_string())
        return it->get<std::string>();
    return std::nullopt;
}

// Sends one request and reads messages until the one with the same id arrives. Anything else on
// the connection is skipped, as is text that is not a JSON object.
tarnwick::base::Result<json> exchange(CodexWebSocketConnection& connection, std::int64_t id, std::string_view method,
                                const json& params, std::chrono::steady_clock::time_point deadline,
                                const CodexAppServerRPC::Options& options) {
    json request = {{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}};
    std::string text = request.dump(-1, ' ', false, json::error_handler_t::strict);
    if (!connection.sendText(text))
        return failure("送信失敗: " + std::string(method));
    // The clock is checked only between receives, so one that starts just before the deadline can
    // still run to its own limit.
    while (options.now() < deadline) {
        auto message = connection.receiveText();
        if (!message)
            return failure("切断: " + std::string(method));
        json reply = json::parse(*message, nullptr, false);
        // Notifications and requests from the server carry "method". They must be dropped before
        // the ids are compared, because a server request may use the same number as ours.
        if (reply.is_discarded() || !reply.is_object() || reply.contains("method"))
            continue;
        auto idIt = reply.find("id");
        if (idIt == reply.end() || !idIt->is_number_integer() || idIt->get<std::int64_t>() != id)
            continue;
        // Only an error that is an object counts, so "error": null falls through to the result.
        // The text becomes "<method>: <message>", the form threadRead looks for.
        if (auto error = reply.find("error"); error != reply.end() && error->is_object())
            return failure(std::string(method) + ": " + stringMember(*error, "message").value_or("error"));
        auto result = reply.find("result");
        if (result != reply.end() && result->is_object())
            return *result;
        return json::object();
    }
    return failure("時間切れ: " + std::string(method));
}

}  // namespace

tarnwick::base::Result<json> CodexAppServerRPC::call(std::string_view socket, std::string_view method, const json& params,
                                               double timeout, const Options& options) {
    auto connection = CodexWebSocketConnection::open(socket, options.receiveTimeout);
    if (!connection)
        return failure("接続できない: " + std::string(socket));
    // One deadline covers both exchanges: if initialize takes 5 of 8 seconds, 3 remain for the
    // request. It is set after the connection has opened, so the time spent connecting is not
    // counted.
    auto deadline = options.now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                         std::chrono::duration<double>(timeout));
    json hello = {{"clientInfo", {{"name", "tarnwick-switch"}, {"title", "tarnwick switch"}, {"version", "1"}}}};
    try {
        // The two requests use the fixed ids 0 and 1. That is enough because each call has its own
        // connection and waits for the first answer before sending the second.
        auto initialized = exchange(*connection, 0, "initialize", hello, deadline, options);
        if (!initialized)
            return initialized.error();
        return exchange(*connection, 1, method, params, deadline, options);
    } catch (const json::exception&) {
        // Only the strict dump throws: params holding text that is not UTF-8.
        return failure("送信失敗: " + std::string(method));
    }
}

// Matches without regard to ASCII case. It looks at the wording alone, so the caller must first
// make sure that the text came from the server.
bool CodexAppServerRPC::meansUnknownThread(std::string_view description) {
    std::string lower(description);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    // The app-server answers an id it has not loaded with "thread not loaded:
    // <id>" rather than a "not found".
    return lower.find("not found") != std::string::npos || lower.find("thread not loaded") != std::string::npos;
}

// Only a string id is required. The other fields stay empty when they are missing or have another
// type, and a status without a string type is likewise left out.
std::optional<CodexAppServerRPC::ThreadInfo> CodexAppServerRPC::threadFromResult(const json& result) {
    auto thread = result.find("thread");
    if (thread == result.end() || !thread->is_object())
        return std::nullopt;
    auto id = stringMember(*thread, "id");
    if (!id)
        return std::nullopt;
    ThreadInfo info{.id = *id};
    info.path = stringMember(*thread, "path");
    info.cwd = stringMember(*thread, "cwd");
    info.historyMode = stringMember(*thread, "historyMode");
    if (auto status = thread->find("status"); status != thread->end() && status->is_object())
        info.status = CodexAppServer::ThreadStatus::fromJson(*status);
    return info;
}

// Accepts the account nested under "account" or given directly as the result. The flat form is
// tried only when "account" is not an object; a nested one without a string type gives nothing.
std::optional<CodexAppServerRPC::Account> CodexAppServerRPC::accountFromResult(const json& result) {
    const json* object = nullptr;
    if (auto nested = result.find("account"); nested != result.end() && nested->is_object())
        object = &*nested;
    else if (result.contains("type"))
        object = &result;
    if (!object)
        return std::nullopt;
    auto type = stringMember(*object, "type");
    if (!type)
        return std::nullopt;
    return Account{.type = *type, .email = stringMember(*object, "email"), .plan = stringMember(*object, "planType")};
}

tarnwick::base::Result<std::optional<CodexAppServerRPC::ThreadInfo>> CodexAppServerRPC::threadRead(
    std::string_view socket, std::string_view threadId, const Options& options) {
    json params = {{"threadId", threadId}, {"includeTurns", false}};
    auto result = call(socket, "thread/read", params, requestTimeout, options);
    if (!result) {
        // Only the server's own error answer can say the thread is unknown.
        const std::string& detail = result.error().detail;
        // The prefix keeps local failures out. A connection failure quotes the socket path, and a
        // path containing "not found" would otherwise pass for an unknown thread. An error from
        // the initialize step starts with "initialize: " and is excluded too.
        if (detail.starts_with("thread/read: ") && meansUnknownThread(detail))
            return std::optional<ThreadInfo>{};
        return result.error();
    }
    // An answer without a usable thread also ends as an empty success, so callers see it just like
    // an unknown thread.
    return threadFromResult(*result);
}

tarnwick::base::Result<std::optional<CodexAppServerRPC::Account>> CodexAppServerRPC::account(std::string_view socket,
                                                                                      const Options& options) {
    auto result = call(socket, "account/read", json::object(), requestTimeout, options);
    if (!result)
        return result.error();
    return accountFromResult(*result);
}

}  // namespace tarnwick
