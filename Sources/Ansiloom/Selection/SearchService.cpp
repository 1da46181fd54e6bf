/*
 * Searches the terminal buffer for plain or regex terms, one logical line (a row plus its
 * soft-wrapped continuations) at a time. The service keeps the last term, hit and selection and
 * hands them to the engine, which compiles the term in begin, walks the rows and asks the line
 * cache for each line's text. Matches are found as character indexes and then turned back into
 * buffer columns and rows. The engine's begin must succeed before any of its find calls, since it
 * sets the term, the options and the deadline they read.
 */
#include "Ansiloom/Selection/SearchService.h"

// Must come before the pcre2.h include, which picks its function names and types from it. With
// 8-bit units, pattern offsets are byte offsets into UTF-8 text.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>
#include <utf8proc.h>

#include <algorithm>

#include "Ansiloom/Screen/CharData.h"
#include "Ansiloom/Terminal/Terminal.h"
#include "Ansiloom/Unicode/GraphemeSegmenter.h"
#include "Ansiloom/Unicode/Utf8.h"

namespace ansiloom {

namespace {

// Entries beyond this many per buffer line are stale rows that scrolled away.
constexpr std::size_t cacheSlackEntries = 1024;

// Case folding may lengthen a character, as "ß" becomes "ss", yet the result stays one element, so
// folded lists keep the same indexes as the unfolded ones. On failure the character is returned
// unfolded.
std::string fold(const std::string& character) {
    utf8proc_uint8_t* out = nullptr;
    const auto n = utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(character.data()),
                                static_cast<utf8proc_ssize_t>(character.size()), &out,
                                static_cast<utf8proc_option_t>(UTF8PROC_CASEFOLD));
    if (n < 0 || out == nullptr) return character;
    std::string folded(reinterpret_cast<char*>(out), static_cast<std::size_t>(n));
    // utf8proc_map allocates its output with malloc, and the caller owns it.
    std::free(out);
    return folded;
}

// Splits the term into grapheme clusters so that it can be compared with line characters one
// element at a time. The segmenter is asked about every scalar, the first included, because joins
// is evaluated before the empty check.
std::vector<std::string> splitClusters(std::string_view utf8) {
    std::vector<std::string> chars;
    GraphemeSegmenter segmenter;
    for (char32_t c : utf8ToScalars(utf8)) {
        std::string s;
        appendUtf8(s, c);
        if (segmenter.joins(c) && !chars.empty())
            chars.back() += s;
        else
            chars.push_back(std::move(s));
    }
    return chars;
}

}  // namespace

// Only single-byte ASCII characters from the set count as separators. Anything longer than one
// byte, such as an accented letter or a typographic dash, is treated as part of a word.
bool isSearchNonWordCharacter(std::string_view c) {
    static constexpr std::string_view set = " ~!@#$%^&*()+`-=[]{}|\\;:\"',./<>?";
    return c.size() == 1 && set.find(c[0]) != std::string_view::npos;
}

// --- Line cache

std::vector<SearchLineCache::RowKey> SearchLineCache::keysFor(int row, int rowCount) const {
    // Takes one row more than the logical line has, when there is one, so that a change in the row
    // just below, which could make it a continuation, also makes the cached entry stale.
    auto& lines = terminal_.buffer().lines();
    std::vector<RowKey> keys;
    for (int r = row; r < row + rowCount + 1 && r < lines.count(); ++r)
        keys.push_back({lines[r].renderID(), lines[r].generation()});
    return keys;
}

// The row must be within the buffer, as it is indexed before any check. An entry is reused only if
// the id and generation of each row it was built from still match. Use the returned reference
// before the next call, which may clear or rebuild entries.
const SearchLine& SearchLineCache::line(int row) {
    auto& lines = terminal_.buffer().lines();
    const std::uint64_t id = lines[row].renderID();
    if (auto it = entries_.find(id); it != entries_.end()) {
        const auto rowCount = static_cast<int>(it->second.line.lineOffsets.size());
        if (keysFor(row, rowCount) == it->second.rows) return it->second.line;
    }
    // Entries are keyed by render id, so rows that left the buffer leave theirs behind. With 1000
    // lines, the whole cache is dropped once it holds more than 3024 entries.
    if (entries_.size() > static_cast<std::size_t>(lines.count()) * 2 + cacheSlackEntries) entries_.clear();
    ++builds_;
    SearchLine built = translateBufferLineToStringWithWrap(row, true);
    const auto rowCount = static_cast<int>(built.lineOffsets.size());
    Entry& entry = entries_[id];
    entry.rows = keysFor(row, rowCount);
    entry.line = std::move(built);
    return entry.line;
}

