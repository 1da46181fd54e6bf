/*
 * Turns a pointer position on the terminal screen into a link target, and decides whether a target
 * may go to the desktop. linkTarget drives the search: it cuts out the token under the pointer,
 * then tries readings from the most literal to the most speculative, returning at the first file
 * and holding folders back. The path readings end in resolveWithAnnotations, which asks the file
 * resolver for the text and then for shorter prefixes. openRefusal is a separate step that
 * linkTarget does not call, so finding a target does not mean it may be opened.
 */
#include "Tarnwick/Core/Links/LinkFinder.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <set>

#include "Ansiloom/Links/LinkDetection.h"
#include "Tarnwick/Core/FileRefs/FileReferenceResolver.h"
#include "Tarnwick/Core/Links/EmbeddedPaths.h"

namespace tarnwick::links {

namespace {

std::string joinChars(const std::vector<std::string>& chars, std::size_t from, std::size_t to) {
    std::string out;
    for (std::size_t i = from; i < to && i < chars.size(); ++i) out += chars[i];
    return out;
}

// Kept as clusters so that a separator of several bytes is matched as one character.
const std::set<std::string>& annotationSeparators() {
    static const std::set<std::string> set = [] {
        std::set<std::string> s;
        for (auto& c :
             graphemeClusters("(\xEF\xBC\x88[\xE3\x80\x8C\xE3\x80\x90{<\xEF\xBC\x9C:\xEF\xBC\x9A,\xE3\x80\x81;"
                              "\xEF\xBC\x9B"))
            s.insert(c);
        return s;
    }();
    return set;
}

std::optional<std::string> resolve(std::string_view s, const Resolution& how, bool allowDirectory) {
    return FileReferenceResolver::resolve(s, how.roots, allowDirectory, how.searchDescendants, resolveScanLimit);
}

bool isSchemeChar(char c, bool first) {
    const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (first) return alpha;
    return alpha || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// A URL parses when it is printable ASCII without spaces; its scheme is what
// precedes the first ":" when that is a valid scheme name.
std::optional<std::string> schemeOf(std::string_view raw) {
    // A slash before the colon rules out a scheme, so "src/a.ts:42" remains a path. The result is
    // lower-cased for comparison but keeps its length, which isWebAddress uses to skip past it.
    for (unsigned char c : raw)
        if (c <= 0x20 || c >= 0x7F) return std::nullopt;
    const auto colon = raw.find(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    for (std::size_t i = 0; i < colon; ++i)
        if (!isSchemeChar(raw[i], i == 0)) return std::nullopt;
    std::string scheme(raw.substr(0, colon));
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
    return scheme;
}

std::optional<std::string> percentDecoded(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') {
            out += s[i];
            continue;
        }
        // Two characters must follow the percent sign, and the check below wants both consumed:
        // "%4" at the end or "%4g" fails the whole path instead of passing through as text.
        if (i + 2 >= s.size()) return std::nullopt;
        int value = 0;
        const auto [p, ec] = std::from_chars(s.data() + i + 1, s.data() + i + 3, value, 16);
        if (ec != std::errc() || p != s.data() + i + 3) return std::nullopt;
        // A NUL would cut the path short when it reaches the system.
        if (value == 0) return std::nullopt;
        out += static_cast<char>(value);
        i += 2;
    }
    return out;
}

// The path of a file: URL; nothing for another host, which is not this machine.
std::optional<std::string> fileURLPath(std::string_view raw) {
    // The caller has already matched the scheme, so the first five characters are "file:" in some
    // letter case.
    std::string_view rest = raw.substr(5);  // after "file:"
    if (rest.substr(0, 2) == "//") {
        rest.remove_prefix(2);
        const auto slash = rest.find('/');
        const std::string_view host = rest.substr(0, slash);
        if (!host.empty() && host != "localhost") return std::nullopt;
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    }
    // Cut before decoding, so that an escaped "#" stays part of the name: "/a%23b#L3" becomes
    // "/a#b".
    if (const auto end = rest.find_first_of("?#"); end != std::string_view::npos) rest = rest.substr(0, end);
    return percentDecoded(rest);
}

// An http or https address with a host.
bool isWebAddress(std::string_view text) {
    const auto scheme = schemeOf(text);
    if (!scheme || (*scheme != "http" && *scheme != "https")) return false;
    std::string_view rest = text.substr(scheme->size() + 1);
    if (rest.substr(0, 2) != "//") return false;
    rest.remove_prefix(2);
    const auto end = rest.find_first_of("/?#");
    std::string_view host = rest.substr(0, end);
    if (const auto at = host.rfind('@'); at != std::string_view::npos) host = host.substr(at + 1);
    if (host.empty() || host.front() == ':' || host.front() == '.') return false;
    for (unsigned char c : host)
        if (c <= 0x20 || c == 0x7F || c == '\\' || c == '"' || c == '<' || c == '>' || c == '^' || c == '`' ||
            c == '{' || c == '|' || c == '}')
            return false;
    return true;
}

LinkURL fileURL(std::string path) { return {LinkURL::Kind::file, std::move(path)}; }

bool namesDirectory(const LinkURL& url) { return url.kind == LinkURL::Kind::file && isExistingDirectory(url.text); }

// The character offset of the first occurrence of `needle` in `haystack`.
std::optional<int> characterOffset(const std::string& haystack, const std::string& needle) {
    // find() gives a byte offset, but pointer positions count characters, so the text before the
    // match is split into clusters and counted.
    const auto at = haystack.find(needle);
    if (at == std::string::npos) return std::nullopt;
    return static_cast<int>(graphemeClusters(std::string_view(haystack).substr(0, at)).size());
}

}  // namespace

std::optional<Cell> cellAt(double x, double y, double cellWidth, double cellHeight) {
    // Written as negated comparisons so that a NaN size is refused along with zero and negative
    // ones.
    if (!(cellWidth > 0) || !(cellHeight > 0)) return std::nullopt;
    // Qt's y grows downward: row 0 is the top row of the visible screen.
    return Cell{static_cast<int>(y / cellHeight), static_cast<int>(x / cellWidth)};
}

std::vector<std::string> annotationTrimmedCandidates(std::string_view s) {
    const auto chars = graphemeClusters(s);
    std::vector<std::string> out;
    // Starting at 1 keeps the candidates non-empty. "a.ts:42:7" yields "a.ts" and "a.ts:42", which
    // the reversal below puts longest first.
    for (std::size_t i = 1; i < chars.size(); ++i)
        if (annotationSeparators().count(chars[i])) out.push_back(joinChars(chars, 0, i));
    std::reverse(out.begin(), out.end());
    return out;
}

std::optional<int> lineNumber(std::string_view token) {
    std::vector<std::string_view> pieces;
    for (std::size_t start = 0; start <= token.size();) {
        auto end = token.find(':', start);
        if (end == std::string_view::npos) end = token.size();
        // Empty pieces are skipped, so "a.ts::42" still gives 42.
        if (end > start) pieces.push_back(token.substr(start, end - start));
        start = end + 1;
    }
    if (pieces.size() < 2) return std::nullopt;
    std::string_view digits = pieces[1];
    bool negative = false;
    // from_chars does not accept a plus sign, so the sign is taken off by hand: "+42" counts as 42
    // and "-42" gives nothing.
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    int value = 0;
    const auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // The whole piece must be a number that fits an int; "42abc" and an overflowing value both
    // give nothing.
    if (digits.empty() || ec != std::errc() || p != digits.data() + digits.size() || negative || value <= 0)
        return std::nullopt;
    return value;
}

std::string cleanCandidate(std::string_view candidate) {
    static constexpr std::string_view blanks = " \t\r\n\v\f";
    const auto a = candidate.find_first_not_of(blanks);
    if (a == std::string_view::npos) return {};
    std::string_view s = candidate.substr(a, candidate.find_last_not_of(blanks) - a + 1);
    // The size check keeps a lone quote from being taken for both halves of a pair.
    if (s.size() >= 2 && s.front() == s.back() && (s.front() == '\'' || s.front() == '"'))
        s = s.substr(1, s.size() - 2);
    return std::string(s);
}

std::optional<PointerTokenSpan> pathTokenSpan(const TuiScreen& screen, int row, int col, int cols) {
    if (row < 0 || row >= screen.rows()) return std::nullopt;
    // Widens the pointer's row to the full run of wrapped rows, so that a token broken by the
    // terminal's edge is read in one piece.
    int start = row, end = row;
    while (start >= 1 && screen.isWrapped(start)) --start;
    while (end + 1 < screen.rows() && screen.isWrapped(end + 1)) ++end;
    struct Entry {
        int row, col;
        std::string ch;
    };
    std::vector<Entry> cells;
    for (int r = start; r <= end; ++r)
        for (auto& c : screen.cells(r, cols)) cells.push_back({r, c.col, std::move(c.ch)});
    int pointer = -1;
    // The last cell at or before the pointer wins, so a column without a cell of its own belongs
    // to the character on its left.
    for (std::size_t i = 0; i < cells.size(); ++i)
        if (cells[i].row < row || (cells[i].row == row && cells[i].col <= col)) pointer = static_cast<int>(i);
    if (pointer < 0 || cells[static_cast<std::size_t>(pointer)].ch == " ") return std::nullopt;
    int first = pointer, last = pointer;
    while (first > 0 && cells[static_cast<std::size_t>(first - 1)].ch != " ") --first;
    while (last + 1 < static_cast<int>(cells.size()) && cells[static_cast<std::size_t>(last + 1)].ch != " ") ++last;
    // Punctuation is peeled from the ends only: "(src/a.ts)," becomes "src/a.ts", while the inner
    // colon of "a.ts:42:" survives. A token made up of nothing else gives no span.
    static const std::set<std::string> trailing{")", "]", ",", ".", ";", ":", "'", "\""};
    static const std::set<std::string> leading{"(", "[", "<", "'", "\""};
    while (last >= first && trailing.count(cells[static_cast<std::size_t>(last)].ch)) --last;
    while (first <= last && leading.count(cells[static_cast<std::size_t>(first)].ch)) ++first;
    if (first > last) return std::nullopt;
    PointerTokenSpan span;
    for (int i = first; i <= last; ++i) span.text += cells[static_cast<std::size_t>(i)].ch;
    const int count = last - first + 1;
    // The pointer may rest on a character that was peeled off; on the "(" of "(a.ts" the
    // difference is -1 and becomes 0.
    span.tapped = std::clamp(pointer - first, 0, count - 1);
    return span;
}

bool isExistingDirectory(const std::string& path) {
    // stat follows symbolic links, so a link to a folder counts as a folder.
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::optional<std::string> resolveWithAnnotations(std::string_view s, const Resolution& how, bool allowDirectory) {
    // The full text goes first, so a file whose name really contains a separator is found under
    // that name. The shortened prefixes never accept a folder; otherwise "src(old)" would lead to
    // "src".
    if (auto path = resolve(s, how, allowDirectory)) return path;
    for (const auto& candidate : annotationTrimmedCandidates(s))
        if (auto path = resolve(candidate, how, false)) return path;
    return std::nullopt;
}

std::optional<std::string> resolveExistingFile(std::string_view raw, const Resolution& how, bool allowDirectory) {
    const std::string cleaned = cleanCandidate(raw);
    if (cleaned.empty()) return std::nullopt;
    return resolveWithAnnotations(cleaned, how, allowDirectory);
}

std::optional<LinkURL> explicitLinkURL(std::string_view raw, const Resolution& how) {
    std::string path(raw);
    if (const auto scheme = schemeOf(raw)) {
        // Returned without a look at the host; openRefusal makes that check.
        if (*scheme == "http" || *scheme == "https") return LinkURL{LinkURL::Kind::web, std::string(raw)};
        if (*scheme != "file") return std::nullopt;
        auto local = fileURLPath(raw);
        // Another host or a broken escape ends here instead of being retried as a bare path.
        if (!local) return std::nullopt;
        path = std::move(*local);
    }
    if (auto resolved = resolveWithAnnotations(path, how, true)) return fileURL(std::move(*resolved));
    return std::nullopt;
}

std::optional<LinkTarget> embeddedLinkTarget(std::string_view raw, int rawTapped,
                                             const std::optional<std::string>& joined, const Resolution& how) {
    // The joined form is a second source, with the pointer's index moved to match: for "app.ts"
    // tapped at 2 inside "src/app.ts" the offset is 4, so the index is 6. A joined form that does
    // not contain the token is skipped.
    std::vector<std::pair<std::string, int>> sources{{std::string(raw), rawTapped}};
    if (joined && *joined != raw)
        if (auto offset = characterOffset(*joined, std::string(raw)))
            sources.emplace_back(*joined, *offset + rawTapped);
    std::optional<LinkTarget> folder;
    for (const auto& [text, tapped] : sources) {
        for (const auto& candidate : embeddedPathCandidates(text, tapped, embeddedCandidateLimit)) {
            const std::string cleaned = cleanCandidate(candidate);
            if (cleaned.empty()) continue;
            auto path = resolveWithAnnotations(cleaned, how, true);
            if (!path) continue;
            LinkTarget target{candidate, fileURL(std::move(*path))};
            // A file ends the search at once. The first folder waits until both sources are
            // exhausted, since a later candidate may still be a file.
            if (!namesDirectory(target.url)) return target;
            if (!folder) folder = std::move(target);
        }
    }
    return folder;
}

std::optional<LinkTarget> spaceBridgedFileTarget(const TuiScreen& screen, int row, int col, int cols,
                                                 const Resolution& how) {
    const auto joined = tuiJoinedLine(screen, row, col, cols);
    if (!joined) return std::nullopt;
    std::string line;
    for (const auto& e : joined->entries) line += e.ch;
    for (const auto& candidate : spaceBridgedCandidates(line, joined->tapped, bridgedTokenLimit)) {
        const std::string cleaned = cleanCandidate(candidate);
        if (cleaned.empty()) continue;
        // Folders are not accepted, because linkTarget returns this result ahead of the folders it
        // has held back.
        if (auto path = resolveWithAnnotations(cleaned, how, false)) return LinkTarget{candidate, fileURL(*path)};
    }
    return std::nullopt;
}

std::optional<LinkTarget> linkTarget(const TuiScreen& screen, const LinkQuery& q) {
    if (q.row < 0 || q.row >= screen.rows()) return std::nullopt;
    // A folder found on the way is kept as the last resort.
    std::optional<LinkTarget> fallback;
    // An explicit link that does not resolve is no dead end: the visible text under the pointer is
    // tried next.
    if (q.explicitLink) {
        if (auto url = explicitLinkURL(*q.explicitLink, q.how)) {
            LinkTarget target{*q.explicitLink, std::move(*url)};
            if (!namesDirectory(target.url)) return target;
            fallback = std::move(target);
        }
    }
    const auto span = pathTokenSpan(screen, q.row, q.col, q.cols);
    if (!span) return std::nullopt;
    if (span->text.rfind("http://", 0) == 0 || span->text.rfind("https://", 0) == 0) {
        // A token that starts like a web address but has no usable host ends the search; it is not
        // tried as a path.
        if (!isWebAddress(span->text)) return std::nullopt;
        return LinkTarget{span->text, {LinkURL::Kind::web, span->text}};
    }
    const auto joined = tuiJoinedPathToken(screen, q.row, q.col, q.cols);
    // With the annotation fallback, so "src/app.ts:42:7" is found as itself
    // and keeps its line for the opener.
    std::optional<std::string> found = resolveWithAnnotations(span->text, q.how, true);
    // The joined form is tried only when the token alone gave nothing or a folder, as the start of
    // a re-wrapped path often is. If it does not resolve, the folder found before is kept.
    if ((!found || isExistingDirectory(*found)) && joined && *joined != span->text)
        if (auto viaJoined = resolveWithAnnotations(*joined, q.how, true)) found = std::move(viaJoined);
    if (found && !isExistingDirectory(*found)) return LinkTarget{joined.value_or(span->text), fileURL(*found)};
    if (auto embedded = embeddedLinkTarget(span->text, span->tapped, joined, q.how)) {
        if (!namesDirectory(embedded->url)) return embedded;
        // A folder from the explicit link keeps its place ahead of one found inside the token.
        if (!fallback) fallback = std::move(embedded);
    }
    if (auto bridged = spaceBridgedFileTarget(screen, q.row, q.col, q.cols, q.how)) return bridged;
    // Only folders are left by now, and the one the token itself names comes first.
    if (found) return LinkTarget{span->text, fileURL(*found)};
    return fallback;
}

namespace {

bool harmlessLinkTarget(const LinkURL& url) {
    if (url.kind == LinkURL::Kind::web) return isWebAddress(url.text);
    struct stat st {};
    // A relative path is refused because stat would read it against the process's working
    // directory, not the pane's folder.
    if (url.text.empty() || url.text.front() != '/' || ::stat(url.text.c_str(), &st) != 0) return false;
    // Must precede the permission test, since folders normally carry execute bits too.
    if (S_ISDIR(st.st_mode)) return true;
    // Devices, pipes and sockets are refused, and one execute bit for owner, group or others is
    // enough to refuse a file.
    if (!S_ISREG(st.st_mode) || (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH))) return false;
    constexpr std::string_view desktopEntry = ".desktop";
    std::string lower = url.text;
    // Lower-cased so that "Tool.DESKTOP" is caught as well.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return !(lower.size() >= desktopEntry.size() &&
             lower.compare(lower.size() - desktopEntry.size(), desktopEntry.size(), desktopEntry) == 0);
}

}  // namespace

