/*
 * Turns the text typed so far into whole completed lines. The input is split at spaces: the last
 * piece is the partial word, and the earlier ones decide which source of names to ask. Most
 * sources return plain names that matches narrows and toCandidates joins to the line, while
 * pathCandidates lists, filters and sorts a folder by itself. Git branches and make targets fall
 * back to paths when nothing matches. The branch and command lists are kept in unlocked file-level
 * variables, so calls must stay on one thread. A source that cannot be read yields an empty list,
 * not an error.
 */
#include "Tarnwick/Core/Completion/Completions.h"

#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <set>

#include <nlohmann/json.hpp>

#include "Tarnwick/Core/History/HistoryStore.h"
#include "Tarnwick/Core/PaneFormats/ShellHistoryImport.h"
#include "Tarnwick/Core/Strings/L10n.h"
#include "TarnwickBase/RegularFile.h"

namespace tarnwick::Completions {

namespace {

// What a candidate's row shows beside its name. detailKey is a lookup key for the localised text,
// not the text itself.
struct Kind {
    const char* detailKey;
    const char* symbol;
    // Read at every call, so a change of language shows at the next keystroke.
    std::string detail() const { return L10n::shared().string(detailKey); }
};
constexpr Kind folderKind{"completion.directory", "folder"};
constexpr Kind fileKind{"palette.kind.file", "doc"};
constexpr Kind commandKind{"completion.command", "terminal"};
constexpr Kind subcommandKind{"completion.subcommand", "terminal"};
constexpr Kind branchKind{"completion.branch", "arrow.triangle.branch"};
constexpr Kind hostKind{"completion.host", "network"};
constexpr Kind targetKind{"completion.target", "hammer"};
constexpr Kind scriptKind{"completion.script", "shippingbox"};

// Consulted by prefersContext alone; candidates does not need it, since a command without a rule
// of its own ends in pathCandidates anyway. The views point at string literals, so they stay valid
// for the whole run.
const std::set<std::string_view> pathFirstCommands{"cd",   "pushd", "ls",   "cat",  "bat",  "open",
                                                   "vim",  "nvim",  "vi",   "code", "subl", "less",
                                                   "more", "head",  "tail", "cp",   "mv",   "rm"};
const std::vector<std::string> gitSubcommands{"status", "checkout", "switch", "branch",  "commit", "push",  "pull",
                                              "fetch",  "merge",    "rebase", "log",     "diff",   "add",   "stash",
                                              "reset",  "restore",  "clone",  "remote",  "tag",    "cherry-pick",
                                              "worktree"};
// Looked up with the word right after git; the other subcommands complete paths.
const std::set<std::string_view> branchSubcommands{"checkout", "switch", "merge", "rebase", "branch"};

std::optional<std::vector<std::string>> pathCommandsOverride;

// One slot, keyed by the exact folder: asking for another folder replaces it. The steady clock
// keeps the age right when the system time is changed.
struct BranchCache {
    std::string cwd;
    std::chrono::steady_clock::time_point at;
    std::vector<std::string> list;
};
std::optional<BranchCache> branchCache;

// An empty HOME counts as unset, and the user database is asked next. The result is never empty,
// because callers append "/..." to it.
std::string homeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return "/";
}

// Returns at least one piece, so callers may use back() without a check. Runs of spaces give empty
// pieces: "git  ch" becomes "git", "", "ch", and "cd " becomes "cd", "", which is how candidates
// sees that a new word has begun.
std::vector<std::string> splitKeepingEmpty(std::string_view line) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (true) {
        const std::size_t space = line.find(' ', start);
        pieces.emplace_back(line.substr(start, space == std::string_view::npos ? std::string_view::npos : space - start));
        if (space == std::string_view::npos) break;
        start = space + 1;
    }
    return pieces;
}

// Each entry of list must begin with partial, which matches guarantees; substr would throw on a
// shorter one. For the line "git ch" and the entry "checkout", the first two characters are
// dropped and "eckout" is appended, giving "git checkout".
std::vector<Candidate> toCandidates(std::string_view line, std::string_view partial,
                                    const std::vector<std::string>& list, const Kind& kind) {
    std::vector<Candidate> out;
    const std::string detail = kind.detail();
    for (const auto& m : list)
        out.push_back({std::string(line) + m.substr(partial.size()), m, detail, kind.symbol, std::string(partial)});
    return out;
}

