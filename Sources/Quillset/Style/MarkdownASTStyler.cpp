/*
 * Turns markdown text into an ordered list of attribute runs. styleAttributes fills a Ctx with
 * fonts, spacing and scope, parses the text into blocks and has styleBlock push the runs of each
 * block in scope. Later runs win, so the order carries meaning: a block's own runs come before
 * those of its inlines, then inactive markers are shrunk, then bare addresses and incomplete links
 * are marked. Those last two passes search the raw text and use the ranges gathered by collect to
 * stay out of code and finished links.
 */
#include "Quillset/Style/MarkdownASTStyler.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>

#include "Quillset/Parse/TextLines.h"
#include "Quillset/Style/MarkdownASTStylerContext.h"
#include "Quillset/Style/MarkdownLists.h"
#include "Quillset/Style/URLFinder.h"

namespace quillset {

using namespace styler;

// Traits are only added: a font that is already bold or italic stays so when the flag is missing.
QFont MarkdownASTStyler::adding(int traits, const QFont& font) {
    QFont f = font;
    if (traits & bold) f.setBold(true);
    if (traits & italic) f.setItalic(true);
    return f;
}

// An empty or uninstalled family falls back to the system's general font, so the result is usable
// for whatever name comes in.
QFont MarkdownASTStyler::namedFont(const QString& family, double pointSize) {
    QFont f = !family.isEmpty() && QFontDatabase::hasFamily(family)
                  ? QFont(family)
                  : QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    // Qt refuses sizes that are not positive; such a size keeps the family's own.
    if (pointSize > 0) f.setPointSizeF(pointSize);
    return f;
}

// Rounded up to a whole number: an ascent of 11.2, a descent of 3.1 and no leading give 15.
double MarkdownASTStyler::lineHeight(const QFont& font) {
    const QFontMetricsF m(font);
    return std::ceil(m.ascent() + m.descent() + m.leading());
}

namespace {

bool isLineBreak(QChar c) { return c == u'\n' || c == u'\r'; }

// The start is clamped first and the end against it, so the length is never negative; a range past
// the end becomes an empty one at the end.
Range clampRange(Range r, int64_t length) {
    const int64_t s = std::clamp<int64_t>(r.loc, 0, length);
    return {s, std::clamp<int64_t>(r.end(), s, length) - s};
}

// The ranges the bare-address and incomplete-link searches cover.
std::vector<Range> searchRanges(const Ctx& ctx) {
    // Each scoped range is searched on its own, so a match cannot run from one into the next.
    if (!ctx.scopedRanges) return {Range{0, ctx.ns.size()}};
    std::vector<Range> out;
    for (const Range& r : *ctx.scopedRanges) out.push_back(clampRange(r, ctx.ns.size()));
    return out;
}

bool intersectsAny(Range r, const std::vector<Range>& ranges) {
    return std::any_of(ranges.begin(), ranges.end(), [&](const Range& o) { return r.intersects(o); });
}

void heading(const BlockNode& b, const Ctx& ctx, Runs& into) {
    const auto& hs = ctx.config.headings;
    const QFont h = MarkdownASTStyler::adding(
        MarkdownASTStyler::bold,
        MarkdownASTStyler::namedFont(ctx.fontName, hs.fontMultiplierFor(b.level) * ctx.baseFont.pointSizeF()));
    // The line height follows the heading's own font, and the space before it is in ems of that
    // font: at 24 points a factor of 0.5 gives 12. The space after is the body's.
    ParagraphStyle ps;
    ps.minLineHeight = ps.maxLineHeight = MarkdownASTStyler::lineHeight(h) + 1;
    ps.spacingBefore = h.pointSizeF() * hs.topSpacingEmFor(b.level);
    ps.spacingAfter = ctx.baseParagraphSpacing;
    into.push_back({TextLines::paragraphRange(ctx.ns, b.range), {.paragraph = ps}});
    into.push_back({b.range, {.font = h}});
    for (const Range& m : b.markers) into.push_back({m, ctx.colour(ctx.config.theme.headingMarker)});
    // The inlines start from the heading font, not the base font, so that styled text inside a
    // heading keeps its size.
    styleInlines(b.inlines, h, ctx, into);
}

void styleBlockquote(Range r, const Ctx& ctx, Runs& into) {
    const QStringView t = ctx.ns;
    TextLines::forEachLine(t, r, [&](Range line) {
        const int64_t g = line.loc, a = line.end();
        int64_t c = g;
        while (c < a && c - g < 3 && TextLines::isSpaceOrTab(t[c].unicode())) ++c;
        if (c >= a || t[c] != u'>') return;
        // For "> > hi" and a line feed, the loop counts level 2 and stops at d = 4; e is 6, before
        // the line feed. The marker is then the 4 characters from 0, the muted text the 2 from 4,
        // and the indent 2 * 18 + 9 = 45. One blank after each ">" belongs to the marker; further
        // ones are text.
        int64_t level = 0, d = c;
        while (d < a && t[d] == u'>') {
            ++level;
            ++d;
            if (d < a && TextLines::isSpaceOrTab(t[d].unicode())) ++d;
        }
        const int64_t e = d >= a ? a : (isLineBreak(t[a - 1]) ? a - 1 : a);
        ParagraphStyle ps;
        ps.firstLineHeadIndent = ps.headIndent = double(level) * 18 + 9;
        ps.minLineHeight = ps.maxLineHeight = ctx.baseLineHeight + ctx.config.blockquote.extraLineHeight;
        // Only the last line of the quote gets the space after it; between its lines there is
        // none.
        ps.spacingAfter = a >= r.end() ? ctx.baseParagraphSpacing : 0;
        const Range content{g, e - g};
        into.push_back({TextLines::paragraphRange(t, content), {.paragraph = ps}});
        if (e > d) into.push_back({{d, e - d}, ctx.colour(ctx.config.theme.mutedText)});
        Attributes marker = ctx.colour(ctx.config.theme.mutedText);
        // Activity is judged for this line, not for the whole quote, so a line's markers can be
        // hidden while another's show.
        if (!ctx.isActive(content)) marker = {.font = ctx.inlineMarkerFont, .foreground = QColor(Qt::transparent)};
        into.push_back({{c, d - c}, marker});
        into.push_back({content, {.blockquoteLevel = int(level)}});
    });
}

void styleListItem(const ListItem& item, const Ctx& ctx, Runs& into) {
    const auto& ls = ctx.config.lists;
    if (!ls.helpersEnabled) return;
    const QStringView t = ctx.ns;
    // Trailing line breaks are left out of the paragraph run.
    int64_t trimmed = item.range.len;
    while (trimmed > 0 && isLineBreak(t[item.range.loc + trimmed - 1])) --trimmed;
    const int64_t boxEnd = item.checkbox ? item.checkbox->end() : 0;
    // Both ends count: a caret right after the box still shows the prefix as source.
    const bool caretOnPrefix = item.checkbox && ctx.caret >= item.marker.loc && ctx.caret <= boxEnd;
    // With the box collapsed, only the text up to the box is measured; otherwise everything up to
    // the content is.
    const int64_t prefixEnd = item.checkbox && !caretOnPrefix ? item.checkbox->loc : item.contentRange.loc;
    const double w =
        QFontMetricsF(ctx.baseFont).horizontalAdvance(t.mid(item.marker.loc, prefixEnd - item.marker.loc).toString());
    const int64_t level = MarkdownLists::indentLevel(t.mid(item.range.loc, item.marker.loc - item.range.loc));
    ParagraphStyle ps;
    ps.minLineHeight = ps.maxLineHeight = ctx.baseLineHeight + ls.extraLineHeight;
    ps.spacingAfter = ctx.baseParagraphSpacing;
    ps.defaultTabInterval = ls.indentPerLevel;
    ps.firstLineHeadIndent = ls.indentPerLevel;
    // Lines up wrapped text with the item's content: at level 1, with 20 per level and a prefix 14
    // wide, the indent is 14 + 20 * 2 = 54. The first line starts at 20 and reaches the same place
    // through its own indentation and prefix.
    ps.headIndent = w + ls.indentPerLevel * double(level + 1);
    into.push_back({{item.range.loc, trimmed}, {.paragraph = ps}});
    const QColor clear(Qt::transparent);
    if (!item.checkbox) {
        // The caret range is half open here: at the start of the content the bullet is already
        // drawn again. Ordered items keep their number as text in either case.
        const bool caretOnMarker = ctx.caret >= item.marker.loc && ctx.caret < item.contentRange.loc;
        if (!item.ordered && !caretOnMarker) into.push_back({item.marker, {.foreground = clear, .bulletMarker = true}});
        return;
    }
    // While the prefix is being edited nothing in it is hidden, and a checked item is not struck
    // through either.
    if (caretOnPrefix) return;
    const Range box = *item.checkbox;
    into.push_back({item.marker, {.foreground = clear}});
    if (box.loc > item.marker.end())
        into.push_back({{item.marker.end(), box.loc - item.marker.end()}, {.foreground = clear}});
    // The box's characters stay in the text, transparent and in the hidden marker font; the
    // taskCheckbox key carries the state to the drawing code.
    into.push_back({box, {.font = ctx.inlineMarkerFont, .foreground = clear, .taskCheckbox = item.checked}});
    if (item.contentRange.loc > box.end())
        into.push_back(
            {{box.end(), item.contentRange.loc - box.end()}, {.font = ctx.inlineMarkerFont, .foreground = clear}});
    if (item.checked && box.end() < item.range.end())
        into.push_back({{box.end(), item.range.end() - box.end()},
                        {.strikethroughColor = ctx.config.theme.strikethroughColor, .strikethrough = true}});
}

// The opening fence line, the content and the closing backticks, with codeRange running from the
// first to the last of them.
struct CodeBlockParts {
    Range codeRange, openFence, content, closeFence;
    std::optional<QString> language;
};

// For a block of three backticks and "c", a line "x" and three backticks, at 0: the first line
// ends at c = 5, the last starts at e = 7 and its backticks end at g = 10. The content is the 2
// characters from 5, line feed included, and the language is "c".
CodeBlockParts codeBlockParts(QStringView t, Range r) {
    const int64_t s = r.loc;
    const qsizetype lf = t.mid(s, r.len).indexOf(u'\n');
    const int64_t c = lf < 0 ? r.end() : s + lf + 1;
    // Steps back one character so that the position lies in the block's last line and not at the
    // start of the line after it.
    const int64_t e = TextLines::lineRange(t, {std::max(s, r.end() - 1), 0}).loc;
    int64_t g = e;
    while (g < t.size() && t[g] == u'`') ++g;
    CodeBlockParts p{.codeRange = {s, g - s},
                     .openFence = {s, c - s},
                     .content = {c, std::max<int64_t>(0, e - c)},
                     .closeFence = {e, g - e}};
    // Three backticks and a line feed also make 4 characters, but trim to nothing and leave the
    // language unset.
    if (c - s >= 4) {
        const QStringView lang = TextLines::trimmed(t.mid(s + 3, c - s - 3));
        if (!lang.isEmpty()) p.language = lang.toString();
    }
    return p;
}

void styleCodeBlock(Range r, const Ctx& ctx, Runs& into) {
    const CodeBlockParts p = codeBlockParts(ctx.ns, r);
    into.push_back(
        {p.codeRange, {.font = ctx.codeFont, .background = ctx.codeBackground, .paragraph = ctx.codeParagraphStyle}});
    into.push_back({p.codeRange, {.spellingState = 0}});
    if (p.content.len > 0) {
        const QString code = ctx.ns.mid(p.content.loc, p.content.len).toString();
        if (const auto runs = ctx.config.services.syntaxHighlighter->highlight(code, p.language)) {
            for (const AttributeRun& run : *runs) {
                // Only the colours are taken from the highlighter, so the block's font and
                // background hold. Its ranges count from the start of the content: a run at 2 in
                // content that starts at 5 is moved to 7.
                if (!run.attrs.foreground) continue;
                into.push_back({run.range.moved(p.content.loc), {.foreground = run.attrs.foreground}});
            }
        }
    }
    // Hidden fences keep the code font and only turn transparent, so their lines keep their height
    // when the caret enters or leaves. These runs come after the block's own and win over them.
    const QColor fence = ctx.isActive(r) ? ctx.config.theme.mutedText : QColor(Qt::transparent);
    into.push_back({p.openFence, {.font = ctx.codeFont, .foreground = fence}});
    into.push_back({p.closeFence, {.font = ctx.codeFont, .foreground = fence}});
}

void styleThematicBreak(Range r, const Ctx& ctx, Runs& into) {
    int64_t len = r.len;
    while (len > 0 && isLineBreak(ctx.ns[r.loc + len - 1])) --len;
    if (len == 0) return;
    const Range trimmed{r.loc, len};
    // A caret at either end counts as on the line and leaves the source visible.
    if (ctx.caret >= trimmed.loc && ctx.caret <= trimmed.end()) return;
    into.push_back({trimmed, {.foreground = QColor(Qt::transparent), .thematicBreak = true}});
    into.push_back({trimmed, {.paragraph = ParagraphStyle{}}});
}

void styleBlock(const BlockNode& b, const Ctx& ctx, Runs& into) {
    using K = BlockNode::Kind;
    // Where a block has both, its own runs are pushed before its inlines', so that bold, links or
    // code show over the block's styling.
    switch (b.kind) {
        case K::paragraph: styleInlines(b.inlines, ctx.baseFont, ctx, into); break;
        case K::heading: heading(b, ctx, into); break;
        case K::blockquote:
            styleBlockquote(b.range, ctx, into);
            styleInlines(b.inlines, ctx.baseFont, ctx, into);
            break;
        case K::list:
            for (const ListItem& item : b.items) {
                styleListItem(item, ctx, into);
                styleInlines(item.inlines, ctx.baseFont, ctx, into);
            }
            break;
        case K::codeBlock: styleCodeBlock(b.range, ctx, into); break;
        case K::thematicBreak: styleThematicBreak(b.range, ctx, into); break;
        case K::blockLatex:
        case K::table:
        case K::blank: break;
    }
}

// Inline code spans and links (markdown and wiki), descending through the
// containers that may hold them.
void collectInline(const std::vector<InlineNode>& nodes, std::vector<Range>& code, std::vector<Range>& links) {
    using K = InlineNode::Kind;
    // A link is recorded and also searched, so code within its text is listed as well. The
    // children of other kinds are not visited.
    for (const InlineNode& n : nodes) {
        if (n.kind == K::code) code.push_back(n.range);
        if (n.kind == K::link || n.kind == K::wikiLink) links.push_back(n.range);
        if (n.kind == K::emphasis || n.kind == K::link || n.kind == K::strikethrough || n.kind == K::highlight)
            collectInline(n.children, code, links);
    }
}

struct Collections {
    std::vector<Range> code, links, checkboxes;
};

// Fenced blocks and inline spans go into the same code list, as the searches treat them alike.
Collections collect(const std::vector<BlockNode>& blocks) {
    Collections c;
    for (const BlockNode& b : blocks) {
        switch (b.kind) {
            case BlockNode::Kind::codeBlock: c.code.push_back(b.range); break;
            case BlockNode::Kind::paragraph:
            case BlockNode::Kind::heading:
            case BlockNode::Kind::blockquote: collectInline(b.inlines, c.code, c.links); break;
            case BlockNode::Kind::list:
                for (const ListItem& item : b.items) {
                    collectInline(item.inlines, c.code, c.links);
                    if (item.checkbox) c.checkboxes.push_back(*item.checkbox);
                }
                break;
            default: break;
        }
    }
    return c;
}

void styleAutoLinks(const Ctx& ctx, const Collections& c, Runs& into) {
    for (const Range& r : searchRanges(ctx)) {
        for (const URLMatch& m : URLFinder::find(ctx.ns, r)) {
            // Without this an address inside code would become a link, and one inside a finished
            // link would get a second target over the first.
            if (intersectsAny(m.range, c.code) || intersectsAny(m.range, c.links)) continue;
            into.push_back({m.range, {.link = LinkTarget(m.url)}});
        }
    }
}

void styleIncompleteLinkBrackets(const Ctx& ctx, const Collections& c, Runs& into) {
    // Built once: the expressions never change, and compiling them per
    // keystroke would cost more than the searches.
    static const std::vector<QRegularExpression> patterns = [] {
        std::vector<QRegularExpression> v;
        // In order: empty brackets, empty double brackets, a bracket never closed, brackets
        // without "(" after them, an address never closed, and an empty address. As the multiline
        // option is not set, "$" matches only at the end of the searched range or before a line
        // feed that ends it, so the two unclosed forms are found only in its last line.
        for (const char16_t* p : {u"\\[\\]", u"\\[\\[\\]\\]", u"\\[[^\\]\\r\\n]*$", u"\\[[^\\]\\r\\n]+\\](?!\\()",
                                  u"\\[[^\\]\\r\\n]+\\]\\([^)\\r\\n]*$", u"\\[[^\\]\\r\\n]+\\]\\(\\)"}) {
            QRegularExpression re(QString::fromUtf16(p), QRegularExpression::UseUnicodePropertiesOption);
            if (re.isValid()) v.push_back(re);
        }
        return v;
    }();
    const QColor muted = ctx.config.theme.mutedText;
    const QColor incomplete = withAlpha(ctx.config.theme.incompleteLink, ctx.config.link.incompleteLinkAlpha);
    const std::vector<Range> ranges = searchRanges(ctx);
    for (const QRegularExpression& re : patterns) {
        for (const Range& r : ranges) {
            auto it = re.globalMatch(ctx.ns.mid(r.loc, r.len));
            while (it.hasNext()) {
                const QRegularExpressionMatch m = it.next();
                // Captures count from the start of the searched range: a match at 3 in a range
                // that starts at 100 lies at 103 in the text.
                const Range found{r.loc + m.capturedStart(), m.capturedLength()};
                // Complete links are left alone too: "[[w]]" holds "[w]" without a "(" after it.
                if (intersectsAny(found, c.code) || intersectsAny(found, c.checkboxes) || intersectsAny(found, c.links))
                    continue;
                // One run per character, since brackets and text differ in colour: "[ab]" gives
                // muted, incomplete, incomplete, muted.
                for (int64_t i = found.loc; i < found.end(); ++i) {
                    const QChar ch = ctx.ns[i];
                    const bool bracket = ch == u'[' || ch == u']' || ch == u'(' || ch == u')';
                    into.push_back({{i, 1}, {.foreground = bracket ? muted : incomplete}});
                }
            }
        }
    }
}

}  // namespace

std::vector<AttributeRun> MarkdownASTStyler::styleAttributes(QStringView text, const QString& fontName, double fontSize,
                                                             int64_t caretLocation,
                                                             const WikiLinkIDProvider& wikiLinkIDProvider,
                                                             const std::optional<std::vector<Range>>& scopedRanges,
                                                             const MarkdownEditorConfiguration& configuration) {
    const MarkdownEditorConfiguration& cfg = configuration;
    // The configuration must carry a syntax highlighter: it supplies the code font and background
    // even when the text holds no code.
    SyntaxHighlighter& highlighter = *cfg.services.syntaxHighlighter;
    Ctx ctx{.ns = text,
            .fontName = fontName,
            .caret = caretLocation,
            .config = cfg,
            .wikiLinkID = wikiLinkIDProvider,
            .scopedRanges = scopedRanges};
    // The order matters: the line height is measured from the base font, and the paragraph spacing
    // is taken from that height. A factor of 0.5 and a height of 19 give 9.5, rounded up to 10.
    ctx.baseFont = namedFont(fontName, fontSize);
    ctx.baseLineHeight = lineHeight(ctx.baseFont);
    ctx.baseParagraphSpacing = std::ceil(cfg.paragraph.spacingFactor * ctx.baseLineHeight);
    // The code size is rounded to a whole number of points: 15 * 0.85 = 12.75 becomes 13.
    ctx.codeFont = highlighter.codeFont(std::round(fontSize * cfg.codeBlock.fontSizeScale));
    ctx.codeBackground = highlighter.backgroundColor();
    ctx.inlineMarkerFont = namedFont(fontName, cfg.markers.hiddenMarkerFontSize);
    ParagraphStyle& code = ctx.codeParagraphStyle;
    code.lineBreakMode = LineBreakMode::byCharWrapping;
    code.spacingBefore = code.spacingAfter = cfg.codeBlock.paragraphSpacing;
    code.firstLineHeadIndent = code.headIndent = cfg.codeBlock.horizontalIndent;
    // Negative because a tail indent of that sign is measured from the trailing edge; the block is
    // thus inset equally on both sides.
    code.tailIndent = -cfg.codeBlock.horizontalIndent;
    // Needs codeFont, which is set above.
    code.minLineHeight = code.maxLineHeight = lineHeight(ctx.codeFont);

    const std::vector<BlockNode> blocks = DocumentAST::parse(text, scopedRanges);
    Runs runs;
    for (const BlockNode& b : blocks)
        if (ctx.inScope(b.range)) styleBlock(b, ctx, runs);
    // Runs after all blocks are styled, so that what it sets on markers wins over the fonts and
    // colours given there.
    shrinkInactiveMarkers(blocks, ctx, runs);
    const Collections c = collect(blocks);
    styleAutoLinks(ctx, c, runs);
    // Comes last, so its colours win wherever earlier runs cover the same characters.
    styleIncompleteLinkBrackets(ctx, c, runs);
    return runs;
}

}  // namespace quillset
