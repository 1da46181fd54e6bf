// Formulas: the host's renderer draws them; block formulas collapse into one
// anchor picture, inline ones ride on their first character.

#include <array>

#include "Quillset/Parse/TextLines.h"
#include "Quillset/Style/MarkdownTokenStylerShared.h"

namespace quillset::MarkdownStyler {

namespace {

using namespace shared;

// The range is cut to the text: with 10 characters, one of length 5 at 8 gives the last two, and
// one that starts past the end gives an empty view.
QStringView sub(const StylingContext& c, Range r) {
    const int64_t a = std::clamp<int64_t>(r.loc, 0, c.nsText.size());
    return QStringView(c.nsText).sliced(a, std::clamp<int64_t>(r.end(), a, c.nsText.size()) - a);
}

// The body size, scaled for a heading by the default multipliers (not the
// configuration's: formulas keep one scale whatever the headings do).
double formulaFontSize(const MarkdownToken& token, const StylingContext& c) {
    static constexpr std::array<double, 6> multipliers{2.0, 1.5, 1.17, 1.0, 0.83, 0.67};
    double f = c.baseFont.pointSizeF();
    // The first heading whose content holds the formula's start sets the scale. The level is the
    // length of its first marker, kept within 1 to 6: at 12 points a length of 2 gives 12 * 1.5 =
    // 18. A heading without markers counts as level 1.
    for (const MarkdownToken& h : c.tokens) {
        if (h.kind != MarkdownTokenKind::heading || !h.contentRange.contains(token.contentRange.loc)) continue;
        const int64_t level = h.markerRanges.empty() ? 1 : std::clamp<int64_t>(h.markerRanges[0].len, 1, 6);
        f *= multipliers[size_t(level - 1)];
        break;
    }
    return f;
}

}  // namespace

std::vector<AttributeRun> styleBlockLatex(const StylingContext& c) {
    std::vector<AttributeRun> runs;
    for (size_t i = 0; i < c.tokens.size(); ++i) {
        const MarkdownToken& token = c.tokens[i];
        if (token.kind != MarkdownTokenKind::blockLatex || touchesCode(token, c)) continue;
        const QString content = sub(c, token.contentRange).toString();
        const QString trimmed = TextLines::trimmed(content).toString();
        // Pushed before the checks below, so spelling is off for formulas that stay as source too.
        runs.push_back({token.range, {.spellingState = 0}});
        const std::optional<Range> paragraph = token.standaloneParagraphRange(c.nsText);
        // A formula that shares its paragraph with other text gets nothing but the spelling run.
        if (!paragraph) continue;
        const double f = formulaFontSize(token, c);
        // Stays empty when the token is active, the formula is blank, there is no renderer or
        // rendering fails. These cases all end the same way, with the source shown and its markers
        // muted.
        std::optional<LatexRenderResult> r;
        if (!isActive(i, c) && !trimmed.isEmpty() && c.configuration.services.latex)
            r = c.configuration.services.latex->render(trimmed, f, c.configuration.theme);
        if (!r) {
            muteMarkers(token, c, runs);
            continue;
        }
        ParagraphStyle para;
        para.spacingBefore = c.configuration.blockLatex.paragraphSpacingBefore;
        para.alignment = TextAlignment::center;
        const Picture image = Picture::fromImage(r->image, r->size);
        // The renderer got the trimmed formula, but collapse gets the content as it stands in the
        // text, matching the range passed with it.
        collapse({.tokenStart = token.range.loc,
                  .content = token.contentRange,
                  .markers = token.markerRanges,
                  .rawContent = content,
                  .image = image,
                  .imageBounds = QRectF(0, r->baselineOffset, r->size.width(), r->size.height()),
                  .paragraphSpacing = c.configuration.blockLatex.paragraphSpacing,
                  .para = para,
                  .paragraph = *paragraph,
                  .advanceWidth = r->size.width(),
                  .neededLineHeight = r->size.height(),
                  .markerTexts = {QStringLiteral("$$"), QStringLiteral("$$")}},
                 c, runs);
    }
    return runs;
}

std::vector<AttributeRun> styleInlineLatex(const StylingContext& c) {
    std::vector<AttributeRun> runs;
    // Gathered once up front, so the loop need not walk all tokens again for each formula to learn
    // whether it lies in a table or a quote.
    std::vector<Range> tables, quotes;
    for (const MarkdownToken& t : c.tokens) {
        if (t.kind == MarkdownTokenKind::table) tables.push_back(t.range);
        if (t.kind == MarkdownTokenKind::blockquote) quotes.push_back(t.range);
    }
    for (size_t i = 0; i < c.tokens.size(); ++i) {
        const MarkdownToken& token = c.tokens[i];
        if (token.kind != MarkdownTokenKind::inlineLatex || touchesCode(token, c)) continue;
        // Cells are the table pass's.
        if (std::any_of(tables.begin(), tables.end(), [&](Range t) { return token.range.within(t); })) continue;
        runs.push_back({token.range, {.spellingState = 0}});
        const double f = formulaFontSize(token, c);
        // Two delimiters always come from the tokenizer; anything else stays source.
        if (isActive(i, c) || token.markerRanges.size() < 2) {
            muteMarkers(token, c, runs);
            continue;
        }
        // A copy, because a formula in a quote is drawn in the muted text colour. Both the light
        // and the dark colour are replaced, so the result is the same whichever one the renderer
        // picks.
        MarkdownEditorTheme theme = c.configuration.theme;
        if (std::any_of(quotes.begin(), quotes.end(), [&](Range q) { return q.contains(token.range.loc); }))
            theme.latexLightModeText = theme.latexDarkModeText = theme.mutedText;
        const std::optional<LatexRenderResult> r =
            c.configuration.services.latex
                ? c.configuration.services.latex->render(sub(c, token.contentRange).toString(), f, theme)
                : std::nullopt;
        if (!r) {
            muteMarkers(token, c, runs);
            continue;
        }
        const Range content = token.contentRange;
        if (content.len >= 1) {
            const Picture image = Picture::fromImage(r->image, r->size);
            // The first character stays in the text, transparent, and carries the picture. Its
            // kerning makes up the difference between the two widths: for a picture 40 wide and a
            // character of 1.5 it is 38.5, so the text after the formula starts where the picture
            // ends.
            runs.push_back({{content.loc, 1},
                            {.font = c.latexMarkerFont,
                             .foreground = QColor(Qt::transparent),
                             .kern = r->size.width() - textWidth(c.latexMarkerFont, sub(c, {content.loc, 1})),
                             .latexImage = image,
                             .latexBounds = QRectF(0, r->baselineOffset, r->size.width(), r->size.height())}});
            // The remaining characters are hidden so that the source adds nothing visible beside
            // the picture.
            if (content.len > 1) {
                const Range rest{content.loc + 1, content.len - 1};
                runs.push_back({rest, hiddenAttributes(c, sub(c, rest))});
            }
        }
        const QString dollar = QStringLiteral("$");
        // Negative kerning of the dollar's own width cancels its advance. The width must be
        // measured in the font the dollar is set in: the opening one is switched to the marker
        // font, while the closing run sets no font and uses the base font's width.
        runs.push_back({token.markerRanges[0],
                        {.font = c.latexMarkerFont,
                         .foreground = QColor(Qt::transparent),
                         .kern = -textWidth(c.latexMarkerFont, dollar)}});
        runs.push_back(
            {token.markerRanges[1], {.foreground = QColor(Qt::transparent), .kern = -textWidth(c.baseFont, dollar)}});
    }
    return runs;
}

}  // namespace quillset::MarkdownStyler