// False as well when stat fails, for example on a link whose target is gone.
bool isDirectoryFollowingLinks(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::optional<std::string> readBounded(const std::string& path) {
    auto text = base::readWholeFile(path, maxConfigFileBytes);
    if (!text) return std::nullopt;
    return std::move(*text);
}

// Expects text that starts with a tilde. An unknown user name leaves the text as it was.
std::string expandTilde(const std::string& folderPart) {
    // "~/x/" or "~user/x/"
    const std::size_t slash = folderPart.find('/');
    // In "~user/x/" the slash is at 5, so four characters from position 1 give "user". In "~/x/"
    // it is at 1, so the name is empty and means the current user.
    const std::string user = folderPart.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
    const std::string rest = slash == std::string::npos ? "" : folderPart.substr(slash);
    if (user.empty()) return homeFolder() + rest;
    if (const passwd* pw = getpwnam(user.c_str()); pw && pw->pw_dir) return pw->pw_dir + rest;
    return folderPart;
}

// Splits the partial word at its last slash: "src/ma" lists the folder "src/" for names that start
// with "ma". Without a slash, the whole word is matched against the working folder, or the home
// folder when cwd is unknown.
std::vector<Candidate> pathCandidates(std::string_view line, const std::string& partial,
                                      const std::optional<std::string>& cwd, const std::string& command) {
    // These commands take folders, so plain files are left out for them.
    const bool foldersOnly = command == "cd" || command == "pushd" || command == "rmdir";
    const std::size_t slash = partial.rfind('/');
    const std::string folderPart = slash == std::string::npos ? "" : partial.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? partial : partial.substr(slash + 1);
    std::string folder;
    if (!folderPart.empty() && folderPart.front() == '/') folder = folderPart;
    else if (!folderPart.empty() && folderPart.front() == '~') folder = expandTilde(folderPart);
    else folder = (cwd ? *cwd : homeFolder()) + "/" + folderPart;

    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return {};
    struct Entry {
        std::string name;
        bool isFolder;
    };
    std::vector<Entry> kept;
    while (dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        // A name equal to what is typed has nothing left to add and is skipped, as in matches.
        if (!base.empty() && (name.rfind(base, 0) != 0 || name == base)) continue;
        // Hidden entries appear once the typed name itself starts with a dot.
        if (name.front() == '.' && (base.empty() || base.front() != '.')) continue;
        // The name goes into the line without quoting, so one such as "my file" would fall apart
        // into two words.
        if (!isSafeName(name)) continue;
        // Links are followed here, so a link to a folder gets the trailing slash and is offered to
        // cd.
        const bool isFolder = isDirectoryFollowingLinks(folder + "/" + name);
        if (foldersOnly && !isFolder) continue;
        kept.push_back({name, isFolder});
    }
    ::closedir(dir);
    // With a typed start, the shortest name comes first as the nearest completion; with none, as
    // in "ls src/", the order is plain alphabetical.
    std::sort(kept.begin(), kept.end(), [&](const Entry& a, const Entry& b) {
        if (!base.empty() && a.name.size() != b.name.size()) return a.name.size() < b.name.size();
        return a.name < b.name;
    });
    // Cut after sorting: readdir gives no useful order, so an earlier cut would keep arbitrary
    // entries.
    if (kept.size() > maxCandidates) kept.resize(maxCandidates);
    std::vector<Candidate> out;
    const std::string folderDetail = folderKind.detail();
    const std::string fileDetail = fileKind.detail();
    for (const auto& e : kept) {
        // Built from the folder as typed, not the expanded one, so a tilde stays in the line and
        // the lengths still fit partial. With partial "src/ma" and "main.cpp", the text from
        // position 6, "in.cpp", is appended.
        const std::string full = folderPart + e.name + (e.isFolder ? "/" : "");
        const Kind& kind = e.isFolder ? folderKind : fileKind;
        out.push_back({std::string(line) + full.substr(std::min(partial.size(), full.size())),
                       e.name + (e.isFolder ? "/" : ""), e.isFolder ? folderDetail : fileDetail, kind.symbol, base});
    }
    return out;
}

// Serves a cd or pushd with no argument begun yet: the folders changed last come first. Needs a
// known cwd and, unlike pathCandidates, does not fall back to the home folder.
std::vector<Candidate> recentSubdirectories(std::string_view line, const std::optional<std::string>& cwd) {
    if (!cwd) return {};
    DIR* dir = ::opendir(cwd->c_str());
    if (!dir) return {};
    struct Entry {
        std::string name;
        std::optional<std::int64_t> mtime;
        std::size_t order;
    };
    std::vector<Entry> entries;
    while (dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name.empty() || name.front() == '.' || !isSafeName(name)) continue;
        struct stat st {};
        // The entry's own flag: a link to a folder is not a subfolder here.
        if (::lstat((*cwd + "/" + name).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
        // Seconds and nanoseconds are joined into one number, so folders changed within the same
        // second still sort correctly.
        entries.push_back({name, static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec,
                           entries.size()});
    }
    ::closedir(dir);
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        const auto am = a.mtime.value_or(INT64_MIN), bm = b.mtime.value_or(INT64_MIN);
        return am > bm;
    });
    if (entries.size() > maxCandidates) entries.resize(maxCandidates);
    std::vector<Candidate> out;
    const std::string detail = folderKind.detail();
    for (const auto& e : entries)
        out.push_back({std::string(line) + e.name + "/", e.name + "/", detail, folderKind.symbol, ""});
    return out;
}

