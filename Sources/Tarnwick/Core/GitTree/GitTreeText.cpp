/*
 * Builds the argument lists for git and turns the output into the records the model publishes.
 * Most builders pair with a reader, and the caller runs git in between; loadGraph() instead makes
 * its own git calls through the function it is given. Each pair shares one text format, so a
 * change to a format string needs the same change in its reader. Readers skip rows they cannot
 * split and replace unreadable numbers with zero or nothing, so odd output gives a smaller result
 * and not an error. No results are kept between calls.
 */
#include "Tarnwick/Core/GitTree/GitTreeText.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <map>
#include <regex>
#include <set>
#include <span>
#include <unordered_map>
#include <unordered_set>

#include "Tarnwick/Core/AgentActivity/AgentText.h"

namespace tarnwick::gittree {

namespace {

// Fields are cut at NUL: git refuses it in a message or a name, while any
// other control byte may sit in a subject, an author or a body.
constexpr char fieldSeparator = '\0';
// A log record's fields: hash, short hash, parents, author, time, subject,
// then the trailers with the short statistics after them.
constexpr std::size_t logFields = 7;

// Splits at `sep` into at most maxSplits + 1 pieces; with `dropEmpty`, empty
// pieces are left out and do not count as splits.
std::vector<std::string_view> split(std::string_view text, char sep, std::size_t maxSplits, bool dropEmpty) {
    // The pieces are views into `text`, not copies, so they must not outlive it.
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    std::size_t splits = 0;
    // The last piece keeps any further separators: "1\t2\ta\tb" with two splits gives "1", "2" and
    // "a\tb".
    while (splits < maxSplits) {
        const std::size_t at = text.find(sep, start);
        if (at == std::string_view::npos) break;
        std::string_view piece = text.substr(start, at - start);
        start = at + 1;
        if (dropEmpty && piece.empty()) continue;
        parts.push_back(piece);
        ++splits;
    }
    std::string_view rest = text.substr(std::min(start, text.size()));
    // Without dropEmpty the result has at least one piece, even for empty text; readDetail()
    // relies on that when it reads the first piece unchecked.
    if (!(dropEmpty && rest.empty())) parts.push_back(rest);
    return parts;
}

// The largest size_t, so the search ends when no separator is left and not by count.
constexpr std::size_t unlimited = static_cast<std::size_t>(-1);

std::vector<std::string_view> lines(std::string_view text) { return split(text, '\n', unlimited, true); }

// The whole text must be a number in range: "12" gives 12, while "-", "12a" and an empty text give
// nothing. A leading plus is removed by hand because from_chars does not accept one.
std::optional<std::int64_t> integer(std::string_view text) {
    std::int64_t value = 0;
    const char* end = text.data() + text.size();
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || ptr != end) return std::nullopt;
    return value;
}

// Unreadable text gives 0, which loadGraph() turns into the start of the system clock's epoch.
double seconds(std::string_view text) {
    double value = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end) return 0;
    return value;
}

std::string lower(std::string_view text) {
    std::string out(text);
    // The parameter is unsigned char because tolower is undefined for negative values, which bytes
    // of non-ASCII names can be as plain char.
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

struct Tips {
    std::vector<std::string> branches;
    std::vector<std::string> remotes;
    std::vector<std::string> tags;
};

std::unordered_map<std::string, Tips> readTips(std::string_view refs) {
    std::unordered_map<std::string, Tips> tips;
    for (std::string_view line : lines(refs)) {
        // Empty pieces are kept: a branch row such as "abc\t\trefs/heads/main" has an empty middle
        // column and must still count as three.
        const auto parts = split(line, '\t', unlimited, false);
        if (parts.size() != 3) continue;
        // For an annotated tag the first column is the tag object and the second the commit it
        // points to. Taking the second when present files the tag under the hash that the log
        // prints.
        const std::string commit(parts[1].empty() ? parts[0] : parts[1]);
        const std::string_view ref = parts[2];
        if (ref.starts_with("refs/tags/")) {
            tips[commit].tags.emplace_back(ref.substr(10));
        } else if (ref.starts_with("refs/heads/")) {
            // The cut is the length of the prefix, so names with slashes stay whole:
            // "refs/heads/feature/x" gives "feature/x".
            tips[commit].branches.emplace_back(ref.substr(11));
        } else if (ref.starts_with("refs/remotes/")) {
            // The remote's default-branch alias is not a branch of its own.
            if (!ref.ends_with("/HEAD")) tips[commit].remotes.emplace_back(ref.substr(13));
        }
    }
    return tips;
}

// Plain substring tests on lower-cased text, so a marker also matches inside a longer word. The
// bot suffix is looked for in the author only.
bool isAgent(std::string_view coAuthors, std::string_view author) {
    const std::string co = lower(coAuthors);
    const std::string who = lower(author);
    return contains(co, "claude") || contains(co, "codex") || contains(co, "gemini") || contains(who, "claude") ||
           contains(who, "[bot]");
}

}  // namespace

