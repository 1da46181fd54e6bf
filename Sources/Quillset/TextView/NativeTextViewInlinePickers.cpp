// What the host's floating controls need: the picture embed under the caret
// (the only one showing its markup), the range and rectangle a picker
// follows, kept current while the view scrolls.

#include "Quillset/Parse/MarkdownDetection.h"
#include "Quillset/TextView/NativeTextViewCoordinator.h"

namespace quillset {

// Gives the embed together with its index in the full token list, which is what activeTokenIndices
// holds. Within a line the caret must be before the embed's end: an embed at 0 to 6 counts for
// carets 0 to 5.
std::optional<std::pair<MarkdownToken, size_t>> NativeTextViewCoordinator::imageEmbedToken(int64_t caret,
                                                                                           const ParsedDocument& parsed,
                                                                                           const QString& text) const {
    for (const MarkdownToken& t : parsed.imageEmbedTokens) {
        bool on = t.range.loc <= caret && caret <= t.range.end() - 1;
        if (!on) {
            // Alone in its paragraph: anywhere on that paragraph counts.
            if (const std::optional<Range> p = t.standaloneParagraphRange(text)) {
                // The paragraph's end is excluded because it is where the next paragraph starts.
                on = p->loc <= caret && caret < p->end();
                // The very end of the text has no next paragraph, so it belongs to this one,
                // unless the paragraph ends in a line break: then the caret is on the empty line
                // below.
                if (caret == text.size() && p->end() == text.size())
                    on = p->len == 0 || (text[p->end() - 1] != u'\n' && text[p->end() - 1] != u'\r');
            }
        }
        if (!on) continue;
        size_t index = 0;
        for (size_t i = 0; i < parsed.tokens.size(); ++i)
            if (parsed.tokens[i].kind == MarkdownTokenKind::imageEmbed && parsed.tokens[i].range.loc == t.range.loc) {
                index = i;
                break;
            }
        return std::make_pair(t, index);
    }
    return std::nullopt;
}

// Settles the state of picture embeds only, switching on the one under the caret and off the
// others. Indices of other kinds stay as they were.
void NativeTextViewCoordinator::filterImageEmbedActiveTokens(const ParsedDocument& parsed, const QString& text,
                                                             int64_t selectionLocation) {
    const auto under = imageEmbedToken(selectionLocation, parsed, text);
    for (size_t i = 0; i < parsed.tokens.size(); ++i) {
        if (parsed.tokens[i].kind != MarkdownTokenKind::imageEmbed) continue;
        if (under && under->second == i) {
            activeTokenIndices.insert(i);
        } else {
            activeTokenIndices.erase(i);
        }
    }
}

// Spans from the first marker to the end of the last, which relies on the markers being in text
// order.
Range NativeTextViewCoordinator::selectionDisplayRange(const MarkdownToken& token, int64_t) {
    if (token.markerRanges.empty()) return token.range;
    const int64_t start = token.markerRanges[0].loc;
    const int64_t end = token.markerRanges[token.markerRanges.size() - 1].end();
    return {start, end - start};
}

// Tries a picture embed first, then a wiki link, then falls back to the selection itself. A token
// inside code is passed over, and so is one whose rectangle cannot be found.
std::optional<QRectF> NativeTextViewCoordinator::inlinePreviewRect(NativeTextView* view) {
    if (!view) return std::nullopt;
    const QString text = view->string();
    const ParsedDocument parsed = parsedDocument(text);
    const int64_t caret = view->selectedRange().loc;
    std::optional<MarkdownToken> inline_;
    int64_t opening = 2;
    if (const auto embed = imageEmbedToken(caret, parsed, text);
        embed && !MarkdownDetection::isInsideCodeBlock(embed->first.range, parsed.codeTokens)) {
        inline_ = embed->first;
        opening = 3;
    } else {
        for (const MarkdownToken& t : parsed.wikiLinkTokens) {
            // The caret must be between the inner brackets: for "[[ab]]" at 0, positions 2 to 4.
            if (t.range.loc + 2 <= caret && caret <= t.range.end() - 2) {
                if (!MarkdownDetection::isInsideCodeBlock(t.range, parsed.codeTokens)) inline_ = t;
                break;
            }
        }
    }
    if (inline_)
        if (const std::optional<QRectF> r = viewRect(selectionDisplayRange(*inline_, opening), layoutBridge.get()))
            return r;
    return viewRect(view->selectedRange(), layoutBridge.get());
}

// The rectangle is measured now and handed over later, by value. With no active link or embed
// nothing is reported.
void NativeTextViewCoordinator::refreshActiveLinkCaretRect() {
    if (!isWikiLinkActive.get() && !isImageEmbedActive) return;
    const std::optional<QRectF> rect = inlinePreviewRect(textView);
    if (!rect) return;
    later([this, rect] {
        if (onCaretRectChange) onCaretRectChange(*rect);
    });
}

}  // namespace quillset