// The folders are read once, at the first call without an override, and the list is kept until the
// process ends; a program installed later is not offered. The returned reference may point into
// the override, so it must not be held across setPathCommandsForTesting.
const std::vector<std::string>& pathCommandList() {
    if (pathCommandsOverride) return *pathCommandsOverride;
    static const std::vector<std::string> commands = [] {
        // These are offered even if no folder on the search path has a file of that name, as with
        // words built into the shell. The set also merges programs found in several folders.
        std::set<std::string> names{"cd", "source", "export", "unset", "alias", "which", "type"};
        std::vector<std::string> folders;
        const char* path = std::getenv("PATH");
        std::string_view rest = path ? path : "";
        while (!rest.empty()) {
            const std::size_t colon = rest.find(':');
            std::string piece(rest.substr(0, colon));
            if (!piece.empty()) folders.push_back(piece);
            if (colon == std::string_view::npos) break;
            rest.remove_prefix(colon + 1);
        }
        // Added even when PATH lacks them; the done set below keeps a folder that is named twice
        // from being read twice.
        folders.push_back("/opt/homebrew/bin");
        folders.push_back("/usr/local/bin");
        std::set<std::string> done;
        for (const auto& folder : folders) {
            if (!done.insert(folder).second) continue;
            if (DIR* dir = ::opendir(folder.c_str())) {
                while (dirent* e = ::readdir(dir))
                    if (std::string_view(e->d_name) != "." && std::string_view(e->d_name) != "..")
                        names.insert(e->d_name);
                ::closedir(dir);
            }
        }
        return std::vector<std::string>(names.begin(), names.end());
    }();
    return commands;
}

// Adds the branch names below folder, with prefix holding the path walked so far: the file
// feature/login under refs/heads is stored as "feature/login". The top call passes depth 0, and
// visited is shared by the whole recursion, so the entry limit holds for the tree and not per
// folder.
void collectRefs(const std::string& folder, const std::string& prefix, int depth, std::set<std::string>& names,
                 std::size_t& visited) {
    if (depth > maxRefsDepth) return;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    while (dirent* e = ::readdir(dir)) {
        // Once the limit is passed, the callers' loops stop at their next entry too, and the names
        // found so far are kept.
        if (++visited > maxRefsEntries) break;
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        struct stat st {};
        const std::string path = folder + "/" + name;
        if (::lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) continue;  // no links: a loop would never end
        if (S_ISDIR(st.st_mode)) collectRefs(path, prefix + name + "/", depth + 1, names, visited);
        else names.insert(prefix + name);
    }
    ::closedir(dir);
}

std::string trimWhitespace(std::string text) {
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!text.empty() && isSpace(text.back())) text.pop_back();
    std::size_t start = 0;
    while (start < text.size() && isSpace(text[start])) ++start;
    return text.substr(start);
}

}  // namespace

// Rejects characters that a shell would split at, expand or interpret, since completions are
// inserted unquoted.
bool isSafeName(std::string_view name) {
    return name.find_first_of(" '\"\\$`()&;|<>*?[]") == std::string_view::npos;
}

// Keeps entries that extend prefix, leaving out an exact match, and puts the shortest first. For
// "re", the git list gives reset, rebase, remote, restore: five letters, then six in alphabetical
// order, then seven.
std::vector<std::string> matches(std::string_view prefix, const std::vector<std::string>& list) {
    std::vector<std::string> out;
    for (const auto& entry : list)
        if (entry.size() > prefix.size() && entry.compare(0, prefix.size(), prefix) == 0) out.push_back(entry);
    std::stable_sort(out.begin(), out.end(), [](const std::string& a, const std::string& b) {
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    });
    if (out.size() > maxCandidates) out.resize(maxCandidates);
    return out;
}

