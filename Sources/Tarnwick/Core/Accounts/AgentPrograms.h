#pragma once
// Finding the claude and codex programs and running one of them once for an
// account folder (sign-out before a deletion). The runs block their caller
// and are meant for worker threads.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// An agent program: the first executable `name` in the absolute folders of
// `searchPath`, then in `extraFolders`. The agents are searched for on the
// user's PATH first (LoginShellPath::childPath: the login shell's, the
// application's own, then the usual install folders), so a user's own
// order decides which of several installs runs.
std::optional<std::string> findAgentProgram(std::string_view name, std::string_view searchPath,
                                            const std::vector<std::string>& extraFolders);

class ClaudeAccountLogin {
public:
    ClaudeAccountLogin() = delete;

    // The user's PATH, then ~/.claude/local.
    static std::optional<std::string> claudeExecutable();
    // Runs claude with CLAUDE_CONFIG_DIR = configDir; the last 200 characters
    // of its trimmed output, or nothing (not found, not started, too slow).
    static std::optional<std::string> runClaude(const std::vector<std::string>& args, const std::string& configDir,
                                                double timeoutSeconds);
};

class CodexAccountLogin {
public:
    CodexAccountLogin() = delete;
    // Runs codex with file credential storage and CODEX_HOME = configDir;
    // the last 200 characters of its trimmed output, or nothing.
    static std::optional<std::string> runCodex(const std::vector<std::string>& args, const std::string& configDir,
                                               double timeoutSeconds);
};

// The run both use: merged output, stdin from /dev/null, one variable set.
std::optional<std::string> runAgentOnce(const std::string& program, const std::vector<std::string>& args,
                                        const std::string& variable, const std::string& value, double timeoutSeconds);

}  // namespace tarnwick
