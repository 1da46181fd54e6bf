#pragma once
// What link lies under a grid position: an OSC 8 hyperlink a program marked,
// or a URL or path recognised in the text, also across rows the terminal
// wrapped or the program broke itself.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "Ansiloom/Screen/Position.h"

namespace ansiloom {

// The longest link handed to the desktop. Its opener gets the address as one
// command-line argument, which Linux caps at 128 KiB, and servers refuse
// request lines far shorter (8 KiB is common): a longer one is no address
// anyone can open, only a program's output posing as one.
inline constexpr std::size_t maxOpenedLinkBytes = 64 * 1024;

// Half-open column span.
struct ColumnRange {
    int start = 0;
    int end = 0;
    bool empty() const { return end <= start; }
    bool operator==(const ColumnRange&) const = default;
};

struct LinkLookupLocation {
    enum class Kind { buffer, screen };
    Kind kind = Kind::buffer;
    // buffer: row 0 is the first line held, scrollback included;
    // screen: row 0 is the top of the viewport.
    Position position;

    static LinkLookupLocation buffer(Position p) { return {Kind::buffer, p}; }
    static LinkLookupLocation screen(Position p) { return {Kind::screen, p}; }
    bool operator==(const LinkLookupLocation&) const = default;
};

enum class LinkLookupMode { explicitOnly, explicitAndImplicit };

struct LinkMatch {
    struct RowRange {
        int row = 0;  // buffer row
        ColumnRange range;
        bool operator==(const RowRange&) const = default;
    };
    std::string text;   // the URI of an explicit link, the matched text of an implicit one
    int row = 0;        // the buffer row asked about
    ColumnRange range;  // the link's span on that row
    bool isExplicit = false;
    std::vector<RowRange> rowRanges;  // every row the link covers, ascending
    std::string params;               // an explicit link's OSC 8 parameters, "id=x:k=v"
    bool operator==(const LinkMatch&) const = default;
};

// The implicit-link pattern, compiled once per process. Thread-safe.
class ImplicitLinkPattern {
public:
    struct Match {
        std::size_t start = 0;  // byte offsets into the searched text
        std::size_t end = 0;
    };

    // Each repetition in the pattern consumes input, so a failed attempt
    // backtracks over at most the text length; the limits bound what is
    // left (a pattern bug, a pathological mix) so a lookup on the host lock
    // never stalls. Past a limit the search stops with what it found.
    static constexpr std::uint32_t matchLimit = 1'000'000;
    static constexpr std::uint32_t depthLimit = 10'000;

    // Nothing when the pattern failed to compile (then no link is found).
    static const ImplicitLinkPattern* shared();

    // All matches in UTF-8 text, left to right.
    std::vector<Match> findAll(std::string_view text) const;

    ~ImplicitLinkPattern();
    ImplicitLinkPattern(const ImplicitLinkPattern&) = delete;
    ImplicitLinkPattern& operator=(const ImplicitLinkPattern&) = delete;

private:
    ImplicitLinkPattern() = default;
    void* code_ = nullptr;  // pcre2_code_8
};

// Characters that may sit on either side of a line break cut through a link.
bool isLinkContinuationCharacter(char32_t c);

}  // namespace ansiloom
