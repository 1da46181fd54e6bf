// Link lookup: OSC 8 spans from the cells' payload atoms, then URLs and paths
// found by one regular expression over the logical line around a position.
// The logical line joins rows the terminal wrapped and rows a program broke
// itself when the break looks like a cut through a link.

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <mutex>
#include <string_view>

#include "Ansiloom/BaseTypes.h"
#include "Ansiloom/Terminal/Terminal.h"

namespace ansiloom {

namespace {

// The URL alternative repeats one unit at a time (a bracketed IPv6 address,
// a bracketed word after a URL character, or one URL character), each unit
// atomic, so a failed attempt gives back at most one unit per character; a
// nested "run of runs" would try every way to split a run instead. The path
// alternatives test "not after a word character" first: a start inside a
// word fails at once instead of scanning ahead for a dot or a slash, which
// made long runs of word characters quadratic. (Moving the test changes no
// match: a start right after a word character is reached from that
// character's own start first.)
constexpr std::string_view implicitLinkPattern =
    R"((?:https?://|mailto:|ftp://|file:|ssh:|git://|ssh://|tel:|magnet:|ipfs://|ipns://|gemini://|gopher://|news:))"
    R"((?:(?>\[[:0-9a-fA-F]+\](?::[0-9]+)?|(?<=[\w\-.~:/?#@!$&*+,;=%])[\(\[]\w*[\)\]]|[\w\-.~:/?#@!$&*+,;=%]))+)"
    R"((?<![,.]))"
    R"(|(?:\.\.\/|\.\/|(?<!\w)~\/|(?<!\w)(?:[\w][\w\-.]*\/)*(?<!\w)\$[A-Za-z_]\w*\/|\.[\w][\w\-.]*\/|(?<![\w~\/])\/(?!\/)))"
    R"((?:(?=[\w\-.~:\/?#@!$&*+;=%]*\.)[\w\-.~:\/?#@!$&*+;=%]+(?:(?<!:) (?!\w+:\/\/)[\w\-.~:\/?#@!$&*+;=%]*[\/.])*)"
    R"((?<!:)(?: +(?= *$))?|(?![\w\-.~:\/?#@!$&*+;=%]*\.)[\w\-.~:\/?#@!$&*+;=%]+)"
    R"((?:(?<!:) (?!\w+:\/\/)[\w\-.~:\/?#@!$&*+;=%]+)*(?<!:)(?: +(?= *$))?))"
    R"(|(?<!\w)(?=[\w\-.~:\/?#@!$&*+;=%]*\.)[\w][\w\-.]*\/[\w\-.~:\/?#@!$&*+;=%]+)"
    R"((?:(?<!:) (?!\w+:\/\/)[\w\-.~:\/?#@!$&*+;=%]*[\/.])*(?<!:)(?: +(?= *$))?)";

// Around the asked position at most this many characters on each side take
// part in the search, so it stays bounded on a line of any length. Long
// URLs (signed links, data queries) fit; a match that reaches a cut edge is
// dropped rather than returned cut short.
constexpr std::size_t implicitLinkWindow = 32768;
// Rows joined above and below the asked row, for the same reason.
constexpr int maxJoinedRows = 256;
// The seam test reads this many columns on each side of a break.
constexpr int seamColumns = 96;

constexpr std::u32string_view continuationCharacters =
    U"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-._~:/?#[]@!$&*+,;=%()";

bool isUnicodeWhitespace(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

struct CellRef {
    int row = 0;
    int col = 0;
    int width = 1;
};

// The joined text of a logical line and, per character, the cell it came
// from and where its bytes start in the text.
struct LineMap {
    std::string text;
    std::vector<CellRef> cells;
    std::vector<std::size_t> byteStart;
    int row = 0;
    int col = 0;
    // The logical line goes on past the text's first or last character.
    bool cutAtStart = false;
    bool cutAtEnd = false;
};

struct EdgeInfo {
    int firstColumn = 0;
    std::u32string firstCharacter;
    int lastColumn = 0;
    std::u32string lastCharacter;
};

// Link lookup over one buffer of a terminal.
class LinkFinder {
public:
    LinkFinder(Terminal& terminal, Buffer& buffer) : t_(terminal), b_(buffer), cols_(terminal.cols()) {}

    std::optional<LinkMatch> explicitMatch(int row, int col);
    std::optional<LinkMatch> implicitMatch(int row, int col);

private:
    int lineCount() { return b_.lines().count(); }
    BufferLine& line(int row) { return b_.lines()[row]; }
    int usable(const BufferLine& l) const { return std::min(cols_, l.count()); }
    static bool isFiller(const BufferLine& l, int col) {
        return col > 0 && l[col].code() == 0 && l[col - 1].width() == 2;
    }
    std::u32string characterAt(const BufferLine& l, int col) const;
    std::optional<std::uint16_t> payloadCode(int row, int col);
    std::optional<LineMap> buildLineMap(int row, int col);
    std::optional<std::pair<int, int>> heuristicGroup(int row);
    bool isContinuationRow(int row, int startRow);
    bool canJoin(int upper, int lower);
    std::optional<EdgeInfo> edgeInfo(int row);
    bool seamContainsLink(int upper, int lower, int upperLastCol, int lowerFirstCol);
    std::string segmentText(const BufferLine& l, int startCol, int endCol) const;
    int firstNonWhitespaceColumn(const BufferLine& l, int limit) const;

    Terminal& t_;
    Buffer& b_;
    int cols_;
};

std::u32string LinkFinder::characterAt(const BufferLine& l, int col) const {
    const CharData cell = l[col];
    if (cell.code() == 0) return isFiller(l, col) ? t_.character(l[col - 1].code()) : U" ";
    return t_.character(cell.code());
}

// The atom of the cell, or of the wide character whose right half it is.
std::optional<std::uint16_t> LinkFinder::payloadCode(int row, int col) {
    if (row < 0 || row >= lineCount()) return std::nullopt;
    const BufferLine& l = line(row);
    const int n = usable(l);
    if (n <= 0) return std::nullopt;
    col = std::clamp(col, 0, n - 1);
    if (const auto code = l[col].payloadCode(); code != 0) return code;
    if (isFiller(l, col)) {
        if (const auto code = l[col - 1].payloadCode(); code != 0) return code;
    }
    return std::nullopt;
}

std::optional<LinkMatch> LinkFinder::explicitMatch(int row, int col) {
    const auto code = payloadCode(row, col);
    if (!code) return std::nullopt;
    const int n = usable(line(row));
    col = std::clamp(col, 0, n - 1);
    int start = col;
    while (start > 0 && payloadCode(row, start - 1) == code) --start;
    int end = col;
    while (end < n && payloadCode(row, end) == code) ++end;
    const auto payload = t_.payloadStore.target(TinyAtom{*code});
    const auto* text = payload ? std::any_cast<std::string>(&*payload) : nullptr;
    if (!text) return std::nullopt;
    // "params;URI": everything after the first ";" is the URI, empty or not.
    const auto semicolon = text->find(';');
    if (semicolon == std::string::npos) return std::nullopt;
    const ColumnRange range{start, end};
    return LinkMatch{text->substr(semicolon + 1), row, range, true, {{row, range}}, text->substr(0, semicolon)};
}

int LinkFinder::firstNonWhitespaceColumn(const BufferLine& l, int limit) const {
    for (int c = 0; c < limit; ++c) {
        if (l[c].code() == 0 && !isFiller(l, c)) continue;
        const auto ch = characterAt(l, c);
        if (!ch.empty() && !isUnicodeWhitespace(ch[0])) return c;
    }
    return limit;
}

std::string LinkFinder::segmentText(const BufferLine& l, int startCol, int endCol) const {
    std::string text;
    for (int c = std::max(0, startCol); c < std::min(endCol, l.count()); ++c) {
        if (isFiller(l, c)) continue;
        text += l[c].code() == 0 ? std::string(" ") : toUtf8(t_.character(l[c].code()));
    }
    return text;
}

std::optional<EdgeInfo> LinkFinder::edgeInfo(int row) {
    if (row < 0 || row >= lineCount()) return std::nullopt;
    const BufferLine& l = line(row);
    const int n = usable(l);
    const int trimmed = l.getTrimmedLength();
    if (n < 1 || trimmed == 0) return std::nullopt;
    const int e = std::min(trimmed, n);
    auto visible = [&](int c) -> std::optional<std::u32string> {
        if (l[c].code() == 0 && !isFiller(l, c)) return std::nullopt;
        auto ch = characterAt(l, c);
        if (ch.empty() || isUnicodeWhitespace(ch[0])) return std::nullopt;
        return ch;
    };
    for (int first = 0; first < e; ++first) {
        auto firstCh = visible(first);
        if (!firstCh) continue;
        for (int last = e - 1; last >= first; --last) {
            if (auto lastCh = visible(last)) return EdgeInfo{first, *firstCh, last, *lastCh};
        }
    }
    return std::nullopt;
}

bool LinkFinder::seamContainsLink(int upper, int lower, int upperLastCol, int lowerFirstCol) {
    const auto* pattern = ImplicitLinkPattern::shared();
    if (!pattern || upper < 0 || lower >= lineCount()) return false;
    const BufferLine& u = line(upper);
    const BufferLine& l = line(lower);
    const int k = std::min(upperLastCol + 1, usable(u));
    const std::string upperText = segmentText(u, std::max(0, k - seamColumns), k);
    const int q = std::min(l.getTrimmedLength(), usable(l));
    if (lowerFirstCol >= q) return false;
    const std::string lowerText = segmentText(l, lowerFirstCol, std::min(lowerFirstCol + seamColumns, q));
    if (upperText.empty() || lowerText.empty()) return false;
    const std::size_t seam = upperText.size();
    const std::string joined = upperText + lowerText;
    for (const auto& m : pattern->findAll(joined)) {
        if (m.start < seam && seam < m.end && (m.start == 0 || joined[m.start - 1] != '$')) return true;
    }
    return false;
}

bool LinkFinder::canJoin(int upper, int lower) {
    const auto u = edgeInfo(upper);
    const auto l = edgeInfo(lower);
    if (!u || !l) return false;
    const int margin = cols_ >= 10 ? cols_ / 5 : 2;
    if (u->lastColumn < cols_ - margin) return false;
    auto continues = [](const std::u32string& ch) {
        return !ch.empty() && std::all_of(ch.begin(), ch.end(), isLinkContinuationCharacter);
    };
    if (!continues(u->lastCharacter) || !continues(l->firstCharacter)) return false;
    return seamContainsLink(upper, lower, u->lastColumn, l->firstColumn);
}

std::optional<std::pair<int, int>> LinkFinder::heuristicGroup(int row) {
    int start = row;
    while (start > 0 && row - start < maxJoinedRows && canJoin(start - 1, start)) --start;
    int end = row;
    while (end + 1 < lineCount() && end - row < maxJoinedRows && canJoin(end, end + 1)) ++end;
    if (start == row && end == row) return std::nullopt;
    return std::pair(start, end);
}

bool LinkFinder::isContinuationRow(int row, int startRow) {
    if (startRow >= row) return false;
    if (line(row).isWrapped()) return true;
    return canJoin(row - 1, row);
}

std::optional<LineMap> LinkFinder::buildLineMap(int row, int col) {
    if (row < 0 || row >= lineCount()) return std::nullopt;
    const BufferLine& asked = line(row);
    const int n = usable(asked);
    if (n < 1) return std::nullopt;
    int target = std::clamp(col, 0, n - 1);
    if (isFiller(asked, target)) target -= 1;

    int start = row;
    while (start > 0 && row - start < maxJoinedRows && line(start).isWrapped()) --start;
    int end = row;
    while (end + 1 < lineCount() && end - row < maxJoinedRows && line(end + 1).isWrapped()) ++end;
    if (start == row && end == row) {
        if (auto group = heuristicGroup(row)) std::tie(start, end) = *group;
    }

    LineMap map;
    map.row = row;
    map.col = target;
    map.cutAtStart = start > 0 && line(start).isWrapped();
    map.cutAtEnd = end + 1 < lineCount() && line(end + 1).isWrapped();
    std::optional<std::size_t> targetIndex;
    for (int r = start; r <= end; ++r) {
        const BufferLine& l = line(r);
        const int e = std::min(usable(l), l.getTrimmedLength());
        if (e <= 0) continue;
        int from = 0;
        if (r > start && isContinuationRow(r, start)) {
            from = firstNonWhitespaceColumn(l, e);
            if (from >= e) continue;
        }
        for (int c = from; c < e; ++c) {
            if (isFiller(l, c)) continue;
            if (r == row && c == target) targetIndex = map.cells.size();
            map.byteStart.push_back(map.text.size());
            map.text += l[c].code() == 0 ? std::string(" ") : toUtf8(t_.character(l[c].code()));
            map.cells.push_back(CellRef{r, c, l[c].width() >= 2 ? l[c].width() : 1});
        }
    }
    if (map.text.empty() || !targetIndex) return std::nullopt;

    // Keep only the window around the target.
    const std::size_t lo = *targetIndex > implicitLinkWindow ? *targetIndex - implicitLinkWindow : 0;
    const std::size_t hi = std::min(map.cells.size(), *targetIndex + implicitLinkWindow + 1);
    map.cutAtStart = map.cutAtStart || lo > 0;
    map.cutAtEnd = map.cutAtEnd || hi < map.cells.size();
    if (lo > 0 || hi < map.cells.size()) {
        const std::size_t byteLo = map.byteStart[lo];
        const std::size_t byteHi = hi < map.cells.size() ? map.byteStart[hi] : map.text.size();
        map.text = map.text.substr(byteLo, byteHi - byteLo);
        map.cells = std::vector<CellRef>(map.cells.begin() + static_cast<long>(lo),
                                         map.cells.begin() + static_cast<long>(hi));
        std::vector<std::size_t> starts;
        starts.reserve(hi - lo);
        for (std::size_t i = lo; i < hi; ++i) starts.push_back(map.byteStart[i] - byteLo);
        map.byteStart = std::move(starts);
    }
    return map;
}

std::optional<LinkMatch> LinkFinder::implicitMatch(int row, int col) {
    const auto* pattern = ImplicitLinkPattern::shared();
    if (!pattern) return std::nullopt;
    const auto map = buildLineMap(row, col);
    if (!map) return std::nullopt;
    // The character that holds a byte offset.
    auto cellAt = [&](std::size_t byte) {
        return static_cast<std::size_t>(std::upper_bound(map->byteStart.begin(), map->byteStart.end(), byte) -
                                        map->byteStart.begin()) -
               1;
    };
    for (const auto& m : pattern->findAll(map->text)) {
        if (m.end <= m.start) continue;
        // "$https://..." is a shell variable glued to text, not a link.
        if (m.start > 0 && map->text[m.start - 1] == '$') continue;
        // Touching a cut edge, the match may be only part of its link.
        if ((m.start == 0 && map->cutAtStart) || (m.end == map->text.size() && map->cutAtEnd)) continue;
        const std::size_t s = cellAt(m.start);
        const std::size_t t = cellAt(m.end - 1) + 1;
        std::vector<LinkMatch::RowRange> rows;
        std::optional<ColumnRange> onRow;
        bool coversTarget = false;
        for (std::size_t i = s; i < t && i < map->cells.size(); ++i) {
            const CellRef& cell = map->cells[i];
            const int cellEnd = cell.col + std::max(cell.width, 1);
            if (rows.empty() || rows.back().row != cell.row) {
                rows.push_back({cell.row, {cell.col, cellEnd}});
            } else {
                rows.back().range.start = std::min(rows.back().range.start, cell.col);
                rows.back().range.end = std::max(rows.back().range.end, cellEnd);
            }
            if (cell.row == map->row) {
                if (!onRow) onRow = ColumnRange{cell.col, cellEnd};
                onRow->start = std::min(onRow->start, cell.col);
                onRow->end = std::max(onRow->end, cellEnd);
                if (cell.col <= map->col && map->col < cellEnd) coversTarget = true;
            }
        }
        if (!onRow || !coversTarget || onRow->empty()) continue;
        std::erase_if(rows, [](const LinkMatch::RowRange& r) { return r.range.empty(); });
        return LinkMatch{map->text.substr(m.start, m.end - m.start), map->row, *onRow, false,
                         std::move(rows)};
    }
    return std::nullopt;
}

}  // namespace

// --- The pattern

const ImplicitLinkPattern* ImplicitLinkPattern::shared() {
    static const ImplicitLinkPattern* pattern = []() -> const ImplicitLinkPattern* {
        int error = 0;
        PCRE2_SIZE offset = 0;
        pcre2_code* code =
            pcre2_compile(reinterpret_cast<PCRE2_SPTR>(implicitLinkPattern.data()),
                          implicitLinkPattern.size(), PCRE2_UTF | PCRE2_UCP, &error, &offset, nullptr);
        if (!code) {
            TARNWICK_LOG(LogCategory::terminal, "implicit link pattern does not compile at ",
                         std::to_string(offset));
            return nullptr;
        }
        // Compiled to machine code where the library supports it; the
        // interpreter is the fallback with the same results.
        pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
        auto* p = new ImplicitLinkPattern();  // lives for the process
        p->code_ = code;
        return p;
    }();
    return pattern;
}

ImplicitLinkPattern::~ImplicitLinkPattern() { pcre2_code_free(static_cast<pcre2_code*>(code_)); }

std::vector<ImplicitLinkPattern::Match> ImplicitLinkPattern::findAll(std::string_view text) const {
    std::vector<Match> matches;
    auto* code = static_cast<pcre2_code*>(code_);
    pcre2_match_data* data = pcre2_match_data_create_from_pattern(code, nullptr);
    pcre2_match_context* context = pcre2_match_context_create(nullptr);
    if (!data || !context) {
        pcre2_match_data_free(data);
        pcre2_match_context_free(context);
        return matches;
    }
    pcre2_set_match_limit(context, matchLimit);
    pcre2_set_depth_limit(context, depthLimit);
    const auto* subject = reinterpret_cast<PCRE2_SPTR>(text.data());
    PCRE2_SIZE at = 0;
    while (at <= text.size()) {
        const int rc = pcre2_match(code, subject, text.size(), at, 0, data, context);
        if (rc < 0) {
            if (rc != PCRE2_ERROR_NOMATCH)
                TARNWICK_LOG(LogCategory::terminal, "implicit link search stopped: ", std::to_string(rc));
            break;
        }
        const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data);
        const Match m{ovector[0], ovector[1]};
        matches.push_back(m);
        if (m.end > m.start) {
            at = m.end;
        } else {
            // Step over an empty match by one whole character.
            at = m.end + 1;
            while (at < text.size() && (static_cast<std::uint8_t>(text[at]) & 0xC0) == 0x80) ++at;
        }
    }
    pcre2_match_data_free(data);
    pcre2_match_context_free(context);
    return matches;
}

bool isLinkContinuationCharacter(char32_t c) {
    return continuationCharacters.find(c) != std::u32string_view::npos;
}

// --- Lookup

std::optional<LinkMatch> Terminal::linkMatch(LinkLookupLocation at, LinkLookupMode mode) {
    Buffer& b = *buffer_;
    const int count = b.lines().count();
    if (count == 0) return std::nullopt;
    // Summed wide: a host position near the int limit must not wrap.
    const std::int64_t asked =
        std::int64_t{at.position.row} + (at.kind == LinkLookupLocation::Kind::screen ? b.yDisp() : 0);
    const int row = static_cast<int>(std::clamp<std::int64_t>(asked, 0, count - 1));
    const int col = std::clamp(at.position.col, 0, cols_ - 1);
    LinkFinder finder(*this, b);
    if (auto match = finder.explicitMatch(row, col)) return match;
    if (mode == LinkLookupMode::explicitOnly) return std::nullopt;
    return finder.implicitMatch(row, col);
}

std::optional<std::string> Terminal::link(LinkLookupLocation at, LinkLookupMode mode) {
    auto match = linkMatch(at, mode);
    if (!match) return std::nullopt;
    return std::move(match->text);
}

}  // namespace ansiloom