std::vector<std::string> refsArguments() {
    // %09 is a tab, matching the split in readTips(). The rows come sorted by ref name by default,
    // so unchanged refs give the same text and the model can compare it as a signature.
    return {"for-each-ref", "--format=%(objectname)%09%(*objectname)%09%(refname)", "refs/heads", "refs/remotes",
            "refs/tags"};
}

Graph loadGraph(std::string_view refs, std::int64_t limit, const GitCall& git) {
    Graph graph;
    // Topological order puts children before their parents, which assignLanes() needs. A failed
    // log counts as empty text and gives a graph without commits.
    const std::string log =
        git({"log", "--topo-order", "-n", std::to_string(limit), "--shortstat", "--no-ext-diff", "--no-textconv",
             "--pretty=format:%x00%H%x00%h%x00%P%x00%an%x00%at%x00%s%x00"
             "%(trailers:key=Co-Authored-By,valueonly,separator=;)",
             "HEAD", "--branches", "--remotes"})
            .value_or("");
    const auto tips = readTips(refs);

    // Stays empty when the branch has no upstream, and then no commit is marked unpushed.
    graph.upstreamSha = git({"rev-parse", "@{u}"});
    if (const auto counts = git({"rev-list", "--left-right", "--count", "@{u}...HEAD"})) {
        const auto parts = split(*counts, '\t', unlimited, true);
        if (parts.size() == 2) {
            // The upstream stands left of the three dots, so the first number counts commits only
            // it has: "2\t3" means 2 behind and 3 ahead.
            graph.behind = integer(parts[0]).value_or(0);
            graph.ahead = integer(parts[1]).value_or(0);
        }
    }
    std::unordered_set<std::string> unpushed;
    if (graph.upstreamSha && graph.ahead > 0) {
        if (const auto list = git({"rev-list", "@{u}..HEAD"}))
            for (std::string_view sha : lines(*list)) unpushed.emplace(sha);
    }

    // Static, so the pattern is compiled once and not per load. Both counts are optional: "1 file
    // changed, 4 deletions(-)" leaves the second group unmatched and the additions at 0.
    static const std::regex shortStat(
        R"((\d+) files? changed(?:, (\d+) insertions?\(\+\))?(?:, (\d+) deletions?\(-\))?)");
    // Every record opens with a NUL and holds a fixed number of them, so the
    // pieces after the first come in groups of seven.
    const auto pieces = split(log, fieldSeparator, unlimited, false);
    // Starts at 1 to pass the empty piece before the first NUL. Two records make 15 pieces, read
    // at 1 and 8; an empty log makes one piece and skips the loop, and an incomplete last record
    // is left out.
    for (std::size_t at = 1; at + logFields <= pieces.size(); at += logFields) {
        const std::span<const std::string_view> fields(pieces.data() + at, logFields);
        Commit c;
        c.id = fields[0];
        c.shortSha = fields[1];
        // A root commit has an empty parents field, and dropping empty pieces leaves its list
        // empty.
        for (std::string_view p : split(fields[2], ' ', unlimited, true)) c.parents.emplace_back(p);
        c.author = firstCharacters(fields[3], subjectLimit);
        c.date = Time(std::chrono::duration_cast<Time::duration>(std::chrono::duration<double>(seconds(fields[4]))));
        c.subject = firstCharacters(fields[5], subjectLimit);
        const std::string tail(fields[6]);
        std::smatch m;
        if (std::regex_search(tail, m, shortStat)) {
            if (m[2].matched) c.add = integer(m[2].str()).value_or(0);
            if (m[3].matched) c.del = integer(m[3].str()).value_or(0);
        }
        const auto tailLines = lines(tail);
        // The trailers are joined by semicolons and come before the statistics. Without trailers
        // the first line is the statistics line, which holds none of the markers.
        c.agent = isAgent(tailLines.empty() ? std::string_view() : tailLines.front(), c.author);
        c.isMerge = c.parents.size() > 1;
        c.unpushed = unpushed.count(c.id) > 0;
        if (auto it = tips.find(c.id); it != tips.end()) {
            c.branchTips = it->second.branches;
            c.remoteTips = it->second.remotes;
            c.tags = it->second.tags;
        }
        graph.commits.push_back(std::move(c));
    }
    assignLanes(graph.commits);

    // All ids are gathered before any edge is made, since parents come later in the list. A parent
    // beyond the limit is not among them, so each edge has both its ends in the graph.
    std::unordered_set<std::string> loaded;
    for (const Commit& c : graph.commits) loaded.insert(c.id);
    for (const Commit& c : graph.commits)
        for (const std::string& p : c.parents)
            if (loaded.count(p)) graph.edges.push_back({.childSha = c.id, .parentSha = p});
    return graph;
}

