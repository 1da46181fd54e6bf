#pragma once
// Text search over the active buffer, scrollback included. Searching works on
// logical lines (a row and the rows soft-wrapped after it, joined); a match is
// mapped back to a start cell and a size in cells. Offsets inside a line count
// characters (grapheme clusters): every cell that shows text gives one.
//
// No lock of its own: run with the terminal's host lock held. A search is
// bounded (regular-expression match limits and a time budget) because it runs
// under that lock, which the parser needs too.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string_view>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "Ansiloom/Screen/Position.h"

namespace ansiloom {

class Terminal;

struct SearchOptions {
    bool caseSensitive = false;
    bool regex = false;
    bool wholeWord = false;
    friend bool operator==(const SearchOptions&, const SearchOptions&) = default;
};

struct SearchResult {
    std::string term;  // the term, or the matched text of a regular expression
    int col = 0;
    int row = 0;
    int size = 0;  // (end column - start column) + columns x (rows spanned - 1)
    friend bool operator==(const SearchResult&, const SearchResult&) = default;
};

struct SearchSelection {
    Position start;
    Position end;  // exclusive
    friend bool operator==(const SearchSelection&, const SearchSelection&) = default;
};

// How far one search may go: PCRE2's match and depth limits per line and a
// wall-clock budget for the whole call.
struct SearchLimits {
    std::uint32_t matchLimit = 200'000;
    std::uint32_t depthLimit = 10'000;
    std::chrono::milliseconds budget{750};
};

// One logical line's text, split into characters, with the character offset
// at which each of its physical rows begins (the first is 0).
struct SearchLine {
    std::vector<std::string> chars;   // UTF-8, one per character
    std::vector<std::string> folded;  // case-folded chars
    std::string text;                 // chars joined
    std::vector<std::size_t> byteStarts;  // byte offset of each char, plus the end
    std::vector<int> lineOffsets{0};
};

// Logical-line texts by the identity of their first row. An entry holds the
// identity and generation of every row it read and of the row after it, so it
// is used only while none of them has changed.
class SearchLineCache {
public:
    explicit SearchLineCache(Terminal& terminal) : terminal_(terminal) {}
    const SearchLine& line(int row);
    SearchLine translateBufferLineToStringWithWrap(int row, bool trimRight) const;
    void clear() { entries_.clear(); }
    std::size_t size() const { return entries_.size(); }
    int builds() const { return builds_; }

private:
    struct RowKey {
        std::uint64_t id = 0;
        std::uint64_t generation = 0;
        friend bool operator==(const RowKey&, const RowKey&) = default;
    };
    struct Entry {
        std::vector<RowKey> rows;  // the rows read, then the row after them (or none)
        SearchLine line;
    };
    std::vector<RowKey> keysFor(int row, int rowCount) const;

    Terminal& terminal_;
    std::unordered_map<std::uint64_t, Entry> entries_;
    int builds_ = 0;
};

class SearchEngine;

class SearchService {
public:
    explicit SearchService(Terminal& terminal, SearchLimits limits = {});
    ~SearchService();

    // One step forward or backward from lastSelection, wrapping around.
    std::optional<SearchResult> findNext(const std::string& term, const SearchOptions& options);
    std::optional<SearchResult> findPrevious(const std::string& term, const SearchOptions& options);
    // Matches in buffer order from the top, at most `limit`.
    std::vector<SearchResult> findAll(const std::string& term, const SearchOptions& options, int limit);
    SearchSelection selectionRange(const SearchResult& result) const;
    void reset();

    // Whether the last call stopped at its time budget or had a pattern that
    // does not compile; either way it found nothing.
    bool timedOut() const;
    bool badPattern() const;
    SearchLineCache& lineCache() { return lineCache_; }

    std::optional<SearchSelection> lastSelection;
    std::optional<SearchResult> lastResult;

private:
    // One step either way from the last result; an empty term clears it.
    std::optional<SearchResult> step(const std::string& term, const SearchOptions& options, bool forward);

    Terminal& terminal_;
    SearchLineCache lineCache_;
    std::unique_ptr<SearchEngine> engine_;
    std::optional<std::string> cachedSearchTerm_;
    std::optional<SearchOptions> lastSearchOptions_;
};

// Characters that end a word for whole-word matching.
bool isSearchNonWordCharacter(std::string_view character);

}  // namespace ansiloom
