#include "TarnwickCLIProto/CLIProto.h"

#include <concepts>
#include <cstdlib>
#include <type_traits>

#include "TarnwickBase/JsonFields.h"
#include "TarnwickBase/DataFolder.h"

namespace tarnwick::cliproto {

using tarnwick::base::Error;
using tarnwick::base::Result;
using nlohmann::ordered_json;

// Each record lists its fields once, in declaration order; the same list
// reads and writes it (JsonFields.h).
template <typename Visit, typename Q>
    requires std::same_as<std::remove_const_t<Q>, CLIRequest>
void visitFields(Visit& f, Q& q) {
    f("v", q.v);
    f("cmd", q.cmd);
    f("token", q.token);
    f("codexThreadId", q.codexThreadId);
    f("pane", q.pane);
    f("from", q.from);
    f("dir", q.dir);
    f("cwd", q.cwd);
    f("focus", q.focus);
    f("command", q.command);
    f("match", q.match);
    f("done", q.done);
    f("timeoutMs", q.timeoutMs);
    f("lines", q.lines);
    f("lastCommand", q.lastCommand);
    f("url", q.url);
    f("js", q.js);
    f("device", q.device);
    f("ref", q.ref);
    f("text", q.text);
    f("key", q.key);
}

template <typename Visit, typename P>
    requires std::same_as<std::remove_const_t<P>, CLIPaneInfo>
void visitFields(Visit& f, P& p) {
    f("id", p.id);
    f("title", p.title);
    f("cwd", p.cwd);
    f("agent", p.agent);
    f("recovered", p.recovered);
    f("busy", p.busy);
    f("fgProcess", p.fgProcess);
    f("kind", p.kind);
}

template <typename Visit, typename S>
    requires std::same_as<std::remove_const_t<S>, CLIResponse>
void visitFields(Visit& f, S& s) {
    f("v", s.v);
    f("ok", s.ok);
    f("error", s.error);
    f("message", s.message);
    f("pane", s.pane);
    f("panes", s.panes);
    f("text", s.text);
    f("truncated", s.truncated);
    f("matched", s.matched);
    f("done", s.done);
    f("exit", s.exit);
    f("method", s.method);
    f("url", s.url);
    f("title", s.title);
    f("path", s.path);
    f("handoff", s.handoff);
}

// `panes` entries, found by the field reader and writer through ADL.
bool readValue(const nlohmann::json& value, std::vector<CLIPaneInfo>& out) {
    if (!value.is_array()) return false;
    out.clear();
    out.reserve(value.size());
    for (const auto& entry : value) {
        if (!entry.is_object()) return false;
        auto info = base::decodeFields<CLIPaneInfo>(entry);
        if (!info) return false;
        out.push_back(std::move(info.value()));
    }
    return true;
}

void to_json(nlohmann::ordered_json& j, const CLIPaneInfo& p) {
    base::FieldWriter writer;
    visitFields(writer, p);
    j = std::move(writer.object);
}

namespace {

// The peer's encoder writes "/" as "\/"; in JSON text a "/" byte can only
// stand inside a string (UTF-8 never uses 0x2F within a longer sequence), so
// escaping every one is exact.
Result<std::string> finishLine(const ordered_json& j) {
    auto text = base::dumpCompact(j);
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
    return base::appDataFolder() + "/cli.sock";
}

Result<std::string> encodeLine(const CLIRequest& request) {
    base::FieldWriter writer;
    visitFields(writer, request);
    return finishLine(writer.object);
}

Result<std::string> encodeLine(const CLIResponse& response) {
    base::FieldWriter writer;
    visitFields(writer, response);
    return finishLine(writer.object);
}

template <typename Record>
Result<Record> decodeLine(std::string_view bytes, std::size_t limit) {
    auto codec = [](CodecError e) { return Error{static_cast<int>(e), std::string(codecErrorName(e))}; };
    if (bytes.size() > limit) return codec(CodecError::oversize);
    if (bytes.empty() || bytes.back() != '\n') return codec(CodecError::missingNewline);
    std::string_view body = bytes.substr(0, bytes.size() - 1);
    if (body.find('\n') != std::string_view::npos) return codec(CodecError::extraLines);

    auto record = base::decodeFields<Record>(body);
    if (!record) return Error{jsonErrorCode, record.error().detail};
    return record;
}

template Result<CLIRequest> decodeLine<CLIRequest>(std::string_view, std::size_t);
template Result<CLIResponse> decodeLine<CLIResponse>(std::string_view, std::size_t);

CLIResponse failureResponse(CLIErrorToken token, std::optional<std::string> message) {
    return CLIResponse{.v = version, .ok = false, .error = std::string(rawValue(token)), .message = std::move(message)};
}

namespace {

// A parse error quotes the bytes it stopped at, which need not be UTF-8; an
// answer carrying them could not be encoded and the client would get none.
std::string asValidUTF8(const std::string& text) {
    const auto quoted = nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return nlohmann::json::parse(quoted).get<std::string>();
}

}  // namespace

RequestOrRefusal acceptRequestLine(std::string_view bytes) {
    auto request = decodeLine<CLIRequest>(bytes, maxRequestBytes);
    if (!request) return {std::nullopt, failureResponse(CLIErrorToken::malformed, asValidUTF8(request.error().detail))};
    if (request->v != version)
        return {std::nullopt, failureResponse(CLIErrorToken::versionMismatch,
                                              "protocol version " + std::to_string(request->v) + ", expected 1")};
    return {std::move(request.value()), {}};
}

}  // namespace tarnwick::cliproto
