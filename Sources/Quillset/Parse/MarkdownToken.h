#pragma once
// The parse vocabulary shared by the engine and the editor: flat tokens that
// the stylers colour and shrink in place, and the blocks that tile a document.

#include <QStringView>
#include <algorithm>
#include <array>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <vector>

#include "Quillset/Parse/TextRange.h"

namespace quillset {

enum class MarkdownTokenKind {
    italic,
    boldItalic,
    bold,
    link,
    wikiLink,
    heading,
    blockquote,
    codeBlock,
    inlineCode,
    blockLatex,
    inlineLatex,
    imageEmbed,
    imageLink,
    strikethrough,
    highlight,
    table,
    backslashEscape,
};

std::string_view tokenKindName(MarkdownTokenKind kind);

// A token's syntax characters: at most four ranges (a link's), kept inline so a
// document's token list copies without an allocation per token.
class MarkerRanges {
public:
    MarkerRanges() = default;
    MarkerRanges(std::initializer_list<Range> ranges) {
        for (const Range& r : ranges) push_back(r);
    }
    MarkerRanges(const std::vector<Range>& ranges) {
        for (const Range& r : ranges) push_back(r);
    }
    static constexpr size_t capacity = 4;
    void push_back(Range r) {
        if (count_ < capacity) items_[count_++] = r;
    }
    size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    Range& operator[](size_t i) { return items_[i]; }
    const Range& operator[](size_t i) const { return items_[i]; }
    Range* begin() { return items_.data(); }
    Range* end() { return items_.data() + count_; }
    const Range* begin() const { return items_.data(); }
    const Range* end() const { return items_.data() + count_; }
    bool operator==(const MarkerRanges& o) const { return std::equal(begin(), end(), o.begin(), o.end()); }

private:
    std::array<Range, capacity> items_{};
    uint8_t count_ = 0;
};

struct MarkdownToken {
    MarkdownTokenKind kind = MarkdownTokenKind::italic;
    Range range;         // the whole construct with its syntax characters
    Range contentRange;  // what is shown as content
    MarkerRanges markerRanges;

    // The whole paragraph of this token when nothing but white space shares
    // it with the token; the caller hands the document the token came from.
    std::optional<Range> standaloneParagraphRange(QStringView text) const;
    MarkdownToken moved(int64_t by) const;
};

enum class BlockKind { paragraph, heading, blockquote, list, fencedCode, blockLatex, table, thematicBreak, blank };

std::string_view blockKindName(BlockKind kind);

struct Block {
    BlockKind kind = BlockKind::paragraph;
    Range range;  // whole lines, the last line's terminator included
    bool operator==(const Block&) const = default;
};

// Attribute keys that tag styled text runs.
inline constexpr std::string_view wikiLinkID = "NodeLinkID";
inline constexpr std::string_view taskCheckbox = "TaskCheckbox";

}  // namespace quillset
