/*
 * Two jobs meet here: an index of the command names in the search folders, grouped by length, and
 * text helpers that find a mistyped or suggested name and judge how close two words are. The index
 * lives in one process-wide state. The first request scans on the calling thread; later ones
 * return what is cached and, once it is too old, start a scan on the thread pool whose result is
 * queued back to the application's thread. The state has no lock, so the index functions that use
 * it belong on that thread.
 */
#include "Tarnwick/Core/Suggest/CommandIndex.h"

#include <dirent.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <QRegularExpression>
#include <QThreadPool>
#include <algorithm>
#include <cstdlib>
#include <numeric>

#include "Ansiloom/Unicode/GraphemeSegmenter.h"
#include "Ansiloom/Unicode/Utf8.h"
#include "Tarnwick/Core/History/HistoryStore.h"
#include "Tarnwick/Core/Launch/LoginShellPath.h"
#include "Tarnwick/Core/Secrets/PatternList.h"

namespace tarnwick {

namespace {

struct IndexState {
    struct Cache {
        std::chrono::steady_clock::time_point at;
        CommandIndex::ByLength byLength;
    };
    std::optional<Cache> pathCache;
    bool pathRefreshing = false;
    // An empty clock means the steady clock, and an empty scan means the real folder scan.
    CommandIndex::Clock clock;
    std::function<CommandIndex::ByLength()> scan;
    // Bumped by setForTesting, so a refresh started before it is dropped.
    int generation = 0;
};

IndexState& state() {
    static IndexState s;
    return s;
}

std::chrono::steady_clock::time_point now() {
    auto& s = state();
    return s.clock ? s.clock() : std::chrono::steady_clock::now();
}

CommandIndex::ByLength runScan() {
    auto& s = state();
    return s.scan ? s.scan() : CommandIndex::scanPathCommands();
}

// With keepEmpty, "ls  -l" split at spaces gives "ls", "" and "-l", so joining with single spaces
// restores the text exactly. Without it the empty piece is dropped.
std::vector<std::string> split(std::string_view text, char separator, bool keepEmpty) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (true) {
        const auto hit = text.find(separator, at);
        const auto piece = text.substr(at, hit == std::string_view::npos ? std::string_view::npos : hit - at);
        if (keepEmpty || !piece.empty()) out.emplace_back(piece);
        if (hit == std::string_view::npos) return out;
        at = hit + 1;
    }
}

std::optional<std::string> group1(const char* pattern, std::string_view text) {
    const auto re = compilePattern(QString::fromUtf8(pattern));
    const auto match = re.match(qs(text));
    if (!match.hasMatch()) return std::nullopt;
    return utf8(match.captured(1));
}

// Splits into user-perceived characters: a letter followed by a combining accent is one element,
// so editDistance charges one edit for it rather than two.
std::vector<std::u32string> graphemes(std::string_view text) {
    std::vector<std::u32string> out;
    ansiloom::GraphemeSegmenter segmenter;
    for (char32_t c : ansiloom::utf8ToScalars(text)) {
        if (out.empty() || !segmenter.joins(c))
            out.emplace_back(1, c);
        else
            out.back().push_back(c);
    }
    return out;
}

// Only the first space divides: "git  push" gives "git" and " push". A line without a space has no
// rest, which differs from an empty one.
std::pair<std::string, std::optional<std::string>> headAndRest(const std::string& line) {
    const auto space = line.find(' ');
    if (space == std::string::npos) return {line, std::nullopt};
    return {line.substr(0, space), line.substr(space + 1)};
}

}  // namespace

const std::vector<std::string>& CommandIndex::fixedSearchFolders() {
    static const std::vector<std::string> folders = {"/usr/bin",          "/bin",          "/usr/sbin", "/sbin",
                                                     "/opt/homebrew/bin", "/usr/local/bin"};
    return folders;
}

const std::set<std::string>& CommandIndex::shellBuiltins() {
    static const std::set<std::string> names = {
        "export", "cd",       "source",  "alias", "unalias",  "unset",   "eval",   "exec",
        "setopt", "unsetopt", "typeset", "local", "readonly", "declare", "shift",  "return",
        "exit",   "fg",       "bg",      "jobs",  "wait",     "trap",    "ulimit", "umask",
        "hash",   "rehash",   "history", "type",  "command",  "builtin", "disown"};
    return names;
}

