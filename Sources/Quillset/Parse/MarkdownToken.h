#pragma once
// The parse vocabulary shared by the engine and the editor: flat tokens that
// the stylers colour and shrink in place, and the blocks that tile a document.

#include <QStringView>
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

struct MarkdownToken {
    MarkdownTokenKind kind = MarkdownTokenKind::italic;
    Range range;         // the whole construct with its syntax characters
    Range contentRange;  // what is shown as content
    std::vector<Range> markerRanges;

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