// Joins the given row and the wrapped rows after it into one line. chars, folded and byteStarts
// run in parallel, and byteStarts has one extra entry for the end of the text. An out-of-range row
// gives an empty line that still has that end entry.
SearchLine SearchLineCache::translateBufferLineToStringWithWrap(int row, bool trimRight) const {
    SearchLine out;
    auto& lines = terminal_.buffer().lines();
    const int count = lines.count();
    if (row < 0 || row >= count) {
        out.byteStarts.push_back(0);
        return out;
    }
    for (int r = row; r < count; ++r) {
        const BufferLine& line = lines[r];
        const bool nextWrapped = r + 1 < count && lines[r + 1].isWrapped();
        int n = line.count();
        // Only the last row of the logical line is trimmed. Blanks at the end of a row that
        // continues are part of the text between the two rows.
        if (trimRight && !nextWrapped) n = std::max(0, std::min(line.getTrimmedLength(), n));
        std::vector<std::string> rowChars;
        bool lastCellTaken = false;
        for (int col = 0; col < n; ++col) {
            const CharData cell = line[col];
            lastCellTaken = false;
            // An empty cell right after a wide character is its right half, not a space. It leaves
            // lastCellTaken false, so the filler check below cannot remove the wide character
            // itself.
            if (cell.code() == 0 && col > 0 && line[col - 1].width() == 2) continue;
            // Empty cells inside a line read as spaces.
            rowChars.push_back(cell.code() == 0 ? std::string(" ") : toUtf8(terminal_.character(cell.code())));
            lastCellTaken = true;
        }
        if (nextWrapped && n > 0 && lastCellTaken) {
            // The blank left where a wide character did not fit moved it to the next row.
            const CharData last = line[n - 1];
            if (last.code() == 0 && last.width() <= 1 && lines[r + 1][0].width() == 2) rowChars.pop_back();
        }
        for (auto& c : rowChars) out.chars.push_back(std::move(c));
        if (!nextWrapped) break;
        // Records the index in chars at which the next row begins; findInLine uses these offsets
        // to turn a match index back into a row.
        out.lineOffsets.push_back(static_cast<int>(out.chars.size()));
    }
    for (const auto& c : out.chars) {
        // For the characters "a", "é", "b" the starts are 0, 1, 3, and the push after the loop
        // adds 4.
        out.byteStarts.push_back(out.text.size());
        out.text += c;
        out.folded.push_back(fold(c));
    }
    out.byteStarts.push_back(out.text.size());
    return out;
}

// --- Engine

class SearchEngine {
public:
    SearchEngine(Terminal& terminal, SearchLineCache& cache, SearchLimits limits)
        : terminal_(terminal), cache_(cache), limits_(limits) {}
    ~SearchEngine() { releasePattern(); }

    // Each public call compiles the term once and starts the clock.
    bool begin(const std::string& term, const SearchOptions& options);
    std::optional<SearchResult> find(int startRow, int startCol);
    std::optional<SearchResult> findNextWithSelection(const std::optional<std::string>& cachedTerm,
                                                      const std::optional<SearchSelection>& previous);
    std::optional<SearchResult> findPreviousWithSelection(const std::optional<std::string>& cachedTerm,
                                                          const std::optional<SearchSelection>& previous);
    bool timedOut = false;
    bool badPattern = false;

private:
    std::optional<SearchResult> findInLine(Position& at, bool reverse);
    bool expired();
    std::optional<std::pair<int, int>> regexMatch(const SearchLine& line, int k, bool reverse);
    std::optional<std::pair<int, int>> plainMatch(const SearchLine& line, int k, bool reverse) const;
    bool isWholeWord(const SearchLine& line, int index, int length) const;
    int bufferColsToStringOffset(int startRow, int cols);
    int stringLengthToBufferSize(int row, int offset);
    void releasePattern();
    int lineCount() { return terminal_.buffer().lines().count(); }

    Terminal& terminal_;
    SearchLineCache& cache_;
    SearchLimits limits_;
    std::string term_;
    std::vector<std::string> termChars_;
    SearchOptions options_;
    // The three PCRE2 objects are owned here, created together in begin for a regex term and freed
    // together by releasePattern.
    pcre2_code* code_ = nullptr;
    pcre2_match_data* matchData_ = nullptr;
    pcre2_match_context* matchContext_ = nullptr;
    std::chrono::steady_clock::time_point deadline_;
    int budgetCheck_ = 0;
};