// Folders of the search path come before the fixed ones, and a folder named twice is read once.
CommandIndex::ByLength CommandIndex::scanFolders(std::string_view searchPath) {
    std::vector<std::string> folders;
    for (auto& piece : split(searchPath, ':', false))
        if (std::find(folders.begin(), folders.end(), piece) == folders.end()) folders.push_back(std::move(piece));
    for (const auto& fixed : fixedSearchFolders())
        if (std::find(folders.begin(), folders.end(), fixed) == folders.end()) folders.push_back(fixed);
    ByLength out;
    std::set<std::string> taken;
    for (const auto& folder : folders) {
        DIR* dir = ::opendir(folder.c_str());
        // A folder that cannot be opened is skipped and the others still count.
        if (!dir) continue;
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name.empty() || name.front() == '.') continue;
            // A name present in several folders is listed once, at its first appearance.
            if (!taken.insert(name).second) continue;
            out[characterCount(name)].push_back(name);
        }
        ::closedir(dir);
    }
    return out;
}

CommandIndex::ByLength CommandIndex::scanPathCommands() { return scanFolders(LoginShellPath::childPath()); }

// The first call blocks for a whole scan. Afterwards an outdated index is still returned at once,
// and the refreshed one shows up in a later call.
CommandIndex::ByLength CommandIndex::pathCommandsByLength() {
    auto& s = state();
    if (!s.pathCache) {
        s.pathCache = IndexState::Cache{.at = now(), .byLength = runScan()};
        return s.pathCache->byLength;
    }
    if (now() - s.pathCache->at > refreshAge && !s.pathRefreshing) refreshPathIndexInBackground();
    return s.pathCache->byLength;
}

void CommandIndex::refreshPathIndexInBackground() {
    auto& s = state();
    if (s.pathRefreshing) return;
    s.pathRefreshing = true;
    // Generation and scan are copied before the work is queued, so the worker never reads the
    // shared state.
    const int generation = s.generation;
    auto scan = s.scan;
    QThreadPool::globalInstance()->start([generation, scan] {
        auto result = scan ? scan() : scanPathCommands();
        auto* app = QCoreApplication::instance();
        if (!app) return;
        // Queuing to the application object makes the cache change on its thread, in turn with the
        // readers there. The age of the new cache runs from this moment, not from the start of the
        // scan.
        QMetaObject::invokeMethod(
            app,
            [generation, result = std::move(result)]() mutable {
                auto& s = state();
                // A reset has already cleared the refreshing flag, and a newer refresh may have
                // set it again, so an outdated result leaves the flag alone as well as the cache.
                if (s.generation != generation) return;
                s.pathCache = IndexState::Cache{.at = now(), .byLength = std::move(result)};
                s.pathRefreshing = false;
            },
            Qt::QueuedConnection);
    });
}

void CommandIndex::setForTesting(Clock clock, std::function<ByLength()> scan) {
    auto& s = state();
    s.clock = std::move(clock);
    s.scan = std::move(scan);
    s.pathCache.reset();
    s.pathRefreshing = false;
    ++s.generation;
}

bool CommandIndex::isRefreshing() { return state().pathRefreshing; }

// Counts insertions, deletions, substitutions and swaps of neighbours, each as 1: "gti" to "git"
// is 1. A result above limit means only "too far" and need not be the true distance or exactly
// limit + 1, so callers should test for greater than limit.
int CommandIndex::editDistance(std::u32string_view a, std::u32string_view b, int limit) {
    const auto m = static_cast<int>(a.size());
    const auto n = static_cast<int>(b.size());
    // Each edit changes the length by at most one, so the difference in length is a lower bound.
    if (std::abs(m - n) > limit) return limit + 1;
    if (m == 0) return n;
    if (n == 0) return m;
    std::vector<int> twoBack(n + 1), previous(n + 1), current(n + 1);
    // Row 0: reaching the first j characters of b from nothing takes j insertions.
    std::iota(previous.begin(), previous.end(), 0);
    for (int i = 1; i <= m; ++i) {
        current[0] = i;
        int smallest = current[0];
        for (int j = 1; j <= n; ++j) {
            const int cost = a[i - 1] == b[j - 1] ? 0 : 1;
            int cell = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + cost});
            // A swap continues from two rows and two columns back, which is why a third row is
            // kept. For "gti" and "git" the last cell takes twoBack[1] + 1 = 0 + 1.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                cell = std::min(cell, twoBack[j - 2] + 1);
            current[j] = cell;
            smallest = std::min(smallest, cell);
        }
        // No later row can come back within the limit. A swap skips this row, but the row before
        // it is then at least limit everywhere, and the swap adds 1.
        if (smallest > limit) return limit + 1;
        // The two swaps rotate the rows: previous becomes the row just filled, and current gets
        // the oldest one to overwrite.
        std::swap(twoBack, previous);
        std::swap(previous, current);
    }
    return previous[n];
}