// Finds the repository by walking up from cwd, then merges the branches stored as single files
// with those in packed-refs. Returns them in alphabetical order.
std::vector<std::string> gitBranches(const std::optional<std::string>& cwd) {
    if (!cwd) return {};
    const auto now = std::chrono::steady_clock::now();
    // Typing asks again at each key, so a list younger than three seconds is reused instead of
    // reading the repository anew.
    if (branchCache && branchCache->cwd == *cwd && now - branchCache->at < std::chrono::seconds(3))
        return branchCache->list;
    std::string folder = *cwd;
    std::optional<std::string> dotGit;
    while (true) {
        struct stat st {};
        // Anything named .git ends the walk, be it a folder or a file; which one it is gets sorted
        // out below.
        if (::lstat((folder + "/.git").c_str(), &st) == 0) {
            dotGit = folder + "/.git";
            break;
        }
        // From "/a/b" the walk goes to "/a" and then "/". The parent of "/" is "/" again, which
        // ends the loop.
        const std::size_t slash = folder.find_last_of('/');
        const std::string parent = slash == 0 || slash == std::string::npos ? "/" : folder.substr(0, slash);
        if (parent == folder) break;
        folder = parent;
    }
    if (!dotGit) {
        // The empty answer is cached as well, or each key typed outside a repository would repeat
        // the walk to the root.
        branchCache = BranchCache{*cwd, now, {}};
        return {};
    }
    std::string gitFolder = *dotGit;
    // In a linked worktree or a submodule, .git is a small text file that names the real folder
    // after "gitdir: ".
    if (!isDirectoryFollowingLinks(*dotGit)) {
        if (auto text = readBounded(*dotGit); text) {
            if (const auto at = text->find("gitdir: "); at != std::string::npos) {
                std::string path = trimWhitespace(text->substr(at + 8));
                // A relative path counts from the folder that holds the .git file, not from cwd,
                // which may lie deeper.
                if (path.empty() || path.front() != '/') path = folder + "/" + path;
                // Worktrees share the branches of the main repository: "/p/.git/worktrees/w" is
                // cut back to "/p/.git". A submodule's path has no such part and is used whole.
                const auto worktrees = path.find("/.git/worktrees/");
                gitFolder = worktrees == std::string::npos ? path : path.substr(0, worktrees) + "/.git";
            }
        }
    }
    // Git can hold the same branch both as a file and in packed-refs; the set lists it once.
    std::set<std::string> names;
    std::size_t visited = 0;
    collectRefs(gitFolder + "/refs/heads", "", 0, names, visited);
    if (auto packed = readBounded(gitFolder + "/packed-refs")) {
        // A packed line holds a hash, a space and the full ref name. The searched text is 12
        // characters long, so what follows it is the branch name; tags and remote branches do not
        // contain it.
        for (const auto& line : splitLines(*packed))
            if (const auto at = line.find(" refs/heads/"); at != std::string::npos) names.insert(line.substr(at + 12));
    }
    std::vector<std::string> list(names.begin(), names.end());
    branchCache = BranchCache{*cwd, now, list};
    return list;
}

// Collects the names on Host lines, in file order and with the keyword in any letter case. "Host
// web db-*" gives "web": entries with * or ? are patterns and not hosts one can connect to.
std::vector<std::string> sshHostsIn(const std::string& configPath) {
    auto text = readBounded(configPath);
    if (!text) return {};
    std::vector<std::string> hosts;
    for (const auto& raw : splitLines(*text)) {
        std::string line = raw;
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) line.pop_back();
        std::size_t start = 0;
        while (start < line.size() && (line[start] == ' ' || line[start] == '\t')) ++start;
        line = line.substr(start);
        // The length check also covers blank lines, so front and the five-character keyword below
        // are valid.
        if (line.size() < 5 || line.front() == '#') continue;
        std::string keyword = line.substr(0, 5);
        std::transform(keyword.begin(), keyword.end(), keyword.begin(), [](unsigned char c) { return std::tolower(c); });
        if (keyword != "host ") continue;
        for (const auto& piece : splitKeepingEmpty(line.substr(5)))
            if (!piece.empty() && piece.find_first_of("*?") == std::string::npos) hosts.push_back(piece);
    }
    return hosts;
}

std::vector<std::string> sshHosts() {
    return sshHostsIn(homeFolder() + "/.ssh/config");
}