std::string_view refusalName(LinkRefusal refusal) {
    switch (refusal) {
        case LinkRefusal::notOpenable: return "notOpenable";
        case LinkRefusal::tooLong: return "tooLong";
        case LinkRefusal::desktopFailed: return "desktopFailed";
    }
    // Reached only by a value outside the enumeration; refusalTextKey falls back to the same case,
    // so name and text agree.
    return "notOpenable";
}

std::string_view refusalTextKey(LinkRefusal refusal) {
    switch (refusal) {
        case LinkRefusal::notOpenable: return "link.notOpenable";
        case LinkRefusal::tooLong: return "link.tooLong";
        case LinkRefusal::desktopFailed: return "link.desktopFailed";
    }
    return "link.notOpenable";
}

// Never returns desktopFailed, which can be known only once the desktop has been asked.
std::optional<LinkRefusal> openRefusal(const LinkURL& url) {
    // Measured first: the checks below would stat or scan it whole.
    if (url.text.size() > ansiloom::maxOpenedLinkBytes) return LinkRefusal::tooLong;
    if (!harmlessLinkTarget(url)) return LinkRefusal::notOpenable;
    return std::nullopt;
}

bool mayOpen(const LinkURL& url) { return !openRefusal(url); }

}  // namespace tarnwick::links
