#pragma once
// The structured view of a document: one node per block with its inline
// tree, headings split into level and title, lists into one item per line.

#include <QStringView>
#include <optional>
#include <vector>

#include "Quillset/Parse/InlineParser.h"
#include "Quillset/Parse/MarkdownToken.h"

namespace quillset {

struct ListItem {
    Range range;   // the line with its terminator
    Range marker;  // the bullet, or the digits with the "." or ")" after them
    bool ordered = false;
    std::optional<int64_t> number;
    std::optional<Range> checkbox;  // "[ ]", "[x]" or "[X]"
    bool checked = false;
    int64_t indent = 0;  // spaces and tabs before the marker
    Range contentRange;
    std::vector<InlineNode> inlines;
    bool operator==(const ListItem&) const = default;
};

struct BlockNode {
    enum class Kind { paragraph, heading, blockquote, list, codeBlock, blockLatex, table, thematicBreak, blank };
    Kind kind = Kind::paragraph;
    Range range;
    int64_t level = 0;           // heading
    std::vector<Range> markers;  // heading: the hashes and the spaces after them
    std::vector<InlineNode> inlines;
    std::vector<ListItem> items;  // list
    bool operator==(const BlockNode&) const = default;
};

struct DocumentAST {
    // Without scoped ranges every block; with them only the blocks sharing a
    // code unit with one of them.
    static std::vector<BlockNode> parse(QStringView text, const std::optional<std::vector<Range>>& scopedRanges = {});
    static BlockNode node(const Block& block, QStringView text, const std::optional<std::vector<Range>>& scopedRanges);
    static ListItem listItem(Range line, QStringView text, bool scoped);
};

struct InlineASTAdapter {
    // The node's token (none for text), then its children's, in pre-order.
    static void append(const InlineNode& node, std::vector<MarkdownToken>& tokens);
};

}  // namespace quillset
