#pragma once
// What the hook tool sends: the mode its command line selects, the payload it
// reads, and the one hook line it builds from them (encodeHookLine writes it
// out). Pure functions; main.cpp gathers the process facts into a Context.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "TarnwickHookProto/HookEvent.h"

namespace tarnwick::hook {

using Line = tarnwick::HookLine;

enum class Mode { launchShim, codexNotify, hook };

// "run" with a command, "--codex-notify", or everything else.
Mode selectMode(const std::vector<std::string>& args);

// TARNWICK_HOOK_DISABLE turns the tool off only when it is exactly "1".
bool disabledBy(const char* value);

// Facts about the running tool that go into a line.
struct Context {
    std::int64_t ppid = 0;  // hook modes: the parent; launch shim: our own pid
    std::optional<std::string> cwd = {};
    std::optional<std::string> tty = {};
    std::optional<std::string> paneToken = {};
    std::optional<std::string> codexThreadId = {};
    double now = 0;  // seconds since 1970
};

// The agent's payload from standard input: a JSON object, else nothing.
std::optional<nlohmann::json> payloadFromStdin(std::string_view text);
// The payload a Codex "agent-turn-complete" notification stands for; nothing
// for other notifications and for text that is not a JSON object.
std::optional<nlohmann::json> payloadFromNotification(std::string_view text);

// Hook mode and Codex notification.
Line hookLine(const std::vector<std::string>& args, bool isCodexNotify,
              const nlohmann::json& payload, const Context& context);

// Launch shim: "ShimStart" for `command` (the arguments after "run").
Line shimLine(const std::vector<std::string>& command, std::int64_t selfPid,
              const Context& context);
std::string guessAgent(std::string_view command);

}  // namespace tarnwick::hook