int CommandIndex::editDistance(std::string_view a, std::string_view b, int limit) {
    return editDistance(ansiloom::utf8ToScalars(a), ansiloom::utf8ToScalars(b), limit);
}

// Unlike the limited form, this compares whole graphemes and has no swap step, so "gti" to "git"
// costs 2 here. The two forms are not interchangeable.
int CommandIndex::editDistance(std::string_view a, std::string_view b) {
    const auto x = graphemes(a);
    const auto y = graphemes(b);
    if (x.empty()) return static_cast<int>(y.size());
    if (y.empty()) return static_cast<int>(x.size());
    std::vector<int> previous(y.size() + 1), current(y.size() + 1);
    std::iota(previous.begin(), previous.end(), 0);
    for (std::size_t i = 1; i <= x.size(); ++i) {
        current[0] = static_cast<int>(i);
        for (std::size_t j = 1; j <= y.size(); ++j)
            current[j] =
                std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + (x[i - 1] == y[j - 1] ? 0 : 1)});
        std::swap(previous, current);
    }
    return previous[y.size()];
}

std::optional<std::string> CommandIndex::notFoundName(std::string_view in) {
    // This form must be tried first: in "zsh: command not found: foo" the second pattern would
    // capture "zsh".
    if (auto name = group1("command not found:? '?([A-Za-z0-9@_./-]+)'?", in)) return name;
    return group1("([A-Za-z0-9@_./-]+): command not found", in);
}

std::optional<std::string> CommandIndex::attestedWord(std::string_view in) {
    // The plural heading introduces several candidates, so no single word is attested.
    if (in.find("The most similar commands are") != std::string_view::npos) return std::nullopt;
    static const char* const forms[] = {
        "The most similar command is\\s*\\n\\s*([A-Za-z0-9][A-Za-z0-9._:-]*)",
        "[Dd]id you mean[^\\n]*?[`'\"\\x{2018}\\x{201C}]([A-Za-z0-9][A-Za-z0-9._:-]*)[`'\"\\x{2019}\\x{201D}]",
        "[Dd]id you mean\\s+([A-Za-z0-9][A-Za-z0-9._:-]*)\\?",
    };
    for (const char* form : forms)
        if (auto word = group1(form, in)) return word;
    return std::nullopt;
}

// Replaces the one token that lies within two edits of the wanted word: "git psuh origin" with
// "push" gives "git push origin". Nothing is returned if the word is already a token or if no
// token, or more than one, is close.
std::optional<std::string> CommandIndex::singleTokenSwap(std::string_view line, std::string_view to) {
    auto tokens = split(line, ' ', true);
    if (std::find(tokens.begin(), tokens.end(), to) != tokens.end()) return std::nullopt;
    std::optional<std::size_t> near;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const auto& token = tokens[i];
        // The length test comes first and so keeps front() away from the empty tokens that split
        // preserved. One-character tokens are passed over because they lie within two edits of
        // every two-character word.
        if (characterCount(token) < 2 || token.front() == '-') continue;
        if (editDistance(token, to, 2) > 2) continue;
        if (near) return std::nullopt;  // two candidates: ambiguous
        near = i;
    }
    if (!near) return std::nullopt;
    tokens[*near] = std::string(to);
    std::string joined;
    for (std::size_t i = 0; i < tokens.size(); ++i) joined += (i ? " " : "") + tokens[i];
    if (joined == line) return std::nullopt;
    return joined;
}

// True when only the command word differs: "gti status" against "git status". A different
// argument, a rest on one side only or an identical head gives false. Spaces inside the rest
// count, since only the ends are trimmed.
bool CommandIndex::isHeadOnlyEdit(std::string_view candidate, std::string_view of) {
    const auto [headA, restA] = headAndRest(trimHorizontal(candidate));
    const auto [headB, restB] = headAndRest(trimHorizontal(of));
    if (headA == headB) return false;
    if (restA.has_value() != restB.has_value()) return false;
    return !restA || *restA == *restB;
}

}  // namespace tarnwick