// Walks the rows from children to parents and gives each the slot that waits for it. For a merge M
// of A and B, both with parent R, in the order M, A, B, R: M takes lane 0 and leaves A in slot 0
// and B in slot 1, A and B each then wait for R in their own slots, and R takes lane 0 and frees
// both. The lanes are 0, 0, 1, 0.
void assignLanes(std::vector<Commit>& commits) {
    // Each slot holds the sha it waits for; nullopt is a free slot.
    std::vector<std::optional<std::string>> slots;
    auto lowestFree = [&] {
        // The leftmost free slot is reused before a new one is added, which keeps the graph
        // narrow.
        for (std::size_t i = 0; i < slots.size(); ++i)
            if (!slots[i]) return i;
        slots.emplace_back();
        return slots.size() - 1;
    };
    for (Commit& c : commits) {
        std::optional<std::size_t> lane;
        for (std::size_t i = 0; i < slots.size(); ++i) {
            if (slots[i] == c.id) {
                // The leftmost match gives the lane, but the loop goes on so that the other slots
                // waiting for this commit are freed as well.
                if (!lane) lane = i;
                slots[i].reset();  // branches converging here end here
            }
        }
        // No child in the list waits for this commit, so it opens a lane of its own.
        if (!lane) lane = lowestFree();
        if (c.parents.empty()) {
            slots[*lane].reset();
        } else {
            // The first parent inherits the lane, so a line of development runs straight down. It
            // may already be awaited in another slot; the two then meet at that parent's row.
            slots[*lane] = c.parents.front();
        }
        for (std::size_t p = 1; p < c.parents.size(); ++p) {
            // A further parent that is already awaited shares that slot; a second one would open a
            // lane for nothing.
            if (std::find(slots.begin(), slots.end(), c.parents[p]) != slots.end()) continue;
            const std::size_t at = lowestFree();
            slots[at] = c.parents[p];
        }
        c.lane = static_cast<std::int64_t>(*lane);
    }
}

std::vector<std::string> statusArguments() { return {"status", "--porcelain"}; }

// Comparing with HEAD counts staged and unstaged changes together; untracked files do not appear
// here.
std::vector<std::string> numstatArguments() { return {"diff", "HEAD", "--numstat", "--no-ext-diff", "--no-textconv"}; }

