#pragma once
// The start-up files that give a pane's shell prompt marks, the working
// folder report and the Codex shim at the front of PATH, and the command line
// and environment that make the shell read them: zsh through ZDOTDIR (files
// that chain to the user's own), bash through --rcfile (the user's files run
// first, as bash would read them), fish through --init-command (after the
// user's config). The shells source them in every pane, so the folders are
// private (0700, ours, not a link) and the files are written atomically,
// 0600, never through a link. Files that already carry the current version
// header are left as they are (a user may have edited them); older ones are
// rewritten.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::panes {

class ShellIntegration {
public:
    static constexpr int version = 5;
    // In the order they are written.
    static constexpr std::string_view fileNames[] = {".zshenv", ".zprofile", ".zshrc", ".zlogin"};
    static constexpr std::string_view bashFileNames[] = {"bashrc"};
    static constexpr std::string_view fishFileNames[] = {"tarnwick.fish"};

    enum class Shell { other, zsh, bash, fish };
    // By the program's file name alone.
    static Shell shellOf(const std::string& program);
    static std::span<const std::string_view> fileNamesOf(Shell shell);

    // The full text of one of the files above.
    static std::string fileText(std::string_view fileName);
    // "<data folder>/zdotdir", "/bash" or "/fish"; empty for other shells.
    static std::string folderPath(Shell shell = Shell::zsh);
    // Writes the shell's folder; its path, or nullopt on any failure (logged).
    static std::optional<std::string> prepare(const std::string& folder, Shell shell = Shell::zsh);

    // How the shell is started: argv[0] ("-" and the name for a login
    // shell), the arguments after it, and the entries added to its
    // environment.
    struct Launch {
        std::string argv0;
        std::vector<std::string> args;
        std::vector<std::string> environment;
        bool operator==(const Launch&) const = default;
    };
    struct LaunchInputs {
        std::optional<std::string> folder;       // the shell's folder; absent when it could not be made
        std::optional<std::string> userZdotdir;  // the application's ZDOTDIR, absent when unset
        std::string home;
        bool login = true;
    };
    // A login shell, with the integration for zsh, bash and fish when their
    // folder can be made; any other shell, or a failure, starts plainly.
    static Launch launch(const std::string& shell);
    static Launch launch(const std::string& shell, const LaunchInputs& in);
};

}  // namespace tarnwick::panes