void SearchEngine::releasePattern() {
    if (matchData_) pcre2_match_data_free(matchData_);
    if (matchContext_) pcre2_match_context_free(matchContext_);
    if (code_) pcre2_code_free(code_);
    matchData_ = nullptr;
    matchContext_ = nullptr;
    code_ = nullptr;
}

// Returns false, with no search to run, for an empty term, invalid UTF-8 or a pattern that does
// not compile; only the last sets badPattern.
bool SearchEngine::begin(const std::string& term, const SearchOptions& options) {
    timedOut = false;
    badPattern = false;
    deadline_ = std::chrono::steady_clock::now() + limits_.budget;
    budgetCheck_ = 0;
    if (term.empty() || !isValidUtf8(term)) return false;
    // Worked out before term_ and options_ are overwritten. Whole-word mode is left out because it
    // is tested after the match, not compiled in. Requiring code_ makes a pattern that failed
    // before compile again, so badPattern is reported each time.
    const bool sameTerm = term == term_ && options.regex == options_.regex &&
                          options.caseSensitive == options_.caseSensitive && (code_ || !options.regex);
    term_ = term;
    options_ = options;
    termChars_ = splitClusters(term);
    if (!options.caseSensitive)
        for (auto& c : termChars_) c = fold(c);
    if (!options.regex) {
        releasePattern();
        return true;
    }
    if (sameTerm) return true;
    releasePattern();
    int error = 0;
    PCRE2_SIZE errorOffset = 0;
    // UCP makes classes such as \w and \d follow Unicode properties instead of ASCII only.
    std::uint32_t flags = PCRE2_UTF | PCRE2_UCP;
    if (!options.caseSensitive) flags |= PCRE2_CASELESS;
    code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(term.data()), term.size(), flags, &error, &errorOffset,
                          nullptr);
    if (!code_) {
        badPattern = true;
        return false;
    }
    matchData_ = pcre2_match_data_create_from_pattern(code_, nullptr);
    matchContext_ = pcre2_match_context_create(nullptr);
    // These limits bound the backtracking inside a single match call, where the deadline cannot be
    // checked.
    pcre2_set_match_limit(matchContext_, limits_.matchLimit);
    pcre2_set_depth_limit(matchContext_, limits_.depthLimit);
    return true;
}

// Once the time is up the answer stays true until the next begin. The clock is read on calls 16,
// 32 and so on, so a search making fewer than 16 calls does not time out, however small the
// budget.
bool SearchEngine::expired() {
    if (timedOut) return true;
    // The clock is read every few rows; a row's work is itself bounded.
    if (++budgetCheck_ % 16 != 0) return false;
    timedOut = std::chrono::steady_clock::now() > deadline_;
    return timedOut;
}

// Searches forward from character k, or in reverse for the last match ending at or before k.
// Returns the character index and length, not bytes.
std::optional<std::pair<int, int>> SearchEngine::regexMatch(const SearchLine& line, int k, bool reverse) {
    auto toChar = [&line](PCRE2_SIZE byte) -> std::optional<int> {
        // With starts 0, 1, 3, 4, byte 3 is character 2, while byte 2 lies inside a character and
        // has no index.
        auto it = std::lower_bound(line.byteStarts.begin(), line.byteStarts.end(), byte);
        if (it == line.byteStarts.end() || *it != byte) return std::nullopt;
        return static_cast<int>(it - line.byteStarts.begin());
    };
    auto run = [&](PCRE2_SIZE length, PCRE2_SIZE from) -> std::optional<std::pair<PCRE2_SIZE, PCRE2_SIZE>> {
        // The flag skips PCRE2's own validation, so line.text must be valid UTF-8 and from must be
        // on a character boundary.
        const int rc = pcre2_match(code_, reinterpret_cast<PCRE2_SPTR>(line.text.data()), length, from,
                                   PCRE2_NO_UTF_CHECK, matchData_, matchContext_);
        if (rc < 0) return std::nullopt;  // no match, or the line hit a match limit
        const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(matchData_);
        return std::make_pair(ov[0], ov[1]);
    };
    std::optional<std::pair<PCRE2_SIZE, PCRE2_SIZE>> found;
    if (reverse) {
        const PCRE2_SIZE end = line.byteStarts[static_cast<std::size_t>(k)];
        // PCRE2 only scans forward, so the reverse case steps through successive matches and keeps
        // the latest. Passing end as the subject length stops a match from reaching past k.
        for (PCRE2_SIZE from = 0; from <= end;) {
            auto m = run(end, from);
            if (!m) break;
            found = m;
            if (m->second > m->first) {
                from = m->second;
            } else {
                // An empty match: go on from the next character.
                auto next = std::upper_bound(line.byteStarts.begin(), line.byteStarts.end(), m->first);
                if (next == line.byteStarts.end() || *next > end) break;
                from = *next;
            }
            if (expired()) return std::nullopt;
        }
    } else {
        // The whole text is passed with a start offset rather than a cut string, so lookbehinds
        // and ^ still see what precedes k.
        found = run(line.text.size(), line.byteStarts[static_cast<std::size_t>(k)]);
    }
    if (!found || found->first == found->second) return std::nullopt;
    const auto first = toChar(found->first);
    const auto last = toChar(found->second);
    // A match that begins or ends inside a cluster is dropped: "e" does not match an "e" followed
    // by a combining accent, as its end is not a character start.
    if (!first || !last) return std::nullopt;
    return std::make_pair(*first, *last - *first);
}

