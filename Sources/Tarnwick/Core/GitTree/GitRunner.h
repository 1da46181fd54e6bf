#pragma once
// Runs the git program for the panes and the git tree. The folder is often
// one a program in a pane reported, so its repository's config must not run
// anything for us: fsmonitor, hooks, credential helpers, signature checks,
// the pager and external diff are off for every call, the filter, merge and
// diff drivers the repository's own config names are switched off by name
// (the user's global ones stay), and callers keep textconv off. A refresh must never hold the index lock the user's
// own git needs (no optional locks), git never prompts (stdin is /dev/null,
// no askpass), both pipes are read to their end, and every call has a limit
// after which git is killed, so a hung git cannot wedge a serial queue.
//
// Blocks the calling thread; any thread but the main one.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarnwick::gittree {

struct GitResult {
    bool ok = false;
    std::string out;
    std::string err;
    bool operator==(const GitResult&) const = default;
};

struct GitRunner {
    // Reads finish in milliseconds; one that runs this long is stuck (a
    // network file system, a prompt we could not switch off).
    static constexpr std::chrono::milliseconds readLimit{15000};
    // Writes to the working tree (reset, stash) on a large tree take longer,
    // and killing one midway leaves a lock behind: wait much longer.
    static constexpr std::chrono::milliseconds writeLimit{120000};

    std::string executable = "/usr/bin/git";
    std::chrono::milliseconds limit = readLimit;

    // The standard output with trailing white space and line breaks removed;
    // leading spaces stay (porcelain status lines start with one). None when
    // git fails, cannot start, runs past the limit or prints invalid UTF-8.
    std::optional<std::string> git(std::string_view root, const std::vector<std::string>& args) const;
    // Both streams untrimmed (each empty when not valid UTF-8) and whether
    // git exited with 0. A launch failure or a kill at the limit gives ok
    // false with the reason in err.
    GitResult gitResult(std::string_view root, const std::vector<std::string>& args) const;

    // The argument list after the executable.
    static std::vector<std::string> arguments(std::string_view root, const std::vector<std::string>& args);
    // The config that switches off the drivers named in `listing`, the output
    // of `git config --show-scope --name-only -z --get-regexp` over
    // driverPattern: key and value pairs, handed to git in its environment
    // (GIT_CONFIG_KEY_n), since a driver's name may hold a "=" that "-c"
    // would split at. Only the repository's own scopes; the user's global
    // and system drivers (git-lfs, say) are the user's and keep working.
    static std::vector<std::pair<std::string, std::string>> driverOverrides(std::string_view listing);
    static constexpr const char* driverPattern =
        "^(filter|merge|diff)\\..*\\.(clean|smudge|process|required|driver|command|textconv)$";
};

// A revision handed to git as an argument: a text starting with "-" would be
// read as an option ("--output=FILE" writes a file), so it is refused.
bool isRevisionArgument(std::string_view text);

}  // namespace tarnwick::gittree
