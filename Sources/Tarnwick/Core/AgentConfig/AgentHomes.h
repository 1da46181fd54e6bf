#pragma once
// Where the coding agents keep their configuration, and the registry of extra
// agent accounts. Passed in rather than read from the environment inside the
// writers, so tests point every writer at a temporary home.

#include <string>
#include <vector>

namespace tarnwick {

struct AgentHomes {
    std::string home;             // the user's home folder
    std::string claudeConfigDir;  // CLAUDE_CONFIG_DIR, else home + "/.claude"
    std::string codexHome;        // CODEX_HOME, else home + "/.codex"

    std::string geminiDir() const { return home + "/.gemini"; }

    // From HOME (else the password database), CLAUDE_CONFIG_DIR and CODEX_HOME,
    // each with a leading "~" expanded.
    static AgentHomes fromEnvironment();
    // Every folder below `home`, as if no variable were set.
    static AgentHomes underHome(const std::string& home);
};

std::string expandTilde(const std::string& path, const std::string& home);

// Extra Claude and Codex accounts (their configuration folders). Main thread.
class AccountFolders {
public:
    virtual ~AccountFolders() = default;
    virtual std::vector<std::string> claudeAccountDirs() const = 0;
    virtual std::vector<std::string> codexAccountDirs() const = 0;
    // Claude folders taken off the list but kept on disk: they keep what was
    // written into them while they were listed.
    virtual std::vector<std::string> claudeFormerAccountDirs() const { return {}; }
};

// No extra accounts: what every caller has until accounts exist.
class NoAccountFolders final : public AccountFolders {
public:
    std::vector<std::string> claudeAccountDirs() const override { return {}; }
    std::vector<std::string> codexAccountDirs() const override { return {}; }
};

}  // namespace tarnwick
