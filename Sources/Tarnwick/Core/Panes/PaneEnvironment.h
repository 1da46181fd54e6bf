#pragma once
// The environment of a pane's shell. Nothing of the application's own
// environment goes down but the engine's default list (terminal type, locale,
// login names, home) and the few session variables a desktop shell needs.

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick::panes {

using Getenv = std::function<std::optional<std::string>(const char*)>;

// Passed on when set: the display server, the session bus, the ssh agent.
inline constexpr const char* sessionVariables[] = {"WAYLAND_DISPLAY", "XAUTHORITY", "XDG_RUNTIME_DIR",
                                                   "DBUS_SESSION_BUS_ADDRESS", "SSH_AUTH_SOCK"};

struct PaneEnvironmentInputs {
    std::vector<std::string> engineDefaults;    // the engine's list for xterm-256color, true colour
    std::vector<std::string> shellAdditions;    // the zsh integration entries
    std::vector<std::string> socketEntries;     // applicationSocketEntries()
    bool agentPaneCLI = true;                   // the setting: token entries at all
    std::optional<std::string>* paneToken = nullptr;  // made here when absent (kept by the pane)
    std::optional<std::string> originPaneToken;
    std::optional<std::string> cliPath;
    bool builtinBrowser = true;
    std::vector<std::string> codexAdditions;  // the Codex shim and relay entries
};

// The sockets this application listens on, named for the pane's tools:
// TARNWICK_SOCKET (the hook tool) and TARNWICK_CLI_SOCKET (the agents' CLI
// client). The pane gets none of the application's XDG_* variables, so
// without these a tool in the pane would look in the default data folder
// while the application listens under its own XDG_DATA_HOME.
std::vector<std::string> applicationSocketEntries();

// The list in its order: engine defaults, session variables, the program
// name, the shell's entries, the sockets, the pane's tokens, the Codex
// entries.
std::vector<std::string> paneEnvironment(const PaneEnvironmentInputs& in, const Getenv& getenv);

// For a command run in place of the shell: no shell, token or browser entries.
std::vector<std::string> commandEnvironment(const std::vector<std::string>& engineDefaults, const Getenv& getenv);

Getenv processGetenv();

}  // namespace tarnwick::panes
