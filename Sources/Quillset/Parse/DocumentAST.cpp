/*
 * Turns the blocks found by BlockParser into nodes and parses the text inside them into inline
 * trees. Blocks outside the requested ranges are dropped first, then the block kind picks the
 * node's shape; headings and list lines are cut into marker and content, and only the content goes
 * to InlineParser. Ranges count from the start of the whole text, so results parsed from a slice
 * are shifted back. A separate step flattens one inline tree into tokens and needs nothing from
 * the block side.
 */
#include "Quillset/Parse/DocumentAST.h"

#include "Quillset/Parse/BlockParser.h"
#include "Quillset/Parse/TextLines.h"

namespace quillset {

namespace {

BlockNode makeNode(BlockNode::Kind kind, Range r) {
    BlockNode node;
    node.kind = kind;
    node.range = r;
    return node;
}

// No scope at all lets every block through, while an empty list of ranges lets none through.
bool touches(Range block, const std::optional<std::vector<Range>>& scoped) {
    if (!scoped) return true;
    for (const Range& r : *scoped)
        if (r.intersects(block)) return true;
    return false;
}

// InlineParser sees only the slice and counts from its start, so the nodes are moved by r.loc to
// fit the whole text.
std::vector<InlineNode> inlinesOf(QStringView text, Range r) {
    std::vector<InlineNode> nodes = InlineParser::parse(text.sliced(r.loc, r.len));
    InlineParser::offsetNodes(nodes, r.loc);
    return nodes;
}

// Removes line terminators only, so trailing spaces stay in the content. The loop stops at from,
// which makes a line without content an empty range.
int64_t trimLineEnd(QStringView text, int64_t from, int64_t end) {
    while (end > from && (text[end - 1] == u'\r' || text[end - 1] == u'\n')) --end;
    return end;
}

// For "## Title\n" at 0 the level is 2, the marker {0, 3} takes in the space, and the inlines
// cover {3, 5}. Only spaces are skipped after the hashes, so a tab there belongs to the title.
BlockNode heading(Range r, QStringView text, bool scoped) {
    BlockNode node = makeNode(BlockNode::Kind::heading, r);
    const int64_t e = r.end();
    int64_t h = r.loc;
    while (h < e && TextLines::isSpaceOrTab(text[h].unicode())) ++h;
    int64_t d = h;
    while (d < e && text[d] == u'#') ++d;
    node.level = d - h;
    int64_t t = d;
    while (t < e && text[t] == u' ') ++t;
    node.markers = {{h, t - h}};
    const int64_t end = t < e ? trimLineEnd(text, t, e) : e;
    if (scoped) node.inlines = inlinesOf(text, {t, end - t});
    return node;
}

}  // namespace

// Walks the line once from left to right. For "  12. [x] go\n" at 0 the indent is 2, the marker
// {2, 3}, the number 12, the checkbox {6, 3} and the content {10, 2}.
ListItem DocumentAST::listItem(Range line, QStringView text, bool scoped) {
    ListItem item;
    item.range = line;
    const int64_t e = line.end();
    int64_t m = line.loc;
    while (m < e && TextLines::isSpaceOrTab(text[m].unicode())) ++m;
    item.indent = m - line.loc;
    int64_t f = m;
    if (m < e && (text[m] == u'-' || text[m] == u'*' || text[m] == u'+')) {
        item.marker = {m, 1};
        f = m + 1;
    } else {
        item.ordered = true;
        int64_t d = m, value = 0;
        // Stopping after nine digits keeps the value below one billion, far from overflow.
        while (d < e && d - m < 9 && text[d] >= u'0' && text[d] <= u'9')
            value = value * 10 + (text[d++].unicode() - u'0');
        item.number = value;
        if (d == m) {
            // Numerals outside ASCII: the block parser took the line as a list item.
            item.marker = {m, std::min<int64_t>(1, e - m)};
        } else {
            item.marker = {m, d < e ? d + 1 - m : d - m};
        }
        f = item.marker.end();
    }
    // At most one space or tab separates marker and content; further ones stay in the content and
    // also keep a checkbox from being recognised.
    if (f < e && TextLines::isSpaceOrTab(text[f].unicode())) ++f;
    int64_t contentStart = f;
    if (f + 2 < e && text[f] == u'[' && text[f + 2] == u']' &&
        (text[f + 1] == u' ' || text[f + 1] == u'x' || text[f + 1] == u'X')) {
        item.checkbox = Range{f, 3};
        item.checked = text[f + 1] != u' ';
        contentStart = f + 3;
        if (f + 3 < e && TextLines::isSpaceOrTab(text[f + 3].unicode())) contentStart = f + 4;
    }
    const int64_t end = trimLineEnd(text, contentStart, e);
    item.contentRange = {contentStart, std::max<int64_t>(0, end - contentStart)};
    if (scoped) item.inlines = inlinesOf(text, item.contentRange);
    return item;
}

BlockNode DocumentAST::node(const Block& block, QStringView text,
                            const std::optional<std::vector<Range>>& scopedRanges) {
    // Scope decides only whether inlines are parsed. A node outside it still gets its range,
    // level, markers and items, so a direct caller can have the structure without the cost of
    // inline parsing.
    const bool scoped = touches(block.range, scopedRanges);
    const Range r = block.range;
    switch (block.kind) {
        case BlockKind::paragraph:
        case BlockKind::blockquote: {
            BlockNode node = makeNode(
                block.kind == BlockKind::paragraph ? BlockNode::Kind::paragraph : BlockNode::Kind::blockquote, r);
            if (scoped) node.inlines = inlinesOf(text, r);
            return node;
        }
        case BlockKind::heading: return heading(r, text, scoped);
        case BlockKind::list: {
            BlockNode node = makeNode(BlockNode::Kind::list, r);
            TextLines::forEachLine(text, r, [&](Range line) { node.items.push_back(listItem(line, text, scoped)); });
            return node;
        }
        case BlockKind::fencedCode: return makeNode(BlockNode::Kind::codeBlock, r);
        case BlockKind::blockLatex: return makeNode(BlockNode::Kind::blockLatex, r);
        case BlockKind::table: return makeNode(BlockNode::Kind::table, r);
        case BlockKind::thematicBreak: return makeNode(BlockNode::Kind::thematicBreak, r);
        case BlockKind::blank: return makeNode(BlockNode::Kind::blank, r);
    }
    return makeNode(BlockNode::Kind::blank, r);
}

std::vector<BlockNode> DocumentAST::parse(QStringView text, const std::optional<std::vector<Range>>& scopedRanges) {
    std::vector<BlockNode> out;
    for (const Block& b : BlockParser::parse(text)) {
        // Skipping here keeps untouched blocks out of the result; node() alone would return them
        // without inlines.
        if (scopedRanges && !touches(b.range, scopedRanges)) continue;
        out.push_back(node(b, text, scopedRanges));
    }
    return out;
}

void InlineASTAdapter::append(const InlineNode& node, std::vector<MarkdownToken>& tokens) {
    using K = InlineNode::Kind;
    // Valid only for kinds with an opening and a closing marker. The inline parser empties the
    // content of emphasis, strikethrough and highlight, so their inner range is derived from the
    // markers again.
    auto between = [&] { return Range{node.markers[0].end(), node.markers[1].loc - node.markers[0].end()}; };
    switch (node.kind) {
        case K::text: return;
        case K::code:
            // Code nodes carry no markers, so both are derived from the gap between range and
            // content. They include a stripped space: a code span of two backticks, space, a,
            // space, two backticks at 0 gives {0, 3} and {4, 3}.
            tokens.push_back({MarkdownTokenKind::inlineCode,
                              node.range,
                              node.content,
                              {{node.range.loc, node.content.loc - node.range.loc},
                               {node.content.end(), node.range.end() - node.content.end()}}});
            return;
        case K::emphasis: {
            const MarkdownTokenKind kind = node.emphasis == EmphasisKind::italic ? MarkdownTokenKind::italic
                                           : node.emphasis == EmphasisKind::bold ? MarkdownTokenKind::bold
                                                                                 : MarkdownTokenKind::boldItalic;
            tokens.push_back({kind, node.range, between(), node.markers});
            break;
        }
        case K::link: tokens.push_back({MarkdownTokenKind::link, node.range, node.content, node.markers}); break;
        case K::image: tokens.push_back({MarkdownTokenKind::imageLink, node.range, node.content, node.markers}); return;
        case K::wikiLink:
            tokens.push_back({MarkdownTokenKind::wikiLink, node.range, node.content, node.markers});
            return;
        case K::imageEmbed:
            tokens.push_back({MarkdownTokenKind::imageEmbed, node.range, node.content, node.markers});
            return;
        case K::strikethrough:
            tokens.push_back({MarkdownTokenKind::strikethrough, node.range, between(), node.markers});
            break;
        case K::highlight: tokens.push_back({MarkdownTokenKind::highlight, node.range, between(), node.markers}); break;
        case K::inlineLatex:
            tokens.push_back({MarkdownTokenKind::inlineLatex, node.range, node.content, node.markers});
            return;
        case K::escape:
            tokens.push_back({MarkdownTokenKind::backslashEscape, node.range, node.content, node.markers});
            return;
    }
    // Only kinds that leave the switch by break get here; those that return are leaves for the
    // token list.
    for (const InlineNode& child : node.children) append(child, tokens);
}

}  // namespace quillset
