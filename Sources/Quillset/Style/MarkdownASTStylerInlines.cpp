// The inline half of the styler: code, emphasis, links, wiki links, strike and
// highlight, and the runs that hide heading and inline markers away from the
// caret. The hiding runs come after every style run, so they win.

#include <QUrl>

#include "Quillset/Style/MarkdownASTStylerContext.h"

namespace quillset::styler {

namespace {

// Sets only the foreground, so the font and any other keys from earlier runs stay on the markers.
void muteMarkers(const std::vector<Range>& markers, const Ctx& ctx, Runs& into) {
    for (const Range& m : markers) into.push_back({m, ctx.colour(ctx.config.theme.mutedText)});
}

// Between the opening and the closing marker.
Range innerRange(const InlineNode& n) {
    // With fewer than two markers there is no inside to cut out, so the whole node counts as its
    // content.
    if (n.markers.size() < 2) return n.range;
    const int64_t s = n.markers.front().end(), e = n.markers.back().loc;
    // For "**bold**" at 10 the markers are {10, 2} and {16, 2}, which gives {12, 4}. The max keeps
    // the length from going negative if the closing marker starts before the opening one ends.
    return {s, std::max<int64_t>(0, e - s)};
}

// The marker runs come from the gaps between range and content, not from `markers`. For "`ab`" at
// 5 the range is {5, 4} and the content {6, 2}, so the markers are {5, 1} and {8, 1}.
void styleCode(const InlineNode& n, const Ctx& ctx, Runs& into) {
    into.push_back({n.content, {.font = ctx.codeFont, .background = ctx.codeBackground}});
    into.push_back({n.range, {.spellingState = 0}});
    // Both caret states are settled here because shrinkInlineMarkers passes over code nodes. Away
    // from the caret the markers get the tiny font without the negative kern of `hidden()`.
    const Attributes a =
        ctx.isActive(n.range)
            ? Attributes{.font = ctx.codeFont, .foreground = ctx.config.theme.mutedText}
            : Attributes{.font = ctx.inlineMarkerFont,
                         .foreground = withAlpha(ctx.config.theme.mutedText, ctx.config.markers.inlineCodeMarkerAlpha)};
    into.push_back({{n.range.loc, n.content.loc - n.range.loc}, a});
    into.push_back({{n.content.end(), n.range.end() - n.content.end()}, a});
}

void styleLink(const InlineNode& n, const QFont& font, const Ctx& ctx, Runs& into) {
    into.push_back({n.range, {.spellingState = 0}});
    QString destination = ctx.ns.mid(n.url.loc, n.url.len).toString();
    // Without a scheme QUrl would parse the text as a relative URL, so https is put in front.
    if (!destination.contains(u"://")) destination.prepend(u"https://");
    const QUrl url(destination, QUrl::StrictMode);
    // A destination that strict parsing rejects leaves the link text without tint or target, but
    // its markers are still muted and its children still styled.
    if (url.isValid()) {
        const QColor linkColour = ctx.config.theme.link;
        // While editing the text is only tinted, so a click places the caret
        // instead of following the link.
        if (ctx.isActive(n.range))
            into.push_back({n.content, {.foreground = withAlpha(linkColour, ctx.config.link.activeLinkAlpha)}});
        else
            into.push_back({n.content, {.foreground = linkColour, .link = LinkTarget(url), .underline = true}});
    }
    // Done in both caret states. Away from the caret, shrinkInlineMarkers later lays the tiny font
    // over these markers.
    muteMarkers(n.markers, ctx, into);
    // Children come after the link's own runs, so where both set a key, the child's value wins.
    styleInlines(n.children, font, ctx, into);
}

}  // namespace

// `font` is the font of the enclosing construct. Emphasis hands its own result down, so italic
// inside bold starts from the bold font and ends as bold italic; the other kinds pass the font on
// unchanged.
void styleInlines(const std::vector<InlineNode>& nodes, const QFont& font, const Ctx& ctx, Runs& into) {
    using K = InlineNode::Kind;
    for (const InlineNode& n : nodes) {
        switch (n.kind) {
            case K::code: styleCode(n, ctx, into); break;
            case K::emphasis: {
                const int traits = n.emphasis == EmphasisKind::italic ? MarkdownASTStyler::italic
                                   : n.emphasis == EmphasisKind::bold
                                       ? MarkdownASTStyler::bold
                                       : MarkdownASTStyler::bold | MarkdownASTStyler::italic;
                const QFont e = MarkdownASTStyler::adding(traits, font);
                // Covers only the inside, so the markers keep the surrounding font while they are
                // visible.
                into.push_back({innerRange(n), {.font = e}});
                if (ctx.isActive(n.range)) muteMarkers(n.markers, ctx, into);
                styleInlines(n.children, e, ctx, into);
                break;
            }
            case K::link: styleLink(n, font, ctx, into); break;
            case K::wikiLink: styleWikiLink(n.range, n.content, n.markers, ctx, into); break;
            case K::strikethrough:
                into.push_back({innerRange(n),
                                {.strikethroughColor = ctx.config.theme.strikethroughColor, .strikethrough = true}});
                if (ctx.isActive(n.range)) muteMarkers(n.markers, ctx, into);
                styleInlines(n.children, font, ctx, into);
                break;
            case K::highlight:
                into.push_back({innerRange(n), {.background = ctx.config.theme.highlightColor}});
                if (ctx.isActive(n.range)) muteMarkers(n.markers, ctx, into);
                styleInlines(n.children, font, ctx, into);
                break;
            // These kinds get no style runs. Image and escape markers are still hidden by
            // shrinkInlineMarkers.
            case K::text:
            case K::image:
            case K::imageEmbed:
            case K::inlineLatex:
            case K::escape: break;
        }
    }
}

void styleWikiLink(Range range, Range name, const std::vector<Range>& markers, const Ctx& ctx, Runs& into) {
    into.push_back({range, {.spellingState = 0}});
    const QString displayName = ctx.ns.mid(name.loc, name.len).toString();
    // The provider may be an empty std::function, and calling that would throw, so it is tested
    // first. Without an id the display name takes its place below.
    const std::optional<QString> id = ctx.wikiLinkID ? ctx.wikiLinkID(range) : std::nullopt;
    Attributes w;
    if (id) w.wikiLinkID = *id;
    // With the caret in or right behind the link it is neither resolved nor given a target or the
    // disabled colour; only the id, if there is one, is attached.
    if (!ctx.isActive(range)) {
        const std::optional<WikiLinkResolution> r =
            ctx.config.services.wikiLinks->resolve(id ? *id : displayName, name);
        if (r && r->exists)
            w.link = LinkTarget(id ? *id : displayName);
        else
            w.foreground = ctx.config.theme.disabledText;
    }
    if (!w.empty()) into.push_back({name, w});
    muteMarkers(markers, ctx, into);
}

void shrinkInactiveMarkers(const std::vector<BlockNode>& blocks, const Ctx& ctx, Runs& into) {
    using K = BlockNode::Kind;
    for (const BlockNode& b : blocks) {
        // Skipped blocks get no hiding runs, which matches the rule that only blocks meeting a
        // scoped range are styled.
        if (!ctx.inScope(b.range)) continue;
        switch (b.kind) {
            case K::paragraph:
            case K::blockquote: shrinkInlineMarkers(b.inlines, ctx, false, into); break;
            case K::heading:
                // Heading markers follow the whole heading, inline markers their own construct.
                // With the caret on the "A" of "## A **b**", the "##" shows while both "**" stay
                // hidden.
                if (!ctx.isActive(b.range))
                    for (const Range& m : b.markers) into.push_back({m, ctx.hidden()});
                shrinkInlineMarkers(b.inlines, ctx, false, into);
                break;
            case K::list:
                for (const ListItem& item : b.items) shrinkInlineMarkers(item.inlines, ctx, false, into);
                break;
            default: break;
        }
    }
}

// `forceReveal` carries an enclosing construct's reveal downwards: once the caret touches the
// outer construct, the markers of everything nested in it stay visible too. Top-level callers pass
// false.
void shrinkInlineMarkers(const std::vector<InlineNode>& nodes, const Ctx& ctx, bool forceReveal, Runs& into) {
    using K = InlineNode::Kind;
    for (const InlineNode& n : nodes) {
        const bool reveal = forceReveal || ctx.isActive(n.range);
        switch (n.kind) {
            case K::emphasis:
            case K::strikethrough:
            case K::highlight:
            case K::link:
                if (!reveal) {
                    for (const Range& m : n.markers) into.push_back({m, ctx.hidden()});
                    // The destination and its parentheses go entirely.
                    if (n.kind == K::link && n.markers.size() >= 4) {
                        const int64_t s = n.markers[2].loc;
                        // For "[a](u.v)" at 0 the parentheses sit at 3 and 7, which gives {3, 5}.
                        // This run must follow the marker runs above: its clear colour replaces
                        // the muted one, while their kern stays because it sets none.
                        into.push_back({{s, n.markers[3].end() - s},
                                        {.font = ctx.inlineMarkerFont, .foreground = QColor(Qt::transparent)}});
                    }
                }
                shrinkInlineMarkers(n.children, ctx, reveal, into);
                break;
            case K::image:
            case K::wikiLink:
            case K::escape:
                if (!reveal)
                    for (const Range& m : n.markers) into.push_back({m, ctx.hidden()});
                break;
            // Code markers were already dealt with in styleCode.
            case K::text:
            case K::code:
            case K::imageEmbed:
            case K::inlineLatex: break;
        }
    }
}

}  // namespace quillset::styler
