/*
 * Prepares small startup scripts for zsh, bash and fish and works out the program name, arguments
 * and environment that make a shell load them. The one-argument launch picks the folder by shell,
 * lets prepare write or keep the files there, and hands the gathered inputs to the second launch,
 * which touches neither disk nor environment. If the folder cannot be prepared, the shell still
 * starts, only without the integration.
 */
#include "Tarnwick/Core/Panes/ShellIntegration.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "Tarnwick/Core/Basics/AppFolders.h"
#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/Core/Panes/ShellIntegrationScripts.h"
#include "TarnwickBase/DataFolder.h"
#include "TarnwickBase/UniqueFd.h"

namespace tarnwick::panes {

namespace {

using tarnwick::base::UniqueFd;

std::string guardFor(std::string_view fileName) {
    // ".zshenv" -> "_tarnwick_in_zshenv"
    return "_tarnwick_in_" + std::string(fileName.substr(1));
}

std::string headerLine() { return "# tarnwick-shell-integration v" + std::to_string(ShellIntegration::version); }

// Loops because write may take only part of the text, and repeats a call that a signal
// interrupted. On false, errno still holds the cause.
bool writeAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// True when the file is ours, regular and begins with the current header
// line; its mode is tightened to 0600 then. A link, a foreign or special
// file, or an older header answers false and gets rewritten.
bool keepExisting(int dirFd, std::string_view name) {
    // O_NOFOLLOW makes the open fail on a symbolic link, and O_NONBLOCK keeps it from waiting for
    // a writer when the name is a FIFO.
    UniqueFd fd(::openat(dirFd, std::string(name).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd) return false;
    struct stat st{};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) return false;
    const std::string header = headerLine();
    // Only the header line is read: enough to tell the version.
    std::string head(header.size() + 1, '\0');
    // Asks for one byte beyond the header, so that the character after the version number can be
    // checked below.
    const ssize_t n = ::pread(fd.get(), head.data(), head.size(), 0);
    // A file that ends right after the header, without a newline, still has enough bytes to match.
    if (n < static_cast<ssize_t>(header.size())) return false;
    head.resize(static_cast<std::size_t>(n));
    if (head.compare(0, header.size(), header) != 0) return false;
    if (head.size() > header.size() && head[header.size()] != '\n') return false;  // "v50" is not "v5"
    if ((st.st_mode & 0777) != 0600) ::fchmod(fd.get(), 0600);
    return true;
}

// Writes a temporary file in the same folder and renames it over the name, so a shell starting
// meanwhile reads either the old file or the complete new one.
bool writeAtomically(int dirFd, std::string_view name, const std::string& text) {
    // For .zshrc in process 123 this gives .zshrc.tmp-123. A leftover under that name is removed
    // first, because O_EXCL refuses an existing file.
    const std::string temp = "." + std::string(name.substr(1)) + ".tmp-" + std::to_string(::getpid());
    ::unlinkat(dirFd, temp.c_str(), 0);
    UniqueFd fd(::openat(dirFd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd) return false;
    // The data is synced before the rename, so that the final name does not come to stand for
    // contents that have not reached the disk.
    if (!writeAll(fd.get(), text) || ::fsync(fd.get()) != 0) {
        ::unlinkat(dirFd, temp.c_str(), 0);
        return false;
    }
    fd.reset();
    // rename replaces a link planted under the name, never its target.
    if (::renameat(dirFd, temp.c_str(), dirFd, std::string(name).c_str()) != 0) {
        ::unlinkat(dirFd, temp.c_str(), 0);
        return false;
    }
    return true;
}

// Builds a script that points ZDOTDIR at the user's folder, sources the user's file of the same
// name, remembers the ZDOTDIR that file left behind, and then restores ours so that zsh finds its
// next startup file here. The guard variable makes a nested load of the same script return at
// once, and it is unset at the end.
std::string zshFileText(std::string_view fileName) {
    const std::string g = guardFor(fileName);
    const std::string f(fileName);
    std::string text = headerLine() + "\n" +
                       "[[ -n \"$" + g + "\" ]] && return\n" +
                       g + "=1\n"
                       "_tarnwick_zdotdir=\"$ZDOTDIR\"\n"
                       "_tarnwick_user=\"${TARNWICK_USER_ZDOTDIR:-$HOME}\"\n"
                       "[[ \"$_tarnwick_user\" == \"$_tarnwick_zdotdir\" ]] && _tarnwick_user=\"$HOME\"\n"
                       "ZDOTDIR=\"$_tarnwick_user\"\n"
                       "[[ -f \"$ZDOTDIR/" + f + "\" ]] && builtin source \"$ZDOTDIR/" + f + "\"\n"
                       "# ユーザー側が ZDOTDIR を変更していたら以降はそれを連鎖先にする\n"
                       "TARNWICK_USER_ZDOTDIR=\"$ZDOTDIR\"\n"
                       "ZDOTDIR=\"$_tarnwick_zdotdir\"\n"
                       "unset _tarnwick_zdotdir _tarnwick_user " + g;
    // Only .zshrc gets the prompt hooks and the PATH step, placed after the user's file has been
    // sourced. The PATH line removes the shim entry and puts it first: /a:SHIM:/b becomes
    // SHIM:/a:/b. The text above ends without a newline, so this part begins with one.
    if (fileName == ".zshrc") {
        text += "\n"
                "# --- OSC 133 semantic prompt(既に他の統合が入っていても重複無害)---\n"
                "if [[ -o interactive ]]; then\n"
                "    autoload -Uz add-zsh-hook\n"
                "    __tarnwick_precmd() { builtin printf '\\e]133;D;%s\\a\\e]133;A\\a' \"$?\" }\n"
                "    __tarnwick_preexec() { builtin printf '\\e]133;C\\a' }\n"
                "    add-zsh-hook precmd __tarnwick_precmd\n"
                "    add-zsh-hook preexec __tarnwick_preexec\n"
                "fi\n"
                "\n"
                "# --- codex shim を PATH の先頭へ戻す(docs/AGENT_STATE_SHARING.md)---\n"
                "# spawn 時に PATH 先頭へ置いても、ユーザーの .zprofile/.zshrc が\n"
                "# `eval \"$(brew shellenv)\"` 等で PATH を組み直すと **shim が後ろへ回る**\n"
                "# (実測 2026-08-21: which codex が /opt/homebrew/bin/codex を返していた)。\n"
                "# 連鎖の**後**に前置し直す。無ければ何もしない(fail-open)。\n"
                "if [[ -n \"${TARNWICK_CODEX_SHIM_DIR:-}\" && -d \"$TARNWICK_CODEX_SHIM_DIR\" ]]; then\n"
                "    PATH=\"$TARNWICK_CODEX_SHIM_DIR:${PATH//$TARNWICK_CODEX_SHIM_DIR:/}\"\n"
                "    export PATH\n"
                "fi";
    }
    return text;
}

std::string shellFileName(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A word fish reads back unchanged: inside single quotes only \\ and \' are
// escapes.
std::string fishQuoted(const std::string& text) {
    // For example, it's becomes 'it\'s'.
    std::string out = "'";
    for (char c : text) {
        if (c == '\\' || c == '\'') out.push_back('\\');
        out.push_back(c);
    }
    return out + "'";
}

}  // namespace

// Compares the last path component exactly: /bin/zsh is zsh, while a name such as bash-5 is other
// and gets no integration.
ShellIntegration::Shell ShellIntegration::shellOf(const std::string& program) {
    const std::string name = shellFileName(program);
    if (name == "zsh") return Shell::zsh;
    if (name == "bash") return Shell::bash;
    if (name == "fish") return Shell::fish;
    return Shell::other;
}

std::span<const std::string_view> ShellIntegration::fileNamesOf(Shell shell) {
    switch (shell) {
        case Shell::zsh: return fileNames;
        case Shell::bash: return bashFileNames;
        case Shell::fish: return fishFileNames;
        case Shell::other: break;
    }
    // An empty list is how prepare learns that a shell has no files to write.
    return {};
}

std::string ShellIntegration::fileText(std::string_view fileName) {
    if (fileName == bashFileNames[0]) return headerLine() + "\n" + bashRcBody();
    if (fileName == fishFileNames[0]) return headerLine() + "\n" + fishInitBody();
    // Any name other than the bash and fish ones is treated as a zsh startup file.
    return zshFileText(fileName);
}

std::string ShellIntegration::folderPath(Shell shell) {
    switch (shell) {
        case Shell::zsh: return appFolderPath(AppFolder::data) + "/zdotdir";
        case Shell::bash: return appFolderPath(AppFolder::data) + "/bash";
        case Shell::fish: return appFolderPath(AppFolder::data) + "/fish";
        case Shell::other: break;
    }
    return {};
}

std::optional<std::string> ShellIntegration::prepare(const std::string& folder, Shell shell) {
    const auto names = fileNamesOf(shell);
    if (names.empty()) return std::nullopt;
    auto made = ensurePrivateFolder(folder);
    if (!made) {
        TWDebugLog::log("pane: shell integration folder refused: " + made.error().detail);
        return std::nullopt;
    }
    // The files below are opened relative to this descriptor, so they all land in the same folder
    // even if the path changes meanwhile.
    UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dir) return std::nullopt;
    for (std::string_view name : names) {
        // A file with the current header is kept without comparing its body, so a changed script
        // text reaches existing folders only when the version number changes too.
        if (keepExisting(dir.get(), name)) continue;
        if (!writeAtomically(dir.get(), name, fileText(name))) {
            TWDebugLog::log("pane: shell integration write failed " + std::string(name) + ": " + std::strerror(errno));
            return std::nullopt;
        }
    }
    return folder;
}

ShellIntegration::Launch ShellIntegration::launch(const std::string& shell) {
    const Shell kind = shellOf(shell);
    LaunchInputs in;
    // For an unknown shell, or when prepare fails, the folder stays unset and the other launch
    // returns the plain start.
    if (kind != Shell::other) in.folder = prepare(folderPath(kind), kind);
    if (const char* z = std::getenv("ZDOTDIR")) in.userZdotdir = z;
    in.home = base::homeFolder();
    return launch(shell, in);
}

ShellIntegration::Launch ShellIntegration::launch(const std::string& shell, const LaunchInputs& in) {
    const std::string name = shellFileName(shell);
    // A leading dash in argv0 is the Unix convention that tells a shell to act as a login shell,
    // as in -zsh.
    Launch plain{.argv0 = (in.login ? "-" : "") + name, .args = {}, .environment = {}};
    if (!in.folder) return plain;
    const std::string& folder = *in.folder;
    switch (shellOf(shell)) {
        case Shell::zsh: {
            std::string user = in.userZdotdir.value_or(in.home);
            // An inherited ZDOTDIR can already be our folder, for instance when started from an
            // integrated shell. Passing it on as the user's would name our own scripts as the
            // files to source, so home takes its place.
            if (user.empty() || user == folder) user = in.home;
            plain.environment = {"ZDOTDIR=" + folder, "TARNWICK_USER_ZDOTDIR=" + user, "TARNWICK_SHELL_INTEGRATION=1"};
            return plain;
        }
        case Shell::bash: {
            // bash reads no rc file as a login shell: it starts as a plain
            // interactive one and the rc file reads the profile files itself.
            Launch bash{.argv0 = name,
                        .args = {"--rcfile", folder + "/" + std::string(bashFileNames[0])},
                        .environment = {"TARNWICK_SHELL_INTEGRATION=1"}};
            if (in.login) bash.environment.emplace_back("TARNWICK_BASH_LOGIN=1");
            return bash;
        }
        case Shell::fish:
            // fish parses this argument as a command, so the path is quoted to keep spaces and
            // quotes in it as part of one word. argv0 keeps its login dash.
            plain.args = {"--init-command", "source " + fishQuoted(folder + "/" + std::string(fishFileNames[0]))};
            plain.environment = {"TARNWICK_SHELL_INTEGRATION=1"};
            return plain;
        case Shell::other: break;
    }
    return plain;
}

}  // namespace tarnwick::panes
