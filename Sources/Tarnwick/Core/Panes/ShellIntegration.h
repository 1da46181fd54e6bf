#pragma once
// The zsh start-up files that chain to the user's own and add prompt marks.
// zsh sources them in every pane, so the folder is private (0700, ours, not a
// link) and the files are written atomically, 0600, never through a link.
// Files that already carry the current version header are left as they are
// (a user may have edited them); older ones are rewritten.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::panes {

class ShellIntegration {
public:
    static constexpr int version = 5;
    // In the order they are written.
    static constexpr std::string_view fileNames[] = {".zshenv", ".zprofile", ".zshrc", ".zlogin"};

    // The full text of one of the four files.
    static std::string fileText(std::string_view fileName);
    // "<data folder>/zdotdir".
    static std::string folderPath();
    // Writes the folder; its path, or nullopt on any failure (logged).
    static std::optional<std::string> prepare(const std::string& folder);
    // ZDOTDIR, TARNWICK_USER_ZDOTDIR and TARNWICK_SHELL_INTEGRATION for a zsh;
    // empty for any other shell or when the folder cannot be made.
    static std::vector<std::string> environmentAdditions(const std::string& shell);
    // The same with the inputs given: `userZdotdir` is the application's
    // ZDOTDIR (absent when unset).
    static std::vector<std::string> environmentAdditions(const std::string& shell, const std::string& folder,
                                                         const std::optional<std::string>& userZdotdir,
                                                         const std::string& home);
};

}  // namespace tarnwick::panes