// Compares whole characters, not bytes. When case is ignored both sides are already folded, the
// term in begin and the line in the cache.
std::optional<std::pair<int, int>> SearchEngine::plainMatch(const SearchLine& line, int k, bool reverse) const {
    const auto& hay = options_.caseSensitive ? line.chars : line.folded;
    const int length = static_cast<int>(termChars_.size());
    const int n = static_cast<int>(hay.size());
    auto matchesAt = [&](int i) {
        for (int j = 0; j < length; ++j)
            if (hay[static_cast<std::size_t>(i + j)] != termChars_[static_cast<std::size_t>(j)]) return false;
        return true;
    };
    if (reverse) {
        if (k < length) return std::nullopt;
        // The first start tried is the last one whose match still ends by k: for k = 5 and a
        // two-character term, starts run from 3 down to 0.
        for (int i = k - length; i >= 0; --i)
            if (matchesAt(i)) return std::make_pair(i, length);
        return std::nullopt;
    }
    for (int i = k; i + length <= n; ++i)
        if (matchesAt(i)) return std::make_pair(i, length);
    return std::nullopt;
}

// The start and end of the logical line count as word boundaries: "cat" passes in "cat-fish" but
// not in "concat", where "n" stands before it.
bool SearchEngine::isWholeWord(const SearchLine& line, int index, int length) const {
    const int end = index + length;
    const bool left = index == 0 || isSearchNonWordCharacter(line.chars[static_cast<std::size_t>(index - 1)]);
    if (end >= static_cast<int>(line.chars.size())) return left;
    return left && isSearchNonWordCharacter(line.chars[static_cast<std::size_t>(end)]);
}

// Here cols counts from the first row of the logical line and may exceed one row: at 80 columns,
// 100 means all of the first row and 20 cells of the next. Cells of width 0 are not counted, since
// they hold no character of their own. Counting stops where the wrapping ends.
int SearchEngine::bufferColsToStringOffset(int startRow, int cols) {
    auto& lines = terminal_.buffer().lines();
    const int termCols = terminal_.cols();
    int offset = 0;
    int row = startRow;
    while (cols > 0 && row >= 0 && row < lines.count()) {
        const BufferLine& line = lines[row];
        for (int c = 0; c < std::min(cols, termCols); ++c)
            if (line[c].width() != 0) ++offset;
        ++row;
        if (row < lines.count() && lines[row].isWrapped())
            cols -= termCols;
        else
            break;
    }
    return offset;
}

// Turns a character offset within one row into a column by adding one for each wide character
// passed. If a wide character fills columns 0 and 1, offset 1 becomes column 2.
int SearchEngine::stringLengthToBufferSize(int row, int offset) {
    auto& lines = terminal_.buffer().lines();
    if (row < 0 || row >= lines.count() || offset == 0) return 0;
    const BufferLine& line = lines[row];
    for (int i = 1; i < line.count(); ++i) {
        if (line[i - 1].width() == 2 && line[i].width() == 0) ++offset;
        if (i >= offset) break;
    }
    return offset;
}

