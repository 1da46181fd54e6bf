// The table pass: a table away from the caret becomes one anchor picture,
// marked as a sideways-scrolling block when wider than the page; with the
// caret in it the source shows with muted pipes.

#include <QHash>
#include <QHashFunctions>
#include <cmath>
#include <map>

#include "Quillset/Style/MarkdownTokenStylerShared.h"
#include "Quillset/Style/SystemColors.h"

namespace quillset::MarkdownStyler {

namespace {

// Multiplies the base line height to give the gap around a table: a height of 20 puts 10 above the
// picture.
constexpr double spacingFactor = 0.5;
constexpr double widthTolerance = 0.5;
constexpr double scrollAllowance = 14;
constexpr double fallbackWidth = 500;
// A container width at or above this is treated as unbounded, so the view's own size is tried
// instead.
constexpr double widthCeiling = 100000;

bool usable(double w) { return std::isfinite(w) && w > 0; }

}  // namespace

// Takes the first usable width in order: container, view bounds less both insets, view frame less
// both insets, then 500. Bounds of 640 with an inset of 20 give 600. Without a container width the
// view is not consulted.
double effectiveContainerWidth(const StylingContext& context) {
    if (!context.layoutBridge || !context.layoutBridge->containerWidth) return fallbackWidth;
    const LayoutGeometry& g = *context.layoutBridge;
    if (usable(*g.containerWidth) && *g.containerWidth < widthCeiling) return *g.containerWidth;
    if (!g.view) return fallbackWidth;
    if (const double w = g.view->boundsWidth - 2 * g.view->insetWidth; usable(w)) return w;
    if (const double w = g.view->frameWidth - 2 * g.view->insetWidth; usable(w)) return w;
    return fallbackWidth;
}

std::vector<AttributeRun> styleTables(const StylingContext& c) {
    std::vector<AttributeRun> runs;
    std::map<size_t, int64_t> occurrences;
    // The seed belongs to the running process, so the ids derived from it must not be stored and
    // compared in another run.
    const size_t seed = QHashSeed::globalSeed();
    for (size_t i = 0; i < c.tokens.size(); ++i) {
        const MarkdownToken& token = c.tokens[i];
        if (token.kind != MarkdownTokenKind::table) continue;
        // No spelling marks inside tables, whatever follows.
        runs.push_back({token.range, {.spellingState = 0}});
        // Both ends are clamped, so a token reaching past the text cannot slice out of range: in a
        // text of 10, a token from 8 to 14 yields 2 characters.
        const int64_t a = std::clamp<int64_t>(token.range.loc, 0, c.nsText.size());
        const QString text = c.nsText.sliced(a, std::clamp<int64_t>(token.range.end(), a, c.nsText.size()) - a);
        const std::optional<ParsedTable> parsed = parseTableSource(text);
        if (!parsed) continue;
        const size_t key = qHashMulti(seed, QStringLiteral("table-overlay-v1"), text);
        // Counted before the caret test, so a table being edited still takes its number and
        // identical tables after it keep their ids.
        const int64_t occurrence = occurrences[key]++;
        if (shared::isActive(i, c)) {
            runs.push_back({token.range, {.font = c.baseFont, .foreground = c.configuration.theme.bodyText}});
            // k counts within the slice, so a is added to get back to a position in the whole
            // text. Each pipe character is muted, wherever it stands in a cell.
            for (int64_t k = 0; k < text.size(); ++k)
                if (text[k] == u'|') runs.push_back({{a + k, 1}, {.foreground = c.configuration.theme.mutedText}});
            continue;
        }
        const bool dark =
            c.layoutBridge && c.layoutBridge->dark ? *c.layoutBridge->dark : SystemColors::darkAppearance();
        NoOpLatexRenderer none;
        LatexRenderer& latex = c.configuration.services.latex ? *c.configuration.services.latex : none;
        const Picture image =
            renderTable(*parsed, c.baseFont, c.configuration.theme, c.codeBackgroundColor, latex, dark);
        const double iw = image.size().width(), ih = image.size().height();
        const double cw = effectiveContainerWidth(c);
        // The occurrence number keeps two tables with the same source apart.
        const auto id = static_cast<int64_t>(qHashMulti(seed, QStringLiteral("table-overlay-v2"), text, occurrence));
        const std::optional<Range> paragraph = token.standaloneParagraphRange(c.nsText);
        if (!paragraph) continue;
        ParagraphStyle para;
        para.spacingBefore = std::max(spacingFactor * c.baseDefaultLineHeight, 0.0);
        para.alignment = TextAlignment::left;
        const bool wide = iw > cw + widthTolerance;
        Attributes extra;
        if (wide) {
            extra.scrollableBlockNaturalWidth = iw;
            extra.scrollableBlockSourceID = id;
            extra.scrollableBlockTotalHeight = ih + scrollAllowance;
            extra.scrollableBlockFullRange = *paragraph;
        }
        // A wide table takes only the container width in the line, while its natural width travels
        // in the extra attributes. A picture of 800 by 100 in a container of 600 advances 600 and
        // needs a line of 114; in a container of 900 it advances 800 and needs 100.
        shared::collapse({.tokenStart = token.range.loc,
                          .content = token.contentRange,
                          .markers = token.markerRanges,
                          .rawContent = text,
                          .image = image,
                          .imageBounds = QRectF(0, 0, iw, ih),
                          .paragraphSpacing = spacingFactor * c.baseDefaultLineHeight,
                          .para = para,
                          .paragraph = *paragraph,
                          .advanceWidth = wide ? cw : iw,
                          .neededLineHeight = wide ? ih + scrollAllowance : ih,
                          .extraAnchorAttributes = extra},
                         c, runs);
    }
    return runs;
}

}  // namespace quillset::MarkdownStyler
