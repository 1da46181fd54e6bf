#include "TarnwickCLIProto/CLIProto.h"

#include <cstdlib>

#include "TarnwickKeeperProto/JsonFields.h"
#include "TarnwickKeeperProto/SessionPaths.h"

namespace tarnwick::cliproto {

using ansiloom::Error;
using ansiloom::Result;
using keeperproto::FieldReader;
using keeperproto::putOptional;
using nlohmann::ordered_json;

namespace {

void readFields(FieldReader& r, CLIRequest& q) {
    r.required("v", q.v);
    r.required("cmd", q.cmd);
    r.optional("token", q.token);
    r.optional("codexThreadId", q.codexThreadId);
    r.optional("pane", q.pane);
    r.optional("from", q.from);
    r.optional("dir", q.dir);
    r.optional("cwd", q.cwd);
    r.optional("focus", q.focus);
    r.optional("command", q.command);
    r.optional("match", q.match);
    r.optional("done", q.done);
    r.optional("timeoutMs", q.timeoutMs);
    r.optional("lines", q.lines);
    r.optional("lastCommand", q.lastCommand);
    r.optional("url", q.url);
    r.optional("js", q.js);
    r.optional("device", q.device);
    r.optional("ref", q.ref);
    r.optional("text", q.text);
    r.optional("key", q.key);
}

void readFields(FieldReader& r, CLIPaneInfo& p) {
    r.required("id", p.id);
    r.required("title", p.title);
    r.required("cwd", p.cwd);
    r.required("agent", p.agent);
    r.required("recovered", p.recovered);
    r.required("busy", p.busy);
    r.optional("fgProcess", p.fgProcess);
}

void readPanes(FieldReader& r, std::optional<std::vector<CLIPaneInfo>>& out) {
    out.reset();
    const nlohmann::json* panes = r.find("panes");
    if (!panes) return;
    if (!panes->is_array()) return r.fail("panes", "is not an array");
    std::vector<CLIPaneInfo> list;
    list.reserve(panes->size());
    for (const auto& entry : *panes) {
        if (!entry.is_object()) return r.fail("panes", "holds an entry that is not an object");
        FieldReader inner(entry);
        CLIPaneInfo info;
        readFields(inner, info);
        if (!inner.ok()) return r.fail("panes", ("holds an entry whose " + inner.error()->detail).c_str());
        list.push_back(std::move(info));
    }
    out = std::move(list);
}

void readFields(FieldReader& r, CLIResponse& s) {
    r.required("v", s.v);
    r.required("ok", s.ok);
    r.optional("error", s.error);
    r.optional("message", s.message);
    r.optional("pane", s.pane);
    readPanes(r, s.panes);
    r.optional("text", s.text);
    r.optional("truncated", s.truncated);
    r.optional("matched", s.matched);
    r.optional("done", s.done);
    r.optional("exit", s.exit);
    r.optional("method", s.method);
    r.optional("url", s.url);
    r.optional("title", s.title);
    r.optional("path", s.path);
    r.optional("handoff", s.handoff);
}

ordered_json toJson(const CLIPaneInfo& p) {
    ordered_json j = ordered_json::object();
    j["id"] = p.id;
    j["title"] = p.title;
    j["cwd"] = p.cwd;
    j["agent"] = p.agent;
    j["recovered"] = p.recovered;
    j["busy"] = p.busy;
    putOptional(j, "fgProcess", p.fgProcess);
    return j;
}

// The peer's encoder writes "/" as "\/"; in JSON text a "/" byte can only
// stand inside a string (UTF-8 never uses 0x2F within a longer sequence), so
// escaping every one is exact.
Result<std::string> finishLine(const ordered_json& j) {
    auto text = keeperproto::dumpCompact(j);
    if (!text) return text.error();
    std::string line;
    line.reserve(text->size() + 8);
    for (char c : *text) {
        if (c == '/') line += '\\';
        line += c;
    }
    line += '\n';
    return line;
}

}  // namespace

std::string_view codecErrorName(CodecError error) {
    switch (error) {
    case CodecError::oversize: return "oversize";
    case CodecError::missingNewline: return "missingNewline";
    case CodecError::extraLines: return "extraLines";
    }
    return "";
}

std::optional<CodecError> codecErrorOf(const Error& error) {
    for (CodecError e : {CodecError::oversize, CodecError::missingNewline, CodecError::extraLines})
        if (error.code == static_cast<int>(e)) return e;
    return std::nullopt;
}

std::string socketPath() {
    const char* configured = std::getenv("TARNWICK_CLI_SOCKET");
    if (configured && *configured) return configured;
    return keeperproto::applicationSupportDir() + "/tarnwick/cli.sock";
}

Result<std::string> encodeLine(const CLIRequest& q) {
    ordered_json j = ordered_json::object();
    j["v"] = q.v;
    j["cmd"] = q.cmd;
    putOptional(j, "token", q.token);
    putOptional(j, "codexThreadId", q.codexThreadId);
    putOptional(j, "pane", q.pane);
    putOptional(j, "from", q.from);
    putOptional(j, "dir", q.dir);
    putOptional(j, "cwd", q.cwd);
    putOptional(j, "focus", q.focus);
    putOptional(j, "command", q.command);
    putOptional(j, "match", q.match);
    putOptional(j, "done", q.done);
    putOptional(j, "timeoutMs", q.timeoutMs);
    putOptional(j, "lines", q.lines);
    putOptional(j, "lastCommand", q.lastCommand);
    putOptional(j, "url", q.url);
    putOptional(j, "js", q.js);
    putOptional(j, "device", q.device);
    putOptional(j, "ref", q.ref);
    putOptional(j, "text", q.text);
    putOptional(j, "key", q.key);
    return finishLine(j);
}

Result<std::string> encodeLine(const CLIResponse& s) {
    ordered_json j = ordered_json::object();
    j["v"] = s.v;
    j["ok"] = s.ok;
    putOptional(j, "error", s.error);
    putOptional(j, "message", s.message);
    putOptional(j, "pane", s.pane);
    if (s.panes) {
        ordered_json panes = ordered_json::array();
        for (const auto& p : *s.panes) panes.push_back(toJson(p));
        j["panes"] = std::move(panes);
    }
    putOptional(j, "text", s.text);
    putOptional(j, "truncated", s.truncated);
    putOptional(j, "matched", s.matched);
    putOptional(j, "done", s.done);
    putOptional(j, "exit", s.exit);
    putOptional(j, "method", s.method);
    putOptional(j, "url", s.url);
    putOptional(j, "title", s.title);
    putOptional(j, "path", s.path);
    putOptional(j, "handoff", s.handoff);
    return finishLine(j);
}

template <typename Record>
Result<Record> decodeLine(std::string_view bytes, std::size_t limit) {
    auto codec = [](CodecError e) { return Error{static_cast<int>(e), std::string(codecErrorName(e))}; };
    if (bytes.size() > limit) return codec(CodecError::oversize);
    if (bytes.empty() || bytes.back() != '\n') return codec(CodecError::missingNewline);
    std::string_view body = bytes.substr(0, bytes.size() - 1);
    if (body.find('\n') != std::string_view::npos) return codec(CodecError::extraLines);

    auto object = keeperproto::parseJsonObject(body);
    if (!object) return Error{jsonErrorCode, object.error().detail};
    FieldReader reader(*object);
    Record record;
    readFields(reader, record);
    if (!reader.ok()) return Error{jsonErrorCode, reader.error()->detail};
    return record;
}

template Result<CLIRequest> decodeLine<CLIRequest>(std::string_view, std::size_t);
template Result<CLIResponse> decodeLine<CLIResponse>(std::string_view, std::size_t);

CLIResponse failureResponse(CLIErrorToken token, std::optional<std::string> message) {
    return CLIResponse{.v = version, .ok = false, .error = std::string(rawValue(token)), .message = std::move(message)};
}

RequestOrRefusal acceptRequestLine(std::string_view bytes) {
    auto request = decodeLine<CLIRequest>(bytes, maxRequestBytes);
    if (!request) return {std::nullopt, failureResponse(CLIErrorToken::malformed, request.error().detail)};
    if (request->v != version)
        return {std::nullopt, failureResponse(CLIErrorToken::versionMismatch,
                                              "protocol version " + std::to_string(request->v) + ", expected 1")};
    return {std::move(request.value()), {}};
}

}  // namespace tarnwick::cliproto
