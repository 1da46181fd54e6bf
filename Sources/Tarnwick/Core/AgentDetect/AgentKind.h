#pragma once
// Which coding agent a pane runs, and the two small naming rules every agent
// reader shares. Header-only and Qt-free, so the Qt-free readers and the
// fuzzers can use it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick {

// Declaration order is the agents' order everywhere (claude, codex, gemini).
enum class AgentKind { claude, codex, gemini };

// The raw value: the name used in logs, hook lines and table keys.
constexpr std::string_view agentKindName(AgentKind kind) {
    switch (kind) {
    case AgentKind::claude: return "claude";
    case AgentKind::codex: return "codex";
    case AgentKind::gemini: return "gemini";
    }
    return "claude";
}

// Exact, case-sensitive match of the raw values.
constexpr std::optional<AgentKind> agentKindFromName(std::string_view name) {
    if (name == "claude") return AgentKind::claude;
    if (name == "codex") return AgentKind::codex;
    if (name == "gemini") return AgentKind::gemini;
    return std::nullopt;
}

// Short display name of a model id: for Claude the "claude-" prefix and the
// first eight-digit date stamp beginning "-20" go ("claude-opus-4-6[1m]" gives
// "opus-4-6[1m]"); other agents' ids come back unchanged.
inline std::string shortModelName(std::string_view model, AgentKind kind) {
    std::string s(model);
    if (kind != AgentKind::claude)
        return s;
    if (s.rfind("claude-", 0) == 0)
        s.erase(0, 7);
    for (std::size_t i = 0; i + 9 <= s.size(); ++i) {
        if (s[i] != '-' || s[i + 1] != '2' || s[i + 2] != '0')
            continue;
        bool digits = true;
        for (std::size_t k = i + 3; k < i + 9; ++k)
            digits = digits && s[k] >= '0' && s[k] <= '9';
        if (digits) {
            s.erase(i, 9);
            break;
        }
    }
    return s;
}

// Claude's project folder name for a working directory: every UTF-16 code unit
// that is not an ASCII letter or digit becomes "-" (a character outside the
// Basic Multilingual Plane, two code units, becomes "--"). Invalid UTF-8
// bytes count as one code unit each.
inline std::string projectKey(std::string_view dir) {
    std::string out;
    out.reserve(dir.size());
    std::size_t i = 0;
    while (i < dir.size()) {
        const auto b = static_cast<unsigned char>(dir[i]);
        if (b < 0x80) {
            const bool keep = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9');
            out.push_back(keep ? static_cast<char>(b) : '-');
            ++i;
            continue;
        }
        std::size_t len = b >= 0xF0 && b < 0xF8 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
        bool valid = i + len <= dir.size() && len > 1;
        for (std::size_t k = 1; valid && k < len; ++k)
            valid = (static_cast<unsigned char>(dir[i + k]) & 0xC0) == 0x80;
        if (!valid)
            len = 1;
        out.append(valid && len == 4 ? "--" : "-");
        i += len;
    }
    return out;
}

}  // namespace tarnwick
