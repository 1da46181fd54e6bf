#include "Quillset/TextView/TextStylingService.h"

#include <QFontMetricsF>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>
#include <cmath>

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
        if (b.position() < s) continue;
        QTextCursor(b).setBlockFormat(f);
    }
}

}  // namespace

std::vector<AttributeRun> TextStylingService::tokenPassRuns(
    const QTextEdit* textView, const LayoutBridge* layoutBridge, const QString& text, const QFont& baseFont,
    int64_t caretLocation, const std::set<int>& activeTokenIndices, const WikiLinkIDProvider& wikiLinkIDProvider,
    const std::optional<std::vector<MarkdownToken>>& precomputedTokens,
    const MarkdownEditorConfiguration& configuration) {
    std::vector<MarkdownToken> tokens =
        precomputedTokens ? *precomputedTokens : MarkdownTokenizer::parseTokensViaAST(text);
    std::set<size_t> active;
    for (const int i : activeTokenIndices)
        if (i >= 0) active.insert(size_t(i));
    if (active.empty() && caretLocation >= 0)
        active = MarkdownDetection::computeActiveTokenIndices({caretLocation, 0}, tokens, text, false);
    std::optional<MarkdownStyler::LayoutGeometry> layout;
    if (layoutBridge && textView) {
        const QTextDocument* doc = textView->document();
        layout = MarkdownStyler::LayoutGeometry{
            .containerWidth =
                doc ? std::optional(doc->textWidth() > 0 ? doc->textWidth() : doc->pageSize().width()) : std::nullopt,
            .lineFragmentPadding = doc ? doc->documentMargin() : 0,
            .view = MarkdownStyler::LayoutGeometry::View{double(textView->viewport()->width()),
                                                         double(textView->width()), 0},
            .dark = SystemColors::darkAppearance()};
    }
    const auto context =
        MarkdownStyler::StylingContext::make(text, std::move(tokens), std::move(active), baseFont.family(),
                                             baseFont.pointSizeF(), configuration, layout, wikiLinkIDProvider);
    return MarkdownStyler::styleTokenPasses(context);
}

TextStylingService::BaseFontAndStyle TextStylingService::makeBaseFontAndStyle(
    const QString& fontName, double fontSize, const LayoutBridge*, const MarkdownEditorConfiguration& configuration) {
    const QFont font = MarkdownASTStyler::namedFont(fontName, fontSize);
    const QFontMetricsF m(font);
    const double lambda = m.ascent() + m.descent() + m.leading();
    ParagraphStyle style;
    style.minLineHeight = std::ceil(lambda) + configuration.paragraph.lineHeightExtraSpacing;
    // Rounded after the product, unlike the tree styler's spacing.
    style.spacingAfter = std::ceil(lambda * configuration.paragraph.spacingFactor);
    style.lineBreakMode = LineBreakMode::byWordWrapping;
    for (int k = 1; k <= 24; ++k) style.tabStops.push_back(k * configuration.lists.indentPerLevel);
    style.defaultTabInterval = 0;
    return {font, style};
}

Attributes TextStylingService::makeBaseTypingAttributes(const QFont& font, const ParagraphStyle& paragraphStyle,
                                                        const MarkdownEditorTheme& theme) {
    return {.font = font, .foreground = theme.bodyText, .paragraph = paragraphStyle};
}

std::vector<Range> TextStylingService::normalize(const std::vector<Range>& candidates) {
    std::vector<Range> kept;
    for (const Range& r : candidates) {
        if (r.loc < 0 || r.len <= 0) continue;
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
    QTextCursor batch(doc);
    batch.beginEditBlock();
    // Spelling stays off code and links, even where that reaches past the candidates.
    for (const AttributeRun& r : runs) {
        if (r.attrs.spellingState != 0) continue;
        QTextCharFormat f;
        f.setProperty(textformat::spellingStateProperty, 0);
        formatRange(doc, std::clamp<int64_t>(r.range.loc, 0, length), std::clamp<int64_t>(r.range.end(), 0, length), f,
                    false);
    }
    for (const Range& c : candidates) {
        const int64_t s = std::min(c.loc, length), e = std::min(c.end(), length);
        if (s >= e) continue;
        // Exactly the base look: earlier markers, links and engine keys go.
        formatRange(doc, s, e, baseChar, true);
        setParagraphs(doc, s, e, baseBlock);
        for (const AttributeRun& r : runs) {
            const int64_t a = std::max(s, r.range.loc), b = std::min(e, r.range.end());
            if (a >= b) continue;
            Attributes keys = r.attrs;
            if (keys.paragraph) setParagraphs(doc, a, b, textformat::blockFormat(*keys.paragraph));
            keys.paragraph.reset();
            if (!keys.empty()) formatRange(doc, a, b, textformat::charFormat(keys), false);
        }
    }
    // The empty line after a final line feed looks like body text.
    const QTextBlock last = doc->lastBlock();
    if (last.length() <= 1) {
        QTextCursor c(last);
        c.setBlockFormat(baseBlock);
        c.setBlockCharFormat(baseChar);
    }
    batch.endEditBlock();
    textView->viewport()->update();
}

}  // namespace quillset
