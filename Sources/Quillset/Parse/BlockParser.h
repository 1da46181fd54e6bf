#pragma once
// Cuts a markdown document into blocks of whole lines. The last text parsed
// and its blocks are kept process-wide, so that the next version of the text
// re-parses only a window of blocks around the edit.

#include <QStringView>
#include <optional>
#include <string>
#include <vector>

#include "Quillset/Parse/MarkdownToken.h"

namespace quillset {

struct BlockParser {
    // Callable from any thread; the cache lock is held only to copy or replace
    // the cached text and blocks, never while parsing.
    static std::vector<Block> parse(QStringView text);
    // A full parse without the cache.
    static std::vector<Block> computeBlocks(QStringView text);

    struct Incremental {
        std::vector<Block> blocks;
        int64_t window = 0;  // blocks re-parsed
    };
    // None: the edit may change structure beyond any window; parse fully.
    static std::optional<Incremental> incrementalParse(std::u16string_view oldChars,
                                                       const std::vector<Block>& oldBlocks,
                                                       std::u16string_view newChars);
    // Three backticks or "$$" within [from - 3, to + 3).
    static bool hasBlockDelimiter(std::u16string_view chars, int64_t from, int64_t to);

    // Common prefix P and suffix S (limited to min(lengths) - P) of two texts.
    struct Affix {
        int64_t prefix = 0;
        int64_t suffix = 0;
    };
    static Affix commonAffix(std::u16string_view a, std::u16string_view b);

    // Line predicates over one raw line (terminator included).
    static bool isThematicBreak(QStringView line);
    static bool isHeading(QStringView line);
    static bool isBlockquote(QStringView line);
    static bool isListItem(QStringView line);
    static bool isTableRow(QStringView line);
    static bool isTableSeparator(QStringView line);

    // What the last call of parse() did, for the probe and the tests: the
    // window of the incremental path, or -1 for a full parse, 0 for a cache hit.
    static int64_t lastWindow();
};

}  // namespace quillset
