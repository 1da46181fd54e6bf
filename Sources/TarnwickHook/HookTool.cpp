#include "TarnwickHook/HookTool.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>

#include "TarnwickBase/JsonBytes.h"

namespace tarnwick::hook {

namespace {

using nlohmann::json;

// Gemini CLI names its events differently; the application speaks the
// Claude names.
const std::map<std::string_view, std::string_view> geminiEventMap = {
    {"BeforeAgent", "UserPromptSubmit"}, {"AfterAgent", "Stop"},
    {"BeforeTool", "PreToolUse"},        {"AfterTool", "PostToolUse"},
    {"PreCompress", "PreCompact"},
};

// Payload members forwarded in "data", in this order; the rest is dropped.
// Codex's "turn_id" tells a side request's Stop from its turn's.
constexpr std::string_view forwardedKeys[] = {
    "tool_name",       "tool_input", "prompt",        "message",  "plan",
    "transcript_path", "error_type", "error_message", "agent_id", "agent_transcript_path",
    "turn_id",
};

const std::string* stringMember(const json& obj, const char* key) {
    auto it = obj.find(key);
    return it != obj.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
}

// The first "--agent"; when it is the last argument it has no value, and later
// ones are not looked at.
std::optional<std::string> agentFlag(const std::vector<std::string>& args) {
    auto it = std::find(args.begin(), args.end(), "--agent");
    if (it == args.end() || it + 1 == args.end()) return std::nullopt;
    return *(it + 1);
}

std::string joined(const std::vector<std::string>& parts) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out += ' ';
        out += parts[i];
    }
    return out;
}

// The application reads "data" (level 0) this many levels deep and takes
// deeper arrays and objects as null. Copying and writing a value recurse once
// per level, so a payload nested far deeper would overflow the stack here:
// forwarded values are cut at the same level instead.
constexpr int maxDataDepth = 256;

Line forwarded(const json& value, int depth) {
    if (!value.is_array() && !value.is_object()) return value;
    if (depth >= maxDataDepth) return nullptr;
    if (value.is_array()) {
        Line out = Line::array();
        for (const auto& e : value) out.push_back(forwarded(e, depth + 1));
        return out;
    }
    Line out = Line::object();
    for (const auto& [k, e] : value.items()) out[k] = forwarded(e, depth + 1);
    return out;
}

// Forwarded texts are cut to this many bytes when the whole line would be
// longer than the application reads.
constexpr std::size_t cutTextBytes = 16 * 1024;

// Strings in `value` longer than `limit` bytes, cut at a character boundary.
void cutTexts(Line& value, std::size_t limit) {
    if (value.is_string()) {
        auto& text = value.get_ref<std::string&>();
        if (text.size() <= limit) return;
        std::size_t at = limit;
        while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
        text.resize(at);
        return;
    }
    if (value.is_array() || value.is_object())
        for (auto& e : value) cutTexts(e, limit);
}

bool fits(const Line& line) { return encodeHookLine(line).size() <= maxHookLineBytes; }

// A line the application would drop for its length (a Write of a large file
// asking for approval) still delivers its event: long texts are cut first,
// then the tool's input, then every forwarded field goes.
Line fitted(Line line) {
    if (fits(line)) return line;
    cutTexts(line["data"], cutTextBytes);
    if (fits(line)) return line;
    line["data"].erase("tool_input");
    if (fits(line)) return line;
    line["data"] = Line::object();
    return line;
}

template <typename T>
json orNull(const std::optional<T>& v) {
    return v ? json(*v) : json(nullptr);
}

}  // namespace

Mode selectMode(const std::vector<std::string>& args) {
    if (args.size() >= 3 && args[1] == "run") return Mode::launchShim;
    if (args.size() >= 2 && args[1] == "--codex-notify") return Mode::codexNotify;
    return Mode::hook;
}

bool disabledBy(const char* value) { return value && std::string_view(value) == "1"; }

std::optional<json> payloadFromStdin(std::string_view text) {
    json j = base::parseAgentJson(text);
    if (j.is_discarded() || !j.is_object()) return std::nullopt;
    return j;
}

