#pragma once
// Writes the hook entries that make Claude Code, Codex and Gemini CLI run
// tarnwick-hook for their events (and Codex's notify line), recognises them
// again by the tool's name, and removes exactly those on request. Only our
// entries change; the user's keys, order, modes and links survive.
//
// Main thread only (the hourly timer fires there too).

#include "Tarnwick/Core/AgentConfig/AgentConfigSettings.h"
#include "Tarnwick/Core/AgentConfig/AgentHomes.h"

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

class QTimer;

namespace tarnwick {

class AgentFolderWatcher;

class HookInstaller {
public:
    enum class Agent { claude, codex, gemini };

    struct Event {
        std::string_view name;
        int timeout;  // seconds for Claude Code and Codex, milliseconds for Gemini CLI
    };

    struct Status {
        bool claudeDetected = false;
        bool claudeInstalled = false;
        bool codexDetected = false;
        bool codexInstalled = false;
        bool geminiDetected = false;
        bool geminiInstalled = false;
        bool operator==(const Status&) const = default;
    };

    static constexpr std::string_view toolName = "tarnwick-hook";
    static constexpr std::string_view consentKey = "hookConsent";
    static constexpr int autoWireIntervalSeconds = 3600;

    static std::span<const Event> claudeEvents();
    static std::span<const Event> codexEvents();
    static std::span<const Event> geminiEvents();

    static std::string_view agentName(Agent agent);
    static std::optional<Agent> agentFromName(std::string_view name);
    static std::string optOutKey(Agent agent);

    // The hook tool shipped with a program in `executableDir`: beside it, else
    // <prefix>/libexec/tarnwick/ (prefix being that folder's parent).
    static std::string locateHookTool(const std::string& executableDir);

    // `hookBinaryPath` is the hook tool to write into the entries.
    HookInstaller(AgentHomes homes, std::string hookBinaryPath, AgentConfigSettings& settings,
                  const AccountFolders& accounts);
    ~HookInstaller();

    // Launch: an agent wired earlier counts as consent; then one automatic
    // pass, again whenever an agent's folder appears and, as the fallback,
    // every hour while the process lives.
    void startAutoWire();
    // The launch step without the timer (one-shot callers).
    void autoWireAtLaunch();
    // Wires every detected agent the user has not opted out of; needs consent
    // and the hook tool on disk.
    void autoWireNewAgents();

    // Claude: the default folder and every extra account's.
    bool connect(Agent agent);
    // Removes only our entries; for Claude from every account folder we may
    // have written to, including accounts taken off the list.
    void disconnect(Agent agent);
    Status status() const;

    bool installClaude(const std::string& configDir);
    bool installCodex();
    bool installGemini();

    const std::string& hookBinaryPath() const { return hookPath_; }
    std::string claudeSettingsPath() const;
    std::string codexHooksPath() const;
    std::string codexConfigPath() const;
    std::string geminiSettingsPath() const;

    // The command each agent runs: the path in POSIX single quotes, since
    // every agent hands the command to a shell.
    std::string claudeCommand() const;
    std::string codexCommand() const;
    std::string geminiCommand() const;
    // Codex runs notify as an argv (no shell): a TOML array of strings.
    std::string codexNotifyLine() const;

private:
    bool mergeHooks(const std::string& path, std::span<const Event> events, const std::string& command,
                    std::optional<std::string_view> matcher, bool addMissing = true);
    // The extra Claude accounts' folders that still exist.
    void installClaudeAccounts();
    void installCodexNotify();
    void removeOurHooks(const std::string& path);
    void removeCodexNotify();
    void enableGeminiHooks();
    bool isStaleOurs(std::string_view hookPath) const;

    AgentHomes homes_;
    std::string hookPath_;
    AgentConfigSettings& settings_;
    const AccountFolders& accounts_;
    std::unique_ptr<QTimer> timer_;
    std::unique_ptr<AgentFolderWatcher> folderWatcher_;
};

}  // namespace tarnwick
