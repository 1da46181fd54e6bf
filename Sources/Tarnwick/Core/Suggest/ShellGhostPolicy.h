#pragma once
// Whether the application's own inline suggestion (ghost text) yields to the
// shell's: fish, or zsh with the autosuggestions plugin, already draw one.
// Decided once per process; the setting "ghostYieldToShell" ("true" or
// "false") decides alone when present. Any thread (the first read does a few
// file checks).

#include <optional>
#include <string>
#include <vector>

namespace tarnwick {

class ShellGhostPolicy {
public:
    ShellGhostPolicy() = delete;

    struct Inputs {
        std::optional<bool> setting;
        std::optional<std::string> loginShell;
        std::optional<std::string> zshrc;
        std::vector<std::string> pluginPlaces;  // tested in order, files or folders
    };

    // Computed on first read, never again.
    static bool yieldInlineGhost();

    // The rules themselves.
    static bool decide(const Inputs& inputs);
    // The plugin's usual places for this home, in the order they are tested.
    static std::vector<std::string> pluginPlaces(const std::string& home);
    // The setting, read as "true"/"false"; anything else counts as absent.
    static std::optional<bool> setting();
    // $SHELL, else the password database's shell.
    static std::optional<std::string> loginShell();

private:
    static std::optional<std::string> readZshrc();
};

}  // namespace tarnwick