std::optional<json> payloadFromNotification(std::string_view text) {
    json n = json::parse(text, nullptr, false);
    if (n.is_discarded() || !n.is_object()) return std::nullopt;
    auto type = stringMember(n, "type");
    if (!type || *type != "agent-turn-complete") return std::nullopt;

    json payload = json::object();
    payload["hook_event_name"] = "Stop";
    if (auto s = stringMember(n, "thread-id"))
        payload["session_id"] = *s;
    else if (auto t = stringMember(n, "turn-id"))
        payload["session_id"] = *t;
    else
        payload["session_id"] = "codex";
    // Codex's side requests (a thread's title) notify too: the turn tells
    // their end from the user's turn's.
    if (auto t = stringMember(n, "turn-id")) payload["turn_id"] = *t;

    if (auto it = n.find("input-messages");
        it != n.end() && it->is_array() && !it->empty() &&
        std::all_of(it->begin(), it->end(), [](const json& m) { return m.is_string(); })) {
        std::vector<std::string> messages;
        for (const auto& m : *it) messages.push_back(m.get<std::string>());
        payload["prompt"] = joined(messages);
    }
    if (auto m = stringMember(n, "last-assistant-message")) payload["message"] = *m;
    if (auto c = stringMember(n, "cwd")) payload["cwd"] = *c;
    return payload;
}

Line hookLine(const std::vector<std::string>& args, bool isCodexNotify, const json& payload,
              const Context& context) {
    auto flag = agentFlag(args);

    std::string rawEvent;
    if (!isCodexNotify && !flag && args.size() >= 2)
        rawEvent = args[1];
    else if (auto e = stringMember(payload, "hook_event_name"))
        rawEvent = *e;
    else
        rawEvent = "Notification";

    std::string event = rawEvent;
    if (flag && *flag == "gemini") {
        if (auto it = geminiEventMap.find(rawEvent); it != geminiEventMap.end())
            event = std::string(it->second);
    }

    std::string agent;
    if (isCodexNotify)
        agent = "codex";
    else if (flag)
        agent = *flag;
    else if (args.size() >= 3)
        agent = args[2];
    else
        agent = "claude";

    Line data = Line::object();
    for (auto key : forwardedKeys) {
        if (auto it = payload.find(key); it != payload.end()) data[std::string(key)] = forwarded(*it, 1);
    }
    if (event == "SubagentStop") {
        json keys = json::array();
        for (const auto& [k, v] : payload.items()) keys.push_back(k);  // map order: sorted
        data["payload_keys"] = std::move(keys);
    }

    auto sessionId = stringMember(payload, "session_id");
    auto cwd = stringMember(payload, "cwd");

    // Event name first, so a receiver that has to cut a long line can still
    // name the event.
    Line line;
    line["v"] = 1;
    line["event"] = event;
    line["agent"] = agent;
    line["sessionId"] = sessionId ? *sessionId : "unknown";
    line["ppid"] = context.ppid;
    line["tty"] = orNull(context.tty);
    line["cwd"] = nullptr;
    if (cwd)
        line["cwd"] = *cwd;
    else if (context.cwd)
        base::putText(line, "cwd", *context.cwd);  // the folder's bytes, exactly
    line["paneToken"] = orNull(context.paneToken);
    line["codexThreadId"] = orNull(context.codexThreadId);
    line["ts"] = context.now;
    line["data"] = std::move(data);
    return fitted(std::move(line));
}

std::string guessAgent(std::string_view command) {
    auto slash = command.rfind('/');
    std::string name(slash == std::string_view::npos ? command : command.substr(slash + 1));
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const char* agent : {"claude", "codex", "gemini"}) {
        if (name.find(agent) != std::string::npos) return agent;
    }
    return "shell";
}

Line shimLine(const std::vector<std::string>& command, std::int64_t selfPid,
              const Context& context) {
    auto wholeSeconds = static_cast<long long>(std::trunc(context.now));

    Line line;
    line["v"] = 1;
    line["event"] = "ShimStart";
    line["agent"] = guessAgent(command.empty() ? std::string_view() : command.front());
    line["sessionId"] = "shim-" + std::to_string(selfPid) + "-" + std::to_string(wholeSeconds);
    line["ppid"] = selfPid;
    line["tty"] = orNull(context.tty);
    line["cwd"] = nullptr;
    if (context.cwd) base::putText(line, "cwd", *context.cwd);
    line["paneToken"] = orNull(context.paneToken);
    line["ts"] = context.now;
    line["data"] = Line{{"command", joined(command)}};
    return fitted(std::move(line));
}

}  // namespace tarnwick::hook
