#include "TarnwickCLIProto/CLIErrorToken.h"

#include <nlohmann/json.hpp>

namespace tarnwick::cliproto {

namespace {

struct TokenRow {
    std::string_view raw;
    std::int32_t exitCode;
};

// Indexed by the token's declaration order.
constexpr std::array<TokenRow, allErrorTokens.size()> rows = {{
    {"off", 1},           {"not-in-pane", 1},        {"not-owned", 1},       {"not-found", 1},
    {"ambiguous", 1},     {"busy", 1},               {"starting", 1},        {"run-in-flight", 1},
    {"user-typing", 1},   {"not-at-prompt", 1},      {"secret-input", 1},    {"pty-state-unknown", 1},
    {"unsafe-command", 1}, {"replaying", 1},         {"watcher-limit", 1},   {"no-marks", 1},
    {"no-run", 1},        {"exited", 1},             {"modal", 1},           {"caller-race", 1},
    {"not-browser", 1},   {"nav-failed", 1},         {"eval-failed", 1},     {"not-renderable", 1},
    {"unavailable", 3},   {"refused", 3},            {"io", 3},              {"timeout", 4},
    {"version-mismatch", 5}, {"malformed", 5},
}};

const TokenRow& rowOf(CLIErrorToken token) { return rows[static_cast<std::size_t>(token)]; }

}  // namespace

std::string_view rawValue(CLIErrorToken token) { return rowOf(token).raw; }

std::int32_t exitCode(CLIErrorToken token) { return rowOf(token).exitCode; }

std::optional<CLIErrorToken> errorTokenFromRaw(std::string_view raw) {
    for (CLIErrorToken token : allErrorTokens)
        if (rowOf(token).raw == raw) return token;
    return std::nullopt;
}

std::string encodeErrorToken(CLIErrorToken token) {
    return nlohmann::json(std::string(rawValue(token))).dump();
}

std::optional<CLIErrorToken> decodeErrorToken(std::string_view json) {
    auto value = nlohmann::json::parse(json, nullptr, false);
    if (!value.is_string()) return std::nullopt;
    return errorTokenFromRaw(value.get_ref<const std::string&>());
}

}  // namespace tarnwick::cliproto
