#pragma once
// Completion candidates for the command line typed at a shell prompt: file
// and folder names, recent subfolders for cd, command names on the search
// path, git subcommands and local branches (read from the repository's own
// files, git is never run), ssh hosts, Makefile targets and package.json
// scripts. Main thread; every read of another tool's file is bounded.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

namespace Completions {

struct Candidate {
    std::string completedLine;
    std::string display;
    std::string detail;
    std::string symbol;  // a symbol name the UI maps to an icon
    std::string matched;
    bool operator==(const Candidate&) const = default;
};

inline constexpr std::size_t maxCandidates = 200;
// Makefiles, package.json, packed-refs and ssh configs are read at every
// keystroke: a generated file of many megabytes must not stall typing.
inline constexpr std::size_t maxConfigFileBytes = 1024 * 1024;
// A cloned repository may hold a link loop or a huge refs tree.
inline constexpr int maxRefsDepth = 8;
inline constexpr std::size_t maxRefsEntries = 10000;

std::vector<Candidate> candidates(std::string_view line, const std::optional<std::string>& cwd);
bool prefersContext(std::string_view line);
std::vector<std::string> sshHosts();

// Exposed for tests.
std::vector<std::string> matches(std::string_view prefix, const std::vector<std::string>& list);
std::vector<std::string> gitBranches(const std::optional<std::string>& cwd);
std::vector<std::string> makeTargets(const std::optional<std::string>& cwd);
std::vector<std::string> npmScripts(const std::optional<std::string>& cwd);
std::vector<std::string> sshHostsIn(const std::string& configPath);
bool isSafeName(std::string_view name);
// Replaces the search-path command list (tests); computed from PATH otherwise.
void setPathCommandsForTesting(std::optional<std::vector<std::string>> commands);
void resetBranchCacheForTesting();

}  // namespace Completions

}  // namespace tarnwick
