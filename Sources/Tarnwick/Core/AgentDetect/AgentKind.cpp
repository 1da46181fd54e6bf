/*
 * Turns process names, arguments, model ids and folder paths into the short forms the rest of the
 * program compares. agentKindFromProcess gathers lower-cased candidates and hands them one by one
 * to kindOfCandidate, which relies on the exact match in agentKindFromName. shortModelName and
 * projectKey are separate text rules. Nothing here keeps state, so calls need no order.
 */
#include "Tarnwick/Core/AgentDetect/AgentKind.h"

#include <cctype>
#include <vector>

namespace tarnwick {

namespace {

std::string lowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Trailing slashes go first, so "/opt/codex/" gives "codex" rather than an empty name. The path
// "/" alone keeps its slash in the loop and then yields an empty name, which matches no agent.
std::string_view baseName(std::string_view path) {
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::optional<AgentKind> kindOfCandidate(std::string name) {
    if (auto kind = agentKindFromName(name))
        return kind;
    constexpr std::string_view exe = ".exe";
    // The strict size test leaves a bare ".exe" alone instead of cutting it to nothing.
    if (name.size() > exe.size() && name.ends_with(exe))
        return agentKindFromName(std::string_view(name).substr(0, name.size() - exe.size()));
    return std::nullopt;
}

bool isAsciiAlnum(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

}  // namespace

std::optional<AgentKind> agentKindFromBaseName(std::string_view baseName) {
    return kindOfCandidate(lowerAscii(baseName));
}

std::string_view agentKindName(AgentKind kind) {
    switch (kind) {
    case AgentKind::claude: return "claude";
    case AgentKind::codex: return "codex";
    case AgentKind::gemini: return "gemini";
    }
    return "claude";
}

std::optional<AgentKind> agentKindFromName(std::string_view name) {
    if (name == "claude") return AgentKind::claude;
    if (name == "codex") return AgentKind::codex;
    if (name == "gemini") return AgentKind::gemini;
    return std::nullopt;
}

std::optional<AgentKind> agentKindFromProcess(const std::optional<std::string>& processName,
                                              std::span<const std::string> argv) {
    std::vector<std::string> candidates;
    if (processName)
        candidates.push_back(lowerAscii(*processName));
    for (std::size_t i = 0; i < argv.size() && i < 3; ++i)
        candidates.push_back(lowerAscii(baseName(argv[i])));
    // Order decides: the process name wins over the arguments, and an earlier argument over a
    // later one.
    for (auto& candidate : candidates)
        if (auto kind = kindOfCandidate(candidate))
            return kind;
    return std::nullopt;
}

std::string shortModelName(std::string_view modelId, AgentKind kind) {
    std::string id(modelId);
    if (kind != AgentKind::claude)
        return id;
    // For example "claude-sonnet-4-20250514" becomes "sonnet-4-20250514" here, and the loop then
    // finds the stamp at index 8 and leaves "sonnet-4".
    if (id.starts_with("claude-"))
        id.erase(0, 7);
    // "-20" and six digits: an eight-digit date stamp.
    for (std::size_t i = 0; i + 9 <= id.size(); ++i) {
        if (id[i] != '-' || id[i + 1] != '2' || id[i + 2] != '0')
            continue;
        bool digits = true;
        for (std::size_t k = i + 3; k < i + 9; ++k)
            digits = digits && std::isdigit(static_cast<unsigned char>(id[k]));
        if (digits) {
            id.erase(i, 9);
            break;
        }
    }
    return id;
}

std::string projectKey(std::string_view directory) {
    std::string out;
    out.reserve(directory.size());
    std::size_t i = 0;
    // Walks the bytes but emits one "-" per UTF-16 unit: "/home/ä.b" gives "-home---b", the two
    // bytes of "ä" making a single dash.
    while (i < directory.size()) {
        auto c = static_cast<unsigned char>(directory[i]);
        if (c < 0x80) {
            out.push_back(isAsciiAlnum(c) ? static_cast<char>(c) : '-');
            ++i;
            continue;
        }
        // Length of a well-formed sequence; a stray byte counts as one unit.
        std::size_t len = c >= 0xF0 && c < 0xF5 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 1;
        // A sequence cut off by the end of the text fails here, before the loop below could read
        // past it; its bytes then become one dash each.
        bool ok = len > 1 && i + len <= directory.size();
        for (std::size_t k = 1; ok && k < len; ++k)
            ok = (static_cast<unsigned char>(directory[i + k]) & 0xC0) == 0x80;
        if (!ok) {
            out.push_back('-');
            ++i;
            continue;
        }
        out.append(len == 4 ? "--" : "-");
        i += len;
    }
    return out;
}

}  // namespace tarnwick
