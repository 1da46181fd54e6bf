/*
 * Turns a failed command and the tail of its output into one corrected line with a reason and a
 * confidence. advise() joins the tail and tries the rules in a fixed order; a rule gives nothing
 * or a suggestion, which must also get through passesGate(). verifyCorrection() works from the
 * other end: it takes a finished candidate and looks for evidence that it fits the failed line, in
 * the history, in the tool's own output or among known command names.
 */
#include "Tarnwick/Core/Suggest/FailureAdvisor.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QRegularExpression>
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <limits>
#include <nlohmann/json.hpp>

#include "Tarnwick/Core/History/HistoryStore.h"
#include "Tarnwick/Core/Secrets/CommandSafety.h"
#include "Tarnwick/Core/Secrets/PatternList.h"
#include "Tarnwick/Core/Secrets/SecretGuard.h"
#include "Tarnwick/Core/Strings/L10n.h"
#include "TarnwickBase/DataFolder.h"
#include "TarnwickBase/RegularFile.h"

namespace tarnwick {

namespace {

using nlohmann::ordered_json;
using Rule = std::function<std::optional<FailureSuggestion>(const CommandOutcome&, const std::string&, HistoryStore&)>;

// Gives the first capture of the first match. The patterns passed in capture at least one
// character, so a result is not empty.
std::optional<std::string> group1(const char* pattern, const std::string& text) {
    const auto match = compilePattern(QString::fromUtf8(pattern)).match(qs(text));
    if (!match.hasMatch()) return std::nullopt;
    return utf8(match.captured(1));
}

bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

bool isFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The regular-file test matters because folders usually carry the execute bit too, and access()
// alone would accept them.
bool isExecutableFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Parsing runs with exceptions off, so broken JSON comes back as a discarded value. Requiring an
// object at the top lets callers look up members directly; an array or a bare number counts as no
// manifest.
std::optional<ordered_json> readJSON(const std::string& path) {
    auto text = base::readWholeFile(path, FailureAdvisor::maxManifestBytes);
    if (!text) return std::nullopt;
    auto parsed = ordered_json::parse(*text, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
    return parsed;
}

// Leading spaces are skipped: "  gti status" gives "gti". A line that is empty or all spaces gives
// nothing.
std::optional<std::string> firstWord(const std::string& line) {
    // Only spaces separate here, as the shell's line was split at spaces.
    std::size_t at = line.find_first_not_of(' ');
    if (at == std::string::npos) return std::nullopt;
    const auto end = line.find(' ', at);
    return line.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

std::string why(std::string_view key, std::initializer_list<FormatArg> args) {
    return L10n::shared().format(key, args);
}

FailureSuggestion suggestion(std::string text, std::string reason, double confidence) {
    return FailureSuggestion{.text = std::move(text), .why = std::move(reason), .confidence = confidence};
}

// Offers an install when the missing command is a declared dependency of the project that has not
// been linked yet. Only the manifest in the working folder itself is read, not one in a parent
// folder.
std::optional<FailureSuggestion> packageManagerInstall(const CommandOutcome& o, const std::string& out, HistoryStore&) {
    auto name = FailureAdvisor::notFoundName(out);
    if (!name || !o.cwd) return std::nullopt;
    auto manifest = readJSON(*o.cwd + "/package.json");
    if (!manifest) return std::nullopt;
    auto listed = [&](const char* member) {
        auto it = manifest->find(member);
        return it != manifest->end() && it->is_object() && it->contains(*name);
    };
    if (!listed("dependencies") && !listed("devDependencies")) return std::nullopt;
    // With the link already in place the package is installed, so installing again would not make
    // the name resolve.
    if (exists(*o.cwd + "/node_modules/.bin/" + *name)) return std::nullopt;
    return suggestion(FailureAdvisor::packageManager(*o.cwd) + " install", why("advisor.npmDep", {*name}), 0.92);
}

std::optional<FailureSuggestion> brewInstall(const CommandOutcome&, const std::string& out, HistoryStore&) {
    auto name = FailureAdvisor::notFoundName(out);
    if (!name) return std::nullopt;
    const auto& formulas = FailureAdvisor::brewFormulaByCommand();
    auto it = formulas.find(*name);
    if (it == formulas.end()) return std::nullopt;
    // Homebrew exists on Linux too; without it the rule has nothing to offer.
    if (!FailureAdvisor::commandExists("brew")) return std::nullopt;
    // 0.85 is exactly FailureAdvice::localConfidence, which is compared with >=, so this still
    // counts as sure enough. A lower value would send the failure to the cloud instead.
    return suggestion("brew install " + it->second, why("advisor.homebrew", {*name}), 0.85);
}

std::optional<FailureSuggestion> pythonModule(const CommandOutcome& o, const std::string& out, HistoryStore&) {
    auto module = group1("ModuleNotFoundError: No module named '([A-Za-z0-9_.]+)'", out);
    if (!module || !o.cwd) return std::nullopt;
    // uv.lock is tested first because a uv project usually has a pyproject.toml or .venv as well
    // and would otherwise get the pip line.
    if (exists(*o.cwd + "/uv.lock")) return suggestion("uv add " + *module, why("advisor.uvLock", {}), 0.88);
    for (const char* marker : {"/.venv", "/requirements.txt", "/pyproject.toml"})
        if (exists(*o.cwd + marker))
            return suggestion("pip install " + *module, why("advisor.pyModule", {*module}), 0.88);
    return std::nullopt;
}

// Proposes the script whose name is closest to the one asked for, measured without swaps: "biuld"
// to "build" is two substitutions, distance 2, and still accepted.
std::optional<FailureSuggestion> missingScript(const CommandOutcome& o, const std::string& out, HistoryStore&) {
    auto wanted = group1("[Mm]issing script:? \"?([A-Za-z0-9:_-]+)\"?", out);
    if (!wanted || !o.cwd) return std::nullopt;
    auto manifest = readJSON(*o.cwd + "/package.json");
    if (!manifest) return std::nullopt;
    auto scripts = manifest->find("scripts");
    if (scripts == manifest->end() || !scripts->is_object() || scripts->empty()) return std::nullopt;
    std::optional<std::string> best;
    int bestDistance = 0;
    for (const auto& [name, value] : scripts->items()) {
        const int distance = FailureAdvisor::editDistance(name, *wanted);
        // Only a strictly smaller distance replaces the best, so on a tie the script listed first
        // in the manifest wins; ordered_json keeps the file's order.
        if (!best || distance < bestDistance) {
            best = name;
            bestDistance = distance;
        }
    }
    if (bestDistance > 2) return std::nullopt;
    return suggestion(FailureAdvisor::packageManager(*o.cwd) + " run " + *best,
                      why("advisor.npmScript", {*wanted, *best}), 0.85);
}

std::optional<FailureSuggestion> portInUse(const CommandOutcome&, const std::string& out, HistoryStore&) {
    // Takes the first colon directly followed by digits. In "EADDRINUSE: address already in use
    // :::3000" the earlier colons have a space or another colon after them, so the capture is
    // 3000.
    auto port = group1("EADDRINUSE.*?:(\\d{2,5})", out);
    if (!port) port = group1("[Aa]ddress already in use.*?:(\\d{2,5})", out);
    if (!port) return std::nullopt;
    return suggestion("lsof -i :" + *port, why("advisor.port", {*port}), 0.85);
}

// Only a script started as "./name" is considered, since only then does the command itself name
// the file to change. The output test ignores case.
std::optional<FailureSuggestion> permissionDenied(const CommandOutcome& o, const std::string& out, HistoryStore&) {
    if (utf8(qs(out).toLower()).find("permission denied") == std::string::npos) return std::nullopt;
    // Shells exit with 126 when they find a command but cannot execute it; 1 is accepted as well.
    if (o.exit != 126 && o.exit != 1) return std::nullopt;
    auto first = firstWord(o.cmd);
    if (!first || first->rfind("./", 0) != 0 || !o.cwd) return std::nullopt;
    const std::string path = *o.cwd + "/" + first->substr(2);
    // If the file can already be executed, the refusal came from something else and chmod would
    // not help.
    if (!exists(path) || isExecutableFile(path)) return std::nullopt;
    return suggestion("chmod +x " + *first, why("advisor.notExecutable", {*first}), 0.85);
}

// Compares the missing name with the entries of the working folder and corrects the line when one
// of them is a single edit away. Swapped neighbours count as two edits in this distance, so
// "raedme" is not matched to "readme" here.
std::optional<FailureSuggestion> noSuchFileTypo(const CommandOutcome& o, const std::string& out, HistoryStore&) {
    auto missing = group1("[Nn]o such file or directory:? '?([A-Za-z0-9._/-]+)'?", out);
    // The pattern needs at least one character, so front() has something to read. Absolute paths
    // and paths with ".." are left out because only the working folder is listed.
    if (!missing || missing->front() == '/' || missing->find("..") != std::string::npos || !o.cwd) return std::nullopt;
    DIR* dir = ::opendir(o.cwd->c_str());
    if (!dir) return std::nullopt;
    std::optional<std::string> best;
    int bestDistance = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        const int distance = FailureAdvisor::editDistance(name, *missing);
        if (!best || distance < bestDistance) {
            best = name;
            bestDistance = distance;
        }
    }
    ::closedir(dir);
    if (!best || bestDistance != 1 || *best == *missing) return std::nullopt;
    std::string text = o.cmd;
    // Stepping past the inserted name keeps the loop finite when it contains the old one: with
    // "log" corrected to "logs", "cat log" becomes "cat logs" and the search goes on after the
    // "s".
    for (std::size_t at = 0; (at = text.find(*missing, at)) != std::string::npos; at += best->size())
        text.replace(at, missing->size(), *best);
    if (text == o.cmd) return std::nullopt;
    return suggestion(text, why("advisor.didYouMean", {*best}), 0.9);
}

std::optional<FailureSuggestion> cdUnquotedSpacePath(const CommandOutcome& o, const std::string& out, HistoryStore&) {
    // The first message is zsh's for cd with two arguments, the second bash's for too many.
    if (out.find("cd: string not in pwd") == std::string::npos &&
        out.find("cd: too many arguments") == std::string::npos)
        return std::nullopt;
    const std::string line = trimHorizontal(o.cmd);
    if (line.rfind("cd ", 0) != 0) return std::nullopt;
    const std::string argument = trimHorizontal(std::string_view(line).substr(3));
    // A quote or backslash means the user already quoted something, and wrapping that in another
    // pair of quotes would change its meaning.
    if (argument.find(' ') == std::string::npos || argument.find_first_of("\"'\\") != std::string::npos)
        return std::nullopt;
    const std::string home = base::homeFolder();
    std::string resolved = argument;
    // The expansion serves only the folder check below. The suggested text keeps the argument as
    // typed, and $HOME still expands inside double quotes.
    for (std::size_t at = 0; (at = resolved.find("$HOME", at)) != std::string::npos; at += home.size())
        resolved.replace(at, 5, home);
    if (resolved == "~" || resolved.rfind("~/", 0) == 0) resolved.replace(0, 1, home);
    // Another variable cannot be resolved here, so the folder could not be checked.
    if (resolved.find('$') != std::string::npos) return std::nullopt;
    if (resolved.front() != '/') {
        if (!o.cwd) return std::nullopt;
        resolved = *o.cwd + "/" + resolved;
    }
    // Quoting is offered only if the whole argument, spaces included, names a real folder;
    // otherwise the extra words may be a different mistake.
    if (!isFolder(resolved)) return std::nullopt;
    // Shells do not expand "~" inside quotes: the home part stays outside.
    const std::string text =
        argument.rfind("~/", 0) == 0 ? "cd ~/\"" + argument.substr(2) + "\"" : "cd \"" + argument + "\"";
    return suggestion(text, why("advisor.quotePath", {}), 0.9);
}

std::optional<FailureSuggestion> noUpstreamBranch(const CommandOutcome& o, const std::string& out, HistoryStore&) {
    if (out.find("has no upstream branch") == std::string::npos || o.cmd.rfind("git push", 0) != 0 || !o.cwd)
        return std::nullopt;
    // A branch name is short; a HEAD far past this is not git's.
    static constexpr std::uint64_t maxHeadBytes = 64 * 1024;
    auto head = base::readWholeFile(*o.cwd + "/.git/HEAD", maxHeadBytes);
    static constexpr std::string_view prefix = "ref: refs/heads/";
    // On a branch HEAD holds a line such as "ref: refs/heads/feature/x", which gives "feature/x"
    // once the prefix and the newline are cut. A detached HEAD holds a commit hash instead, so
    // there is no branch to push.
    if (!head || head->rfind(prefix, 0) != 0) return std::nullopt;
    const std::string branch = utf8(qs(std::string_view(*head).substr(prefix.size())).trimmed());
    if (branch.empty()) return std::nullopt;
    return suggestion("git push -u origin " + branch, why("advisor.noUpstream", {}), 0.85);
}

// Relies on the word the failing tool itself proposed, so no distance is measured here.
// singleTokenSwap() decides whether that word fits into the line; without such a place the rule
// gives nothing.
std::optional<FailureSuggestion> toolProposal(const CommandOutcome& o, const std::string& out, HistoryStore&) {
    auto word = FailureAdvisor::attestedWord(out);
    if (!word) return std::nullopt;
    auto text = FailureAdvisor::singleTokenSwap(o.cmd, *word);
    if (!text) return std::nullopt;
    return suggestion(*text, why("advisor.didYouMean", {*word}), 0.92);
}

// Collects the known names closest to the mistyped one from the search path, the history and the
// builtins, keeping only those at the smallest distance seen so far. A single survivor is taken;
// among several the history has to decide.
std::optional<FailureSuggestion> commandNotFoundTypo(const CommandOutcome& o, const std::string& out,
                                                     HistoryStore& history) {
    auto name = FailureAdvisor::notFoundName(out);
    if (!name || characterCount(*name) < 2 || name->find('/') != std::string::npos) return std::nullopt;
    // The missing name must open the line, which also guarantees that the find() near the end hits
    // this word and not a later one, since only spaces can stand before it.
    if (firstWord(o.cmd) != name) return std::nullopt;
    const auto& stats = history.commandNameStats();
    const auto n = static_cast<long>(characterCount(*name));
    // Short names get one edit, longer ones two, as two edits turn a short name into almost
    // anything. "gti" allows 1, enough for the swap to "git"; "dcoker" has 6 characters and allows
    // 2.
    const int d = n < 6 ? 1 : 2;
    std::vector<std::string> best;
    int bestDistance = std::numeric_limits<int>::max();
    auto consider = [&](const std::string& candidate) {
        // A name met again (on the path and in the history) is one candidate.
        if (candidate == *name || characterCount(candidate) < 2 ||
            std::find(best.begin(), best.end(), candidate) != best.end())
            return;
        // The limit shrinks as better names turn up. A result above it is no exact distance but
        // just means too far, and the next line rejects it either way.
        const int distance = FailureAdvisor::editDistance(candidate, *name, std::min(bestDistance, d));
        if (distance > d || distance > bestDistance) return;
        // A closer name makes the earlier ones worthless; an equally close one joins them.
        if (distance < bestDistance) {
            best.clear();
            bestDistance = distance;
        }
        best.push_back(candidate);
    };
    const auto index = FailureAdvisor::pathCommandsByLength();
    // An edit changes the length by at most one, so names more than d characters shorter or longer
    // cannot qualify. For "dcoker" only lengths 4 to 8 are looked at.
    for (long length = std::max(0L, n - d); length <= n + d; ++length)
        if (auto it = index.find(static_cast<std::size_t>(length)); it != index.end())
            for (const auto& candidate : it->second) consider(candidate);
    // History names and builtins are not grouped by length, so the same bound is applied to them
    // one by one.
    auto nearLength = [&](const std::string& candidate) {
        return std::abs(static_cast<long>(characterCount(candidate)) - n) <= d;
    };
    for (const auto& [candidate, stat] : stats)
        if (nearLength(candidate)) consider(candidate);
    for (const auto& candidate : FailureAdvisor::shellBuiltins())
        if (nearLength(candidate)) consider(candidate);
    if (best.empty()) return std::nullopt;
    std::string chosen = best.front();
    if (best.size() > 1) {
        auto rank = [&](const std::string& candidate) {
            auto it = stats.find(candidate);
            // Absent: used never, and later than anything used.
            if (it == stats.end()) return std::pair<long, int>(std::numeric_limits<long>::max(), 0);
            return std::pair<long, int>(it->second.recentIndex, it->second.count);
        };
        // The lower recentIndex comes first: of two names at 3 and 10, the one at 3 is chosen.
        std::stable_sort(best.begin(), best.end(), [&](const std::string& a, const std::string& b) {
            const auto ra = rank(a), rb = rank(b);
            if (ra.first != rb.first) return ra.first < rb.first;
            return ra.second > rb.second;
        });
        // Equal at the top means the history does not separate them, for instance when neither was
        // ever used. Guessing is worse than offering nothing.
        if (rank(best[0]).first == rank(best[1]).first) return std::nullopt;
        chosen = best.front();
    }
    const auto start = o.cmd.find(*name);
    std::string text = o.cmd;
    text.replace(start, name->size(), chosen);
    if (text == o.cmd) return std::nullopt;
    // A name the user has run before earns more confidence than one merely found; 0.9 and 0.86
    // both clear the 0.85 threshold.
    if (auto it = stats.find(chosen); it != stats.end() && it->second.count > 0)
        return suggestion(text, why("advisor.didYouMeanUsed", {chosen}), 0.9);
    return suggestion(text, why("advisor.didYouMean", {chosen}), 0.86);
}

// The order sets the priority, as the first suggestion through the gate wins. A declared project
// dependency is therefore installed locally before Homebrew is considered, and a tool's own
// proposal comes before guessing by distance.
const std::vector<Rule>& rules() {
    static const std::vector<Rule> list = {packageManagerInstall, brewInstall,         pythonModule,
                                           missingScript,         portInUse,           permissionDenied,
                                           noSuchFileTypo,        cdUnquotedSpacePath, noUpstreamBranch,
                                           toolProposal,          commandNotFoundTypo};
    return list;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) out += (i ? "\n" : "") + lines[i];
    return out;
}

}  // namespace

// Maps the command typed to the formula that provides it, because the two can differ: "rg" comes
// from ripgrep, "convert" from imagemagick. A command not in the table gets no Homebrew
// suggestion.
const std::map<std::string, std::string>& FailureAdvisor::brewFormulaByCommand() {
    static const std::map<std::string, std::string> table = {
        {"jq", "jq"},        {"wget", "wget"},   {"tree", "tree"},     {"htop", "htop"},
        {"gh", "gh"},        {"rg", "ripgrep"},  {"fd", "fd"},         {"bat", "bat"},
        {"fzf", "fzf"},      {"eza", "eza"},     {"ffmpeg", "ffmpeg"}, {"convert", "imagemagick"},
        {"gsed", "gnu-sed"}, {"watch", "watch"}, {"pnpm", "pnpm"},     {"yarn", "yarn"},
        {"cmake", "cmake"},  {"ninja", "ninja"}, {"uv", "uv"}};
    return table;
}

// The lock file tells which tool the project uses. With several present the first test wins, so
// pnpm goes before yarn and yarn before bun; with none the answer is npm.
std::string FailureAdvisor::packageManager(const std::string& cwd) {
    if (exists(cwd + "/pnpm-lock.yaml")) return "pnpm";
    if (exists(cwd + "/yarn.lock")) return "yarn";
    if (exists(cwd + "/bun.lockb") || exists(cwd + "/bun.lock")) return "bun";
    return "npm";
}

// Searches this process's own PATH, with a short default when it is unset, not the index of
// command names.
bool FailureAdvisor::commandExists(std::string_view name) {
    const char* path = std::getenv("PATH");
    const std::string folders = path ? path : "/usr/bin:/bin:/opt/homebrew/bin";
    std::size_t at = 0;
    while (at <= folders.size()) {
        const auto colon = folders.find(':', at);
        const auto folder = folders.substr(at, colon == std::string::npos ? std::string::npos : colon - at);
        // Empty parts are skipped: "/a::/b" tests /a and /b only, although a shell would read the
        // gap as the current folder.
        if (!folder.empty() && isExecutableFile(folder + "/" + std::string(name))) return true;
        if (colon == std::string::npos) break;
        at = colon + 1;
    }
    return false;
}

bool FailureAdvisor::passesGate(const FailureSuggestion& s, const CommandOutcome& outcome) {
    if (CommandSafety::classify(s.text) != CommandSafety::Risk::safe) return false;
    if (!CommandSafety::isCleanSingleLine(s.text, maxLineBytes)) return false;
    // A line with several commands passes only if nothing but its first word changed: "gti pull &&
    // make" may become "git pull && make", since the rest is what the user typed.
    return CommandSafety::isSingleCommand(s.text) || isHeadOnlyEdit(s.text, outcome.cmd);
}

std::optional<FailureSuggestion> FailureAdvisor::advise(const CommandOutcome& outcome) {
    return advise(outcome, HistoryStore::shared());
}

std::optional<FailureSuggestion> FailureAdvisor::advise(const CommandOutcome& outcome, HistoryStore& history) {
    const std::string output = joined(outcome.tail);
    // A suggestion stopped by the gate does not end the search; the next rule still gets its turn.
    for (const auto& rule : rules())
        if (auto s = rule(outcome, output, history); s && passesGate(*s, outcome)) return s;
    return std::nullopt;
}

bool FailureAdvisor::verifyCorrection(std::string_view candidate, std::string_view failed, std::string_view output) {
    return verifyCorrection(candidate, failed, output, HistoryStore::shared());
}

// Refuses a candidate on its form first, then accepts it on the first piece of evidence found: the
// user ran it before, the tool's output proposed it, or only the command name changed, and to a
// known one close by.
bool FailureAdvisor::verifyCorrection(std::string_view rawCandidate, std::string_view rawFailed,
                                      std::string_view output, HistoryStore& history) {
    const std::string candidate = trimHorizontal(rawCandidate);
    const std::string failed = trimHorizontal(rawFailed);
    if (candidate.empty() || candidate == failed) return false;
    if (CommandSafety::classify(candidate) != CommandSafety::Risk::safe) return false;
    if (!CommandSafety::isCleanSingleLine(candidate, maxLineBytes)) return false;
    // Comes before any evidence is weighed, so a line with a secret in it is refused even if it
    // stands in the history.
    if (SecretGuard::containsSecret(candidate)) return false;
    if (CommandSafety::isSingleCommand(candidate)) {
        const auto& commands = history.commands();
        if (history.contains(candidate) || std::find(commands.begin(), commands.end(), candidate) != commands.end())
            return true;
    }
    if (!output.empty())
        if (auto word = attestedWord(output))
            if (auto swapped = singleTokenSwap(rawFailed, *word); swapped && trimHorizontal(*swapped) == candidate)
                return true;
    if (!isHeadOnlyEdit(candidate, failed)) return false;
    // Without a space find() gives npos and the whole line is the name.
    const std::string newName = candidate.substr(0, candidate.find(' '));
    const std::string oldName = failed.substr(0, failed.find(' '));
    if (newName.find('/') != std::string::npos || characterCount(newName) < 2) return false;
    // Up to two edits are allowed whatever the length, with swapped neighbours counted as one. The
    // name must also exist, on the search path or, failing that, in the history or among the
    // builtins.
    if (editDistance(newName, oldName, 2) > 2) return false;
    const auto index = pathCommandsByLength();
    if (auto it = index.find(characterCount(newName)); it != index.end())
        if (std::find(it->second.begin(), it->second.end(), newName) != it->second.end()) return true;
    return history.commandNameStats().count(newName) > 0 || shellBuiltins().count(newName) > 0;
}

}  // namespace tarnwick