// Searches the logical line that at belongs to, and may change at. Going forward, a wrapped
// position moves up to the line's first row: at 80 columns, column 10 two rows down becomes column
// 170.
std::optional<SearchResult> SearchEngine::findInLine(Position& at, bool reverse) {
    auto& lines = terminal_.buffer().lines();
    if (expired()) return std::nullopt;
    // A soft-wrapped row is searched as part of its logical line, from the line's first row.
    while (at.row >= 0 && at.row < lines.count() && lines[at.row].isWrapped()) {
        at.col += terminal_.cols();
        // Nothing is searched yet in reverse. The caller retries with the row above and the
        // enlarged column, so the search happens once the first row is reached.
        if (reverse) return std::nullopt;
        --at.row;
    }
    const int r = at.row;
    if (r < 0 || r >= lines.count()) return std::nullopt;
    const SearchLine& line = cache_.line(r);
    // Blank cells after the text were counted too, so the offset is capped at the line's length:
    // column 80 on a line of 12 characters gives 12.
    const int k = std::min(bufferColsToStringOffset(r, at.col), static_cast<int>(line.chars.size()));
    const auto match = options_.regex ? regexMatch(line, k, reverse) : plainMatch(line, k, reverse);
    if (!match) return std::nullopt;
    const auto [index, length] = *match;
    if (options_.wholeWord && !isWholeWord(line, index, length)) return std::nullopt;

    const auto& offsets = line.lineOffsets;
    const int n = static_cast<int>(offsets.size());
    // s becomes the row, counted from r, that holds the match's first character; if no later row
    // starts beyond index, it is the last row. With offsets 0, 80, 160, index 85 gives 1.
    int s = n < 2 ? 0 : n - 1;
    for (int i = 0; i + 1 < n; ++i) {
        if (index < offsets[static_cast<std::size_t>(i + 1)]) {
            s = i;
            break;
        }
    }
    // e is the row holding the position just after the match, so a match that ends exactly at a
    // row's end has its end at column 0 of the next.
    int e = s;
    while (e < n - 1 && index + length >= offsets[static_cast<std::size_t>(e + 1)]) ++e;
    const int startCol = stringLengthToBufferSize(r + s, index - offsets[static_cast<std::size_t>(s)]);
    const int endCol = stringLengthToBufferSize(r + e, index + length - offsets[static_cast<std::size_t>(e)]);
    std::string text = term_;
    if (options_.regex) {
        text.clear();
        for (int i = index; i < index + length; ++i) text += line.chars[static_cast<std::size_t>(i)];
    }
    // The size is in columns, with a full width added per row crossed: from column 75 to column 5
    // of the next row at 80 columns is 5 - 75 + 80 = 10. For a plain term the text is the term as
    // given, not as it appears in the buffer.
    return SearchResult{std::move(text), startCol, r + s, endCol - startCol + terminal_.cols() * (e - s)};
}

std::optional<SearchResult> SearchEngine::find(int startRow, int startCol) {
    if (startCol > terminal_.cols()) return std::nullopt;
    Position at{startCol, startRow};
    if (auto hit = findInLine(at, false)) return hit;
    for (int row = startRow + 1; row < lineCount() && !timedOut; ++row) {
        at = {0, row};
        if (auto hit = findInLine(at, false)) return hit;
    }
    return std::nullopt;
}

std::optional<SearchResult> SearchEngine::findNextWithSelection(const std::optional<std::string>& cachedTerm,
                                                                const std::optional<SearchSelection>& previous) {
    Position start{0, 0};
    // Repeating a term goes on after the last hit. A changed term starts at the last hit's
    // beginning, so that extending "fo" to "foo" can match in the same place.
    if (previous) start = cachedTerm && *cachedTerm == term_ ? previous->end : previous->start;
    Position at = start;
    if (auto hit = findInLine(at, false)) return hit;
    for (int row = start.row + 1; row < lineCount() && !timedOut; ++row) {
        at = {0, row};
        if (auto hit = findInLine(at, false)) return hit;
    }
    for (int row = 0; row < start.row && !timedOut; ++row) {
        at = {0, row};
        if (auto hit = findInLine(at, false)) return hit;
    }
    // Last comes the previous hit's own row from column 0, which finds matches before the starting
    // point, or the same hit again if it is the only one.
    if (previous && !timedOut) {
        at = {0, previous->start.row};
        return findInLine(at, false);
    }
    return std::nullopt;
}

