#include "Tarnwick/Core/Panes/ShellIntegration.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "Tarnwick/Core/Launch/AppFolders.h"
#include "Tarnwick/Core/Suggest/TWDebugLog.h"
#include "TarnwickBase/UniqueFd.h"

namespace tarnwick::panes {

namespace {

using tarnwick::base::UniqueFd;

std::string guardFor(std::string_view fileName) {
    // ".zshenv" -> "_tarnwick_in_zshenv"
    return "_tarnwick_in_" + std::string(fileName.substr(1));
}

std::string headerLine() { return "# tarnwick-shell-integration v" + std::to_string(ShellIntegration::version); }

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
    UniqueFd fd(::openat(dirFd, std::string(name).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd) return false;
    struct stat st{};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) return false;
    const std::string header = headerLine();
    // Only the header line is read: enough to tell the version.
    std::string head(header.size() + 1, '\0');
    const ssize_t n = ::pread(fd.get(), head.data(), head.size(), 0);
    if (n < static_cast<ssize_t>(header.size())) return false;
    head.resize(static_cast<std::size_t>(n));
    if (head.compare(0, header.size(), header) != 0) return false;
    if (head.size() > header.size() && head[header.size()] != '\n') return false;  // "v50" is not "v5"
    if ((st.st_mode & 0777) != 0600) ::fchmod(fd.get(), 0600);
    return true;
}

bool writeAtomically(int dirFd, std::string_view name, const std::string& text) {
    const std::string temp = "." + std::string(name.substr(1)) + ".tmp-" + std::to_string(::getpid());
    ::unlinkat(dirFd, temp.c_str(), 0);
    UniqueFd fd(::openat(dirFd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd) return false;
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

}  // namespace

std::string ShellIntegration::fileText(std::string_view fileName) {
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

std::string ShellIntegration::folderPath() { return appFolderPath(AppFolder::data) + "/zdotdir"; }

std::optional<std::string> ShellIntegration::prepare(const std::string& folder) {
    auto made = ensurePrivateFolder(folder);
    if (!made) {
        TWDebugLog::log("pane: zsh integration folder refused: " + made.error().detail);
        return std::nullopt;
    }
    UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dir) return std::nullopt;
    for (std::string_view name : fileNames) {
        if (keepExisting(dir.get(), name)) continue;
        if (!writeAtomically(dir.get(), name, fileText(name))) {
            TWDebugLog::log("pane: zsh integration write failed " + std::string(name) + ": " + std::strerror(errno));
            return std::nullopt;
        }
    }
    return folder;
}

std::vector<std::string> ShellIntegration::environmentAdditions(const std::string& shell) {
    const auto slash = shell.find_last_of('/');
    if ((slash == std::string::npos ? shell : shell.substr(slash + 1)) != "zsh") return {};
    auto folder = prepare(folderPath());
    if (!folder) return {};
    const char* z = std::getenv("ZDOTDIR");
    const char* home = std::getenv("HOME");
    return environmentAdditions(shell, *folder, z ? std::optional<std::string>(z) : std::nullopt, home ? home : "");
}

std::vector<std::string> ShellIntegration::environmentAdditions(const std::string& shell, const std::string& folder,
                                                                const std::optional<std::string>& userZdotdir,
                                                                const std::string& home) {
    const auto slash = shell.find_last_of('/');
    if ((slash == std::string::npos ? shell : shell.substr(slash + 1)) != "zsh") return {};
    std::string user = userZdotdir.value_or(home);
    if (user.empty() || user == folder) user = home;
    return {"ZDOTDIR=" + folder, "TARNWICK_USER_ZDOTDIR=" + user, "TARNWICK_SHELL_INTEGRATION=1"};
}

}  // namespace tarnwick::panes
