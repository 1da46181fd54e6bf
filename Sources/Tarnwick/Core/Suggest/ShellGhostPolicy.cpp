/*
 * Gathers the setting, the login shell, the text of .zshrc and the plugin's usual places, lets
 * decide weigh them, and keeps the answer for the life of the process. A later change to any of
 * these therefore shows only after a restart. decide takes its inputs as arguments but still looks
 * on disk for the places.
 */
#include "Tarnwick/Core/Suggest/ShellGhostPolicy.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/Core/Settings/AppSettings.h"
#include "TarnwickBase/DataFolder.h"
#include "TarnwickBase/RegularFile.h"

namespace tarnwick {

std::vector<std::string> ShellGhostPolicy::pluginPlaces(const std::string& home) {
    return {
        "/opt/homebrew/share/zsh-autosuggestions/zsh-autosuggestions.zsh",
        "/usr/local/share/zsh-autosuggestions/zsh-autosuggestions.zsh",
        // Debian's package of the plugin.
        "/usr/share/zsh-autosuggestions/zsh-autosuggestions.zsh",
        home + "/.oh-my-zsh/custom/plugins/zsh-autosuggestions",
        home + "/.zsh/zsh-autosuggestions",
    };
}

std::optional<bool> ShellGhostPolicy::setting() {
    auto value = AppSettings::readString("ghostYieldToShell");
    if (value == "true") return true;
    if (value == "false") return false;
    return std::nullopt;
}

std::optional<std::string> ShellGhostPolicy::loginShell() {
    // An empty $SHELL counts as unset and falls through to the password database.
    if (const char* shell = std::getenv("SHELL"); shell && *shell) return shell;
    // The record belongs to the C library and a later lookup may overwrite it, so the path is
    // copied into the result at once.
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_shell) return pw->pw_shell;
    return std::nullopt;
}

std::optional<std::string> ShellGhostPolicy::readZshrc() {
    const char* zdotdir = std::getenv("ZDOTDIR");
    // zsh reads its startup files from ZDOTDIR when that is set, so the home folder is only the
    // fallback.
    const std::string folder = zdotdir ? zdotdir : base::homeFolder();
    // A startup file is kilobytes; a pipe there must not hold the pane's start.
    static constexpr std::uint64_t maxZshrcBytes = 4 * 1024 * 1024;
    auto text = base::readWholeFile(folder + "/.zshrc", maxZshrcBytes);
    if (!text) return std::nullopt;
    return std::move(*text);
}

bool ShellGhostPolicy::decide(const Inputs& inputs) {
    // Tests whether a setting is present, not its value, so an explicit false also ends here and
    // neither fish nor the plugin can override it.
    if (inputs.setting) return *inputs.setting;
    if (inputs.loginShell) {
        const auto slash = inputs.loginShell->rfind('/');
        // Compares only the last part of the path: "/usr/bin/fish" gives "fish", and a name
        // without a slash is taken whole.
        if (inputs.loginShell->substr(slash == std::string::npos ? 0 : slash + 1) == "fish") return true;
    }
    for (const auto& place : inputs.pluginPlaces) {
        struct stat st {};
        // stat accepts files and folders alike and follows links; if it fails, the next place is
        // tried.
        if (::stat(place.c_str(), &st) == 0) return true;
    }
    // A mention anywhere in the file is enough, however the plugin is loaded; without a file the
    // answer is false.
    return inputs.zshrc && inputs.zshrc->find("zsh-autosuggestions") != std::string::npos;
}

bool ShellGhostPolicy::yieldInlineGhost() {
    // The initialiser runs once even when several threads arrive together; the others wait for its
    // result.
    static const bool yield = [] {
        // Both are read even when the setting decides.
        Inputs inputs{.setting = setting(),
                      .loginShell = loginShell(),
                      .zshrc = readZshrc(),
                      .pluginPlaces = pluginPlaces(base::homeFolder())};
        const bool result = decide(inputs);
        if (result) TWDebugLog::log("ghost: シェル側の自動候補を検知 → 履歴ゴーストは譲位");
        return result;
    }();
    return yield;
}

}  // namespace tarnwick
