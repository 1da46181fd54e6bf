#pragma once
// Which coding agent a process is, and the two small name rules every reader
// of agent files shares. No Qt: the Codex plumbing and the daemons reuse it.

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tarnwick {

enum class AgentKind { claude, codex, gemini };

// "claude", "codex", "gemini": the name used in logs, hook lines and keys.
std::string_view agentKindName(AgentKind kind);

// Exact, case-sensitive match of the names above.
std::optional<AgentKind> agentKindFromName(std::string_view name);

// A lower-cased base name that names an agent; "claude.exe" counts.
std::optional<AgentKind> agentKindFromBaseName(std::string_view baseName);

// The process name (when given), then the base names of the first three
// arguments, lower-cased, decide: an agent started through an interpreter is
// known by its script. A trailing ".exe" is accepted (Claude's native build
// runs as claude.exe behind its "claude" link).
std::optional<AgentKind> agentKindFromProcess(const std::optional<std::string>& processName,
                                              std::span<const std::string> argv);

// Claude ids lose "claude-" and their first "-20YYMMDD" stamp; a context
// suffix such as "[1m]" stays. Other agents' ids are returned unchanged.
std::string shortModelName(std::string_view modelId, AgentKind kind);

// The folder name Claude gives a working directory: every UTF-16 code unit
// that is not an ASCII letter or digit becomes "-" (a character outside the
// BMP becomes "--"). Invalid UTF-8 bytes count as one code unit each.
std::string projectKey(std::string_view directory);

}  // namespace tarnwick