std::optional<SearchResult> SearchEngine::findPreviousWithSelection(
    const std::optional<std::string>& cachedTerm, const std::optional<SearchSelection>& previous) {
    const int last = lineCount() - 1;
    Position start{terminal_.cols(), last};
    if (previous) {
        start = previous->start;
        // A changed term is first tried forward from the old hit, so it can stay in place as it
        // grows, and only then searched backwards from that hit's end.
        if (!cachedTerm || *cachedTerm != term_) {
            Position at = start;
            if (auto hit = findInLine(at, false)) return hit;
            start = previous->end;
        }
    }
    Position at = start;
    if (auto hit = findInLine(at, true)) return hit;
    // Rows above must be searched in full, so a column of 10 is raised to the width. A larger
    // value, built up by findInLine on wrapped rows, must be kept, as it marks the limit within
    // the logical line.
    at.col = std::max(at.col, terminal_.cols());
    for (int row = start.row - 1; row >= 0 && !timedOut; --row) {
        at.row = row;
        if (auto hit = findInLine(at, true)) return hit;
    }
    if (start.row != last) {
        // Wraps round to the bottom and comes back up to the starting row itself, now with a
        // column limit of at least the full width.
        for (int row = last; row >= start.row && !timedOut; --row) {
            at.row = row;
            if (auto hit = findInLine(at, true)) return hit;
        }
    }
    return std::nullopt;
}

// --- Service

SearchService::SearchService(Terminal& terminal, SearchLimits limits)
    : terminal_(terminal), lineCache_(terminal),
      engine_(std::make_unique<SearchEngine>(terminal, lineCache_, limits)) {}

// Defined here because destroying the engine's unique_ptr needs the full SearchEngine class, which
// is declared only above.
SearchService::~SearchService() = default;

// Both flags describe the latest begin, whether from a step or from findAll; an empty term does
// not reach begin and leaves them as they were.
bool SearchService::timedOut() const { return engine_->timedOut; }
bool SearchService::badPattern() const { return engine_->badPattern; }

std::optional<SearchResult> SearchService::findNext(const std::string& term, const SearchOptions& options) {
    return step(term, options, true);
}

std::optional<SearchResult> SearchService::findPrevious(const std::string& term, const SearchOptions& options) {
    return step(term, options, false);
}

std::optional<SearchResult> SearchService::step(const std::string& term, const SearchOptions& options,
                                                bool forward) {
    if (term.empty()) {
        lastResult.reset();
        lastSelection.reset();
        cachedSearchTerm_.reset();
        lastSearchOptions_.reset();
        return std::nullopt;
    }
    lastSearchOptions_ = options;
    std::optional<SearchResult> result;
    if (engine_->begin(term, options))
        result = forward ? engine_->findNextWithSelection(cachedSearchTerm_, lastSelection)
                         : engine_->findPreviousWithSelection(cachedSearchTerm_, lastSelection);
    // Stored only after the search, because the engine compares the old term with the new one to
    // choose where to start. A failed search clears the selection, so the next one starts from the
    // edge of the buffer.
    cachedSearchTerm_ = term;
    lastResult = result;
    lastSelection = result ? std::optional(selectionRange(*result)) : std::nullopt;
    return result;
}

std::vector<SearchResult> SearchService::findAll(const std::string& term, const SearchOptions& options,
                                                 int limit) {
    std::vector<SearchResult> all;
    // One begin covers the whole list, so all hits share one time budget, and the list is partial
    // if it runs out. The stored term, hit and selection are left alone.
    if (term.empty() || limit <= 0 || !engine_->begin(term, options)) return all;
    auto r = engine_->find(0, 0);
    const int w = std::max(terminal_.cols(), 1);
    while (r && static_cast<int>(all.size()) < limit) {
        all.push_back(*r);
        // The next search starts at the first cell after the hit, counted linearly: at width 80,
        // row 2, column 78 and size 5 give 243, which is row 3, column 3. Counting at least one
        // cell keeps the position moving.
        const long long p = r->col + static_cast<long long>(r->row) * w + std::max(r->size, 1);
        auto next = engine_->find(static_cast<int>(p / w), static_cast<int>(p % w));
        if (!next || (next->row == r->row && next->col == r->col)) break;
        r = std::move(next);
    }
    return all;
}

// The end is exclusive and may fall on a later row: at width 80, column 75, row 4 and size 10 give
// 405, which is row 5, column 5.
SearchSelection SearchService::selectionRange(const SearchResult& result) const {
    const Position start{result.col, result.row};
    if (result.size < 1) return {start, start};
    const long long w = std::max(terminal_.cols(), 1);
    const long long p = result.col + result.row * w + result.size;
    return {start, Position{static_cast<int>(p % w), static_cast<int>(p / w)}};
}

void SearchService::reset() {
    lineCache_.clear();
    cachedSearchTerm_.reset();
    lastSearchOptions_.reset();
    lastResult.reset();
    lastSelection.reset();
}

}  // namespace ansiloom