// Takes the text before the first colon as the target, so "all: build" gives "all".
std::vector<std::string> makeTargets(const std::optional<std::string>& cwd) {
    if (!cwd) return {};
    auto text = readBounded(*cwd + "/Makefile");
    if (!text) return {};
    std::vector<std::string> targets;
    for (const auto& line : splitLines(*text)) {
        const auto colon = line.find(':');
        // Skips recipe lines, which start with a tab, and special targets such as .PHONY. A line
        // with a colon is not empty, so front is valid here.
        if (colon == std::string::npos || line.front() == '\t' || line.front() == '.') continue;
        std::string target = line.substr(0, colon);
        // Spaces, equals signs and dollar signs mark assignments, target lists and variable
        // references, which are not single names to type.
        if (!target.empty() && target.find_first_of("= $") == std::string::npos) targets.push_back(target);
    }
    return targets;
}

std::vector<std::string> npmScripts(const std::optional<std::string>& cwd) {
    if (!cwd) return {};
    auto text = readBounded(*cwd + "/package.json");
    if (!text) return {};
    // Parsing without exceptions: a half-saved file gives a discarded value, which is not an
    // object and so ends in an empty list.
    const auto json = nlohmann::json::parse(*text, nullptr, false);
    if (!json.is_object() || !json.contains("scripts") || !json["scripts"].is_object()) return {};
    std::vector<std::string> names;
    for (const auto& [key, value] : json["scripts"].items()) names.push_back(key);
    std::sort(names.begin(), names.end());
    return names;
}

// The order of the checks matters: an empty partial word is dealt with first, so the code below
// may read its front, and options are turned away before any file is read.
std::vector<Candidate> candidates(std::string_view line, const std::optional<std::string>& cwd) {
    auto pieces = splitKeepingEmpty(line);
    const std::string partial = pieces.back();
    pieces.pop_back();
    std::vector<std::string> words;
    for (auto& p : pieces)
        if (!p.empty()) words.push_back(p);
    // Completion goes on as if sudo were not there: "sudo git ch" offers git subcommands, and
    // "sudo gi" offers command names.
    if (!words.empty() && words.front() == "sudo") words.erase(words.begin());
    const std::string command = words.empty() ? "" : words.front();

    if (partial.empty()) {
        if ((command == "cd" || command == "pushd") && words.size() == 1) return recentSubdirectories(line, cwd);
        return {};
    }
    if (partial.front() == '-') return {};
    if (words.empty()) {
        // A single character would match a large share of the command list.
        if (characterCount(partial) < 2) return {};
        return toCandidates(line, partial, matches(partial, pathCommandList()), commandKind);
    }
    if (command == "git") {
        if (words.size() == 1) return toCandidates(line, partial, matches(partial, gitSubcommands), subcommandKind);
        // At least two words are present here, since the case of one returned above.
        if (branchSubcommands.count(words[1])) {
            auto found = matches(partial, gitBranches(cwd));
            if (!found.empty()) return toCandidates(line, partial, found, branchKind);
        }
        return pathCandidates(line, partial, cwd, command);
    }
    if (command == "ssh" && words.size() == 1) return toCandidates(line, partial, matches(partial, sshHosts()), hostKind);
    if (command == "make") {
        auto found = matches(partial, makeTargets(cwd));
        if (!found.empty()) return toCandidates(line, partial, found, targetKind);
        return pathCandidates(line, partial, cwd, command);
    }
    // yarn runs a script without the word run, so its first argument already completes script
    // names.
    if (((command == "npm" || command == "pnpm" || command == "bun") && words.size() >= 2 && words[1] == "run") ||
        (command == "yarn" && words.size() == 1))
        return toCandidates(line, partial, matches(partial, npmScripts(cwd)), scriptKind);
    return pathCandidates(line, partial, cwd, command);
}

// True once a command that mainly takes paths is followed by a space; before that, the command's
// own name is still being typed.
bool prefersContext(std::string_view line) {
    if (line.find(' ') == std::string_view::npos) return false;
    std::vector<std::string> words;
    for (auto& p : splitKeepingEmpty(line))
        if (!p.empty()) words.push_back(p);
    if (!words.empty() && words.front() == "sudo") words.erase(words.begin());
    return !words.empty() && pathFirstCommands.count(words.front()) > 0;
}

// Passing nullopt brings back the list computed from PATH.
void setPathCommandsForTesting(std::optional<std::vector<std::string>> commands) {
    pathCommandsOverride = std::move(commands);
}

// Makes the next gitBranches call read the disk, even within the three seconds.
void resetBranchCacheForTesting() {
    branchCache.reset();
}

}  // namespace tarnwick::Completions