Wip readWip(std::string_view status, std::string_view numstat) {
    Wip wip;
    std::map<std::string, std::pair<std::int64_t, std::int64_t>, std::less<>> counts;
    for (std::string_view line : lines(numstat)) {
        const auto parts = split(line, '\t', 2, true);
        if (parts.size() != 3) continue;
        // git prints "-" for a file without line counts (a binary file).
        const std::int64_t added = integer(parts[0]).value_or(0);
        const std::int64_t deleted = integer(parts[1]).value_or(0);
        counts[std::string(parts[2])] = {added, deleted};
        // The totals are summed from all readable numstat rows, so they also cover files beyond
        // the limit on the list below.
        wip.add += added;
        wip.del += deleted;
    }
    for (std::string_view line : lines(status)) {
        // The shortest usable row has two status letters, a space and one character of name.
        if (line.size() < 4) continue;
        std::string_view code = line.substr(0, 2);
        while (!code.empty() && (code.front() == ' ' || code.front() == '\t')) code.remove_prefix(1);
        while (!code.empty() && (code.back() == ' ' || code.back() == '\t')) code.remove_suffix(1);
        FileChange f;
        f.status = std::string(code.substr(0, code.empty() ? 0 : 1));
        f.name = std::string(line.substr(3));
        // A file without a numstat row, such as an untracked one, keeps its counts empty, unlike a
        // binary file, which gets 0.
        if (auto it = counts.find(f.name); it != counts.end()) {
            f.add = it->second.first;
            f.del = it->second.second;
        }
        wip.files.push_back(std::move(f));
        if (wip.files.size() == wipFileLimit) break;
    }
    return wip;
}

std::vector<std::string> detailArguments(const std::string& sha) {
    return {"show",
            sha,
            "--numstat",
            "--no-ext-diff",
            "--no-textconv",
            "--date=format:%Y-%m-%d %H:%M",
            "--pretty=format:%an%x00%ad%x00%B%x00"};
}

CommitDetail readDetail(std::string_view show) {
    CommitDetail d;
    // Three splits give author, date, message and, as one piece, the numstat rows after the last
    // NUL.
    const auto pieces = split(show, fieldSeparator, 3, false);
    d.author = firstCharacters(pieces[0], subjectLimit);
    if (pieces.size() > 1) d.date = pieces[1];
    if (pieces.size() > 2) d.body = firstCharacters(agenttext::trimWhitespace(pieces[2]), messageLimit);
    if (pieces.size() < 4) return d;
    for (std::string_view line : lines(pieces[3])) {
        const auto parts = split(line, '\t', 2, true);
        if (parts.size() != 3) continue;
        // Here a binary file's "-" stays an empty count, while readWip() turns it into 0.
        d.files.push_back(
            {.status = "", .name = std::string(parts[2]), .add = integer(parts[0]), .del = integer(parts[1])});
        if (d.files.size() == detailFileLimit) break;
    }
    return d;
}

std::vector<std::string> fileDiffArguments(const std::string& sha, const std::string& file) {
    // The double dash makes git take `file` as a path even where a branch or tag has the same
    // name.
    return {"show", "--no-ext-diff", "--no-textconv", sha, "--", file};
}

std::string readFileDiff(std::string_view show) {
    const std::size_t at = show.find("\ndiff --git ");
    // Cuts the commit header; the result starts with the newline before the first diff line. Text
    // without such a line is returned whole.
    return std::string(at == std::string_view::npos ? show : show.substr(at));
}

std::vector<std::string> wipDiffArguments() { return {"diff", "--no-ext-diff", "--no-textconv", "HEAD"}; }

std::string firstCharacters(std::string_view text, std::size_t n) {
    // A character is at least one byte: a short text needs no counting.
    if (text.size() <= n) return std::string(text);
    // Reached by byte length alone, so a text with many multi-byte characters may come here and
    // still be within the limit.
    return agenttext::prefixCharacters(text, n);
}

}  // namespace tarnwick::gittree
