/*
 * Brings ranges of a text document to the look the stylers ask for while writing as little as
 * possible into it. restyle gathers the runs of the tree styler and of tokenPassRuns, joins the
 * candidate ranges into separate spans, builds each span in a scratch document and copies over
 * only what differs. Runs are applied in list order, so a later one wins where keys clash. Scratch
 * positions are the document's positions less the start of the span.
 */
#include "Quillset/TextView/TextStylingService.h"

#include <QFontMetricsF>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>
#include <cmath>
#include <functional>

#include "Quillset/Parse/MarkdownDetection.h"
#include "Quillset/Parse/MarkdownTokenizer.h"
#include "Quillset/Style/MarkdownASTStyler.h"
#include "Quillset/Style/MarkdownTokenStyler.h"
#include "Quillset/Style/SystemColors.h"
#include "Quillset/TextView/TextFormats.h"

namespace quillset {

namespace {

// Character formats of [s, e) replaced (exact) or added to (merge).
void formatRange(QTextDocument* doc, int64_t s, int64_t e, const QTextCharFormat& f, bool exact) {
    QTextCursor c(doc);
    c.setPosition(int(s));
    c.setPosition(int(e), QTextCursor::KeepAnchor);
    if (exact) {
        c.setCharFormat(f);
    } else {
        c.mergeCharFormat(f);
    }
}

// A paragraph style belongs to the paragraphs whose first character it covers.
void setParagraphs(QTextDocument* doc, int64_t s, int64_t e, const QTextBlockFormat& f) {
    for (QTextBlock b = doc->findBlock(int(s)); b.isValid() && b.position() < e; b = b.next()) {
        // findBlock may return a paragraph that begins before s. With paragraphs at 0 and 6, the
        // range [3, 10) styles only the one at 6.
        if (b.position() < s) continue;
        QTextCursor(b).setBlockFormat(f);
    }
}

// Sorted, with overlapping and touching spans joined: each character is
// styled once, and the result is the same as span by span.
std::vector<Range> disjointSpans(std::vector<Range> spans) {
    std::sort(spans.begin(), spans.end(), [](const Range& a, const Range& b) { return a.loc < b.loc; });
    std::vector<Range> out;
    for (const Range& r : spans) {
        if (!out.empty() && r.loc <= out.back().end()) {
            // The larger end is kept because a span may lie inside the one before: [0, 10) then
            // [2, 5) stays [0, 10), while [0, 5) then [5, 8) becomes [0, 8).
            out.back().len = std::max(out.back().end(), r.end()) - out.back().loc;
        } else {
            out.push_back(r);
        }
    }
    return out;
}

// The parts of [s, e) outside the sorted disjoint `spans`.
void forEachOutside(const std::vector<Range>& spans, int64_t s, int64_t e,
                    const std::function<void(int64_t, int64_t)>& visit) {
    // For [3, 22) and spans [5, 10) and [20, 25) this visits [3, 5) and [10, 20). Stopping at the
    // first span past e relies on the sort order.
    int64_t at = s;
    for (const Range& span : spans) {
        if (span.end() <= at) continue;
        if (span.loc >= e) break;
        if (span.loc > at) visit(at, span.loc);
        at = std::max(at, span.end());
    }
    if (at < e) visit(at, e);
}

// The fragments of [s, e), separators included, each with its format.
struct Segment {
    int64_t start;
    int64_t end;
    QTextCharFormat format;
};

std::vector<Segment> segments(const QTextDocument* doc, int64_t s, int64_t e) {
    std::vector<Segment> out;
    for (QTextBlock b = doc->findBlock(int(s)); b.isValid() && b.position() < e; b = b.next()) {
        for (QTextBlock::iterator it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            const int64_t a = std::max<int64_t>(s, f.position()), z = std::min<int64_t>(e, f.position() + f.length());
            if (a < z) out.push_back({a, z, f.charFormat()});
        }
        // A block's separator carries the format of the block after it.
        const int64_t sep = b.position() + b.length() - 1;
        const QTextBlock next = b.next();
        // The last block's separator has no block after it and is left out, so no segment covers
        // the document's end.
        if (next.isValid() && sep >= s && sep < e) out.push_back({sep, sep + 1, next.charFormat()});
    }
    return out;
}

bool allCarry(const QTextDocument* doc, int64_t s, int64_t e, int property, int value) {
    for (const Segment& g : segments(doc, s, e)) {
        const QVariant v = g.format.property(property);
        // An unset property must fail by itself: toInt on an invalid variant gives 0, which would
        // pass for a wanted 0.
        if (!v.isValid() || v.toInt() != value) return false;
    }
    return true;
}

// The base look and then every run, over a scratch document holding the
// characters from `offset` on.
void styleSpan(QTextDocument* scratch, int64_t len, const std::vector<AttributeRun>& runs, int64_t offset,
               const QTextCharFormat& baseChar, const QTextBlockFormat& baseBlock) {
    formatRange(scratch, 0, len, baseChar, true);
    setParagraphs(scratch, 0, len, baseBlock);
    // Character keys merge, so a run changes only the keys it sets. A paragraph style replaces the
    // whole block format of the paragraphs it covers.
    for (const AttributeRun& r : runs) {
        // Shifts the run into scratch positions and clips it: [12, 20) with offset 10 and len 6
        // becomes [2, 6).
        const int64_t a = std::max<int64_t>(0, r.range.loc - offset), b = std::min(len, r.range.end() - offset);
        if (a >= b) continue;
        Attributes keys = r.attrs;
        if (keys.paragraph) setParagraphs(scratch, a, b, textformat::blockFormat(*keys.paragraph));
        // Cleared so that empty() looks at the character keys alone; a run with just a paragraph
        // style then skips the merge.
        keys.paragraph.reset();
        if (!keys.empty()) formatRange(scratch, a, b, textformat::charFormat(keys), false);
    }
}

// Writes into `doc` (from `offset` on) only the character and paragraph
// formats that differ from the scratch document's.
void copyDifferences(const QTextDocument* scratch, QTextDocument* doc, int64_t offset, bool startsParagraph) {
    // characterCount includes the final separator, which is not part of the text. When the span
    // ends in a line feed, the scratch document's empty last block sits at len and is skipped: it
    // stands for the paragraph after the span.
    const int64_t len = scratch->characterCount() - 1;
    for (QTextBlock b = scratch->begin(); b.isValid() && b.position() < len; b = b.next()) {
        // A span that begins inside a paragraph cannot decide that paragraph's format, since
        // styleSpan took the cut for a paragraph start.
        if (b.position() == 0 && !startsParagraph) continue;
        QTextBlock target = doc->findBlock(int(offset + b.position()));
        if (target.isValid() && target.blockFormat() != b.blockFormat())
            QTextCursor(target).setBlockFormat(b.blockFormat());
    }
    const std::vector<Segment> want = segments(scratch, 0, len);
    // Read before any character format is written. Formatting moves no positions, so the list
    // stays usable through the loop below.
    const std::vector<Segment> have = segments(doc, offset, offset + len);
    size_t h = 0;
    std::optional<Segment> pending;
    const auto flush = [&] {
        if (pending) formatRange(doc, pending->start, pending->end, pending->format, true);
        pending.reset();
    };
    for (const Segment& w : want) {
        int64_t at = w.start + offset;
        const int64_t end = w.end + offset;
        // Each wanted segment is cut where the existing format changes. Wanted X on [0, 10) over X
        // [0, 4), Y [4, 7) and Z [7, 10): the first piece matches, the other two join into one
        // pending write of [4, 10). h only moves forward, as both lists are in order.
        while (at < end) {
            while (h < have.size() && have[h].end <= at) ++h;
            const bool same = h < have.size() && have[h].start <= at && have[h].format == w.format;
            const int64_t stop = h < have.size() && have[h].start <= at ? std::min(end, have[h].end) : end;
            if (same) {
                flush();
            } else if (pending && pending->end == at && pending->format == w.format) {
                pending->end = stop;
            } else {
                flush();
                pending = Segment{at, stop, w.format};
            }
            at = stop;
        }
    }
    // The last pending stretch has no piece after it that would write it.
    flush();
}

}  // namespace

std::vector<AttributeRun> TextStylingService::tokenPassRuns(
    const QTextEdit* textView, const LayoutBridge* layoutBridge, const QString& text, const QFont& baseFont,
    int64_t caretLocation, const std::set<int>& activeTokenIndices, const WikiLinkIDProvider& wikiLinkIDProvider,
    const std::optional<std::vector<MarkdownToken>>& precomputedTokens,
    const MarkdownEditorConfiguration& configuration) {
    // Token indices point into this list, so precomputed tokens must be the ones
    // activeTokenIndices was worked out from.
    std::vector<MarkdownToken> tokens =
        precomputedTokens ? *precomputedTokens : MarkdownTokenizer::parseTokensViaAST(text);
    std::set<size_t> active;
    // A negative index would wrap to a huge size_t, so it is dropped. If none is left, the caret
    // decides.
    for (const int i : activeTokenIndices)
        if (i >= 0) active.insert(size_t(i));
    if (active.empty() && caretLocation >= 0)
        active = MarkdownDetection::computeActiveTokenIndices({caretLocation, 0}, tokens, text, false);
    std::optional<MarkdownStyler::LayoutGeometry> layout;
    // The bridge is only tested for presence; the numbers come from the view and its document.
    if (layoutBridge && textView) {
        const QTextDocument* doc = textView->document();
        // textWidth is -1 while no width is set, and then the page width stands in.
        layout = MarkdownStyler::LayoutGeometry{
            .containerWidth =
                doc ? std::optional(doc->textWidth() > 0 ? doc->textWidth() : doc->pageSize().width()) : std::nullopt,
            .lineFragmentPadding = doc ? doc->documentMargin() : 0,
            .view = MarkdownStyler::LayoutGeometry::View{double(textView->viewport()->width()),
                                                         double(textView->width()), 0},
            .dark = SystemColors::darkAppearance()};
    }
    // tokens and active are moved from here, so the active set has to be worked out before this
    // call.
    const auto context =
        MarkdownStyler::StylingContext::make(text, std::move(tokens), std::move(active), baseFont.family(),
                                             baseFont.pointSizeF(), configuration, layout, wikiLinkIDProvider);
    return MarkdownStyler::styleTokenPasses(context);
}

TextStylingService::BaseFontAndStyle TextStylingService::makeBaseFontAndStyle(
    const QString& fontName, double fontSize, const LayoutBridge*, const MarkdownEditorConfiguration& configuration) {
    const QFont font = MarkdownASTStyler::namedFont(fontName, fontSize);
    const QFontMetricsF m(font);
    // Line height and paragraph spacing round separately. A lambda of 18.1 gives a height of 19
    // plus the extra, and with a factor of 0.5 a spacing of 10 (9.05 rounded up).
    const double lambda = m.ascent() + m.descent() + m.leading();
    ParagraphStyle style;
    style.minLineHeight = std::ceil(lambda) + configuration.paragraph.lineHeightExtraSpacing;
    // Rounded after the product, unlike the tree styler's spacing.
    style.spacingAfter = std::ceil(lambda * configuration.paragraph.spacingFactor);
    style.lineBreakMode = LineBreakMode::byWordWrapping;
    // Stops lie at 1 to 24 times the indent: 20 per level gives 20, 40 and so on up to 480.
    for (int k = 1; k <= 24; ++k) style.tabStops.push_back(k * configuration.lists.indentPerLevel);
    style.defaultTabInterval = 0;
    return {font, style};
}

Attributes TextStylingService::makeBaseTypingAttributes(const QFont& font, const ParagraphStyle& paragraphStyle,
                                                        const MarkdownEditorTheme& theme) {
    // charFormat ignores the paragraph key, which is why restyle also builds a block format from
    // the same style.
    return {.font = font, .foreground = theme.bodyText, .paragraph = paragraphStyle};
}

std::vector<Range> TextStylingService::normalize(const std::vector<Range>& candidates) {
    std::vector<Range> kept;
    for (const Range& r : candidates) {
        if (r.loc < 0 || r.len <= 0) continue;
        // Only exact repeats go; overlapping ranges stay, and restyle joins them later with
        // disjointSpans.
        if (std::find(kept.begin(), kept.end(), r) == kept.end()) kept.push_back(r);
    }
    return kept;
}

void TextStylingService::restyle(QTextEdit* textView, const LayoutBridge* layoutBridge,
                                 const std::vector<Range>& paragraphCandidates, const QFont& baseFont,
                                 const ParagraphStyle& baseStyle, int64_t caretLocation,
                                 const std::set<int>& activeTokenIndices, const WikiLinkIDProvider& wikiLinkIDProvider,
                                 const std::optional<std::vector<MarkdownToken>>& precomputedTokens,
                                 const MarkdownEditorConfiguration& configuration) {
    const Attributes base = makeBaseTypingAttributes(baseFont, baseStyle, configuration.theme);
    const QTextCharFormat baseChar = textformat::charFormat(base);
    const QTextBlockFormat baseBlock = textformat::blockFormat(baseStyle);
    // Done before the early return, so the typing format is the base look even with nothing to
    // restyle.
    textView->setCurrentCharFormat(baseChar);
    QTextDocument* doc = textView->document();
    const std::vector<Range> candidates = normalize(paragraphCandidates);
    if (candidates.empty() || !doc) {
        textView->viewport()->update();
        return;
    }
    const QString text = doc->toPlainText();
    std::vector<AttributeRun> runs = MarkdownASTStyler::styleAttributes(
        text, baseFont.family(), baseFont.pointSizeF(), caretLocation, wikiLinkIDProvider, candidates, configuration);
    // The picture, formula and table passes follow, so their runs win.
    const std::vector<AttributeRun> pictures =
        tokenPassRuns(textView, layoutBridge, text, baseFont, caretLocation, activeTokenIndices, wikiLinkIDProvider,
                      precomputedTokens, configuration);
    runs.insert(runs.end(), pictures.begin(), pictures.end());

    const int64_t length = text.size();
    std::vector<Range> spans;
    for (const Range& c : candidates) {
        // Candidates may reach past the text: with length 12, a range at 8 of length 10 becomes
        // [8, 12), and one starting at 12 or later is dropped.
        const int64_t s = std::min(c.loc, length), e = std::min(c.end(), length);
        if (s < e) spans.push_back({s, e - s});
    }
    spans = disjointSpans(std::move(spans));
    QTextCursor batch(doc);
    // Groups the writes below into one undo step and holds the layout back until endEditBlock.
    batch.beginEditBlock();
    // Spelling stays off code and links, even where that reaches past the candidates.
    for (const AttributeRun& r : runs) {
        // An empty optional compares unequal to 0, so runs that say nothing about spelling are
        // skipped as well.
        if (r.attrs.spellingState != 0) continue;
        const int64_t s = std::clamp<int64_t>(r.range.loc, 0, length);
        const int64_t e = std::clamp<int64_t>(r.range.end(), 0, length);
        QTextCharFormat f;
        f.setProperty(textformat::spellingStateProperty, 0);
        forEachOutside(spans, s, e, [&](int64_t a, int64_t b) {
            // Inside the spans styleSpan sets this key. Outside them it is merged, so the other
            // keys stay, and only where some character lacks it, to spare the layout.
            if (!allCarry(doc, a, b, textformat::spellingStateProperty, 0)) formatRange(doc, a, b, f, false);
        });
    }
    for (const Range& span : spans) {
        // Styled apart, then copied where it differs: setting a format, even
        // an equal one, throws away the paragraph's layout.
        QTextDocument scratch;
        scratch.setUndoRedoEnabled(false);
        scratch.setPlainText(text.mid(span.loc, span.len));
        // In an edit block a cursor does not lay the paragraph out at each move.
        QTextCursor scratchBatch(&scratch);
        scratchBatch.beginEditBlock();
        styleSpan(&scratch, span.len, runs, span.loc, baseChar, baseBlock);
        scratchBatch.endEditBlock();
        // Scratch blocks line up with the document's paragraphs, except that the first is a
        // paragraph start only at the text's beginning or after a line feed.
        copyDifferences(&scratch, doc, span.loc, span.loc == 0 || text[span.loc - 1] == u'\n');
    }
    // The empty line after a final line feed looks like body text.
    const QTextBlock last = doc->lastBlock();
    // A length of 1 is the separator alone. Such a block begins at the text's end, so the copy
    // above does not reach its paragraph format.
    if (last.length() <= 1) {
        QTextCursor c(last);
        if (last.blockFormat() != baseBlock) c.setBlockFormat(baseBlock);
        if (last.charFormat() != baseChar) c.setBlockCharFormat(baseChar);
    }
    batch.endEditBlock();
    textView->viewport()->update();
}

}  // namespace quillset
