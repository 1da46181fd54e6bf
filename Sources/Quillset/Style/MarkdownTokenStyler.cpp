/*
 * Prepares the input the token passes share, runs the passes in a fixed order and gives them their
 * common tools. A context is built once for a text and then only read; each pass turns it into
 * runs, which are joined in pass order. The caret queries work apart from this, on a single line
 * of raw text. The shared part hides a construct's source and hangs its picture on one character,
 * using line heights and negative kerning instead of changing the text.
 */
#include "Quillset/Style/MarkdownTokenStyler.h"

#include <QFontMetricsF>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>

#include "Quillset/Parse/TextLines.h"
#include "Quillset/Style/MarkdownASTStyler.h"
#include "Quillset/Style/MarkdownTokenStylerShared.h"

namespace quillset::MarkdownStyler {

StylingContext StylingContext::make(QString text, std::vector<MarkdownToken> tokens, std::set<size_t> active,
                                    const QString& fontName, double fontSize,
                                    const MarkdownEditorConfiguration& configuration,
                                    std::optional<LayoutGeometry> layout,
                                    std::function<std::optional<QString>(Range)> wikiLinkIDProvider) {
    StylingContext c;
    c.nsText = std::move(text);
    c.tokens = std::move(tokens);
    // Reads the member, since the parameter has just been moved from. The tokens are copied in
    // order, so the code shield needn't search the full list.
    for (const MarkdownToken& t : c.tokens)
        if (t.kind == MarkdownTokenKind::codeBlock || t.kind == MarkdownTokenKind::inlineCode)
            c.codeTokens.push_back(t);
    c.activeTokenIndices = std::move(active);
    c.baseFont = MarkdownASTStyler::namedFont(fontName, fontSize);
    c.layoutBridge = layout;
    c.baseDefaultLineHeight = std::ceil(shared::lineHeight(c.baseFont));
    // The highlighter may be null; code then gets a transparent background.
    c.codeBackgroundColor = configuration.services.syntaxHighlighter
                                ? configuration.services.syntaxHighlighter->backgroundColor()
                                : QColor(Qt::transparent);
    c.latexMarkerFont = MarkdownASTStyler::namedFont(fontName, configuration.markers.hiddenMarkerFontSize);
    c.configuration = configuration;
    c.wikiLinkIDProvider = std::move(wikiLinkIDProvider);
    return c;
}

const std::vector<NamedPass>& tokenPasses() {
    static const std::vector<NamedPass> passes{{"blockLatex", styleBlockLatex},
                                               {"inlineLatex", styleInlineLatex},
                                               {"embeds", styleImageEmbeds},
                                               {"imageLinks", styleImageLinks},
                                               {"tables", styleTables}};
    return passes;
}

std::vector<AttributeRun> styleTokenPasses(const StylingContext& context) {
    std::vector<AttributeRun> runs;
    for (const NamedPass& p : tokenPasses()) {
        std::vector<AttributeRun> more = p.pass(context);
        // Moves the runs out of a vector that is dropped at the end of the round.
        runs.insert(runs.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
    }
    return runs;
}

namespace {

struct Line {
    Range range;
    QStringView text;
};

// The returned view points into the caller's text, which must outlive the Line. An offset past
// either end is clamped, so it finds the first or last line.
Line lineAt(int64_t location, QStringView text) {
    const int64_t at = std::clamp<int64_t>(location, 0, text.size());
    const Range r = TextLines::lineRange(text, {at, 0});
    return {r, text.sliced(r.loc, r.len)};
}

const QRegularExpression& bulletListRegex() {
    static const QRegularExpression re(QStringLiteral("^([ \\t]*)([-*+])([ \\t]+)(?!\\[[ xX]\\])"),
                                       QRegularExpression::MultilineOption);
    return re;
}

const QRegularExpression& taskListRegex() {
    static const QRegularExpression re(
        QStringLiteral("^([ \\t]*)([-•*+]|\\d+\\.)([ \\t]+)(\\[[ xX]\\])(?=[ \\t])"),
        QRegularExpression::MultilineOption | QRegularExpression::UseUnicodePropertiesOption);
    return re;
}

}  // namespace

std::optional<Range> bulletSyntaxRange(int64_t location, QStringView text) {
    const Line line = lineAt(location, text);
    const QRegularExpressionMatch m = bulletListRegex().match(line.text.toString());
    if (!m.hasMatch()) return std::nullopt;
    // Match offsets count from the line's start and are shifted to the whole text. For "  - item"
    // starting at 10, the marker begins at 2 and its blanks end at 4, giving {12, 2}: a caret at
    // 12 or 13 hits, one at 14 does not.
    const Range r{line.range.loc + m.capturedStart(2), m.capturedEnd(3) - m.capturedStart(2)};
    if (location >= r.loc && location < r.end()) return r;
    return std::nullopt;
}

std::optional<Range> taskSyntaxRange(int64_t location, QStringView text) {
    const Line line = lineAt(location, text);
    const QRegularExpressionMatch m = taskListRegex().match(line.text.toString());
    if (!m.hasMatch()) return std::nullopt;
    // For "- [ ] x" at 0 the range is {0, 5}. The caret at 5, just behind the box, still hits,
    // unlike in the bullet query.
    const Range r{line.range.loc + m.capturedStart(2), m.capturedEnd(4) - m.capturedStart(2)};
    if (location >= r.loc && location <= r.end()) return r;
    return std::nullopt;
}

std::optional<Range> hrLineRange(int64_t location, QStringView text) {
    const Line line = lineAt(location, text);
    // Searched afresh each time: the line is trimmed first.
    const QRegularExpression re(QStringLiteral("^[ \\t]*(-{3,}|\\*{3,}|_{3,})[ \\t]*$"));
    // Three or more of one character with nothing between them: "***" matches, "* * *" and "--*"
    // do not.
    if (!re.match(TextLines::trimmed(line.text).toString()).hasMatch()) return std::nullopt;
    return line.range;
}

namespace shared {

bool touchesCode(const MarkdownToken& token, const StylingContext& context) {
    for (const MarkdownToken& code : context.codeTokens) {
        if (token.range.len == 0) {
            if (token.range.loc >= code.range.loc && token.range.loc <= code.range.end()) return true;
        } else if (token.range.intersects(code.range)) {
            return true;
        }
    }
    return false;
}

bool isActive(size_t index, const StylingContext& context) { return context.activeTokenIndices.contains(index); }

void muteMarkers(const MarkdownToken& token, const StylingContext& context, std::vector<AttributeRun>& runs) {
    for (const Range& m : token.markerRanges)
        runs.push_back({m, {.foreground = context.configuration.theme.mutedText}});
}

double textWidth(const QFont& font, QStringView text) {
    // Measured at the size it is drawn at.
    QFont drawn = font;
    // A font sized in pixels reports a point size of -1 and is measured as it is.
    if (font.pointSizeF() > 0) drawn.setPointSizeF(MarkdownASTStyler::renderedPointSize(font.pointSizeF()));
    return QFontMetricsF(drawn).horizontalAdvance(text.toString());
}

double lineHeight(const QFont& font) {
    const QFontMetricsF m(font);
    return m.ascent() + m.descent() + m.leading();
}

Attributes hiddenAttributes(const StylingContext& context, QStringView text) {
    return {.font = context.latexMarkerFont,
            .foreground = QColor(Qt::transparent),
            .kern = -textWidth(context.latexMarkerFont, text)};
}

// Takes its request by value because the paragraph style is adjusted in place. Runs come out in
// this order: line styles, leading blanks, the anchor, the rest of the content, the markers, then
// whatever precedes the token in its paragraph.
void collapse(Collapse c, const StylingContext& context, std::vector<AttributeRun>& runs) {
    const QStringView text = context.nsText;
    const auto sub = [&](Range r) {
        const int64_t a = std::clamp<int64_t>(r.loc, 0, text.size()), b = std::clamp<int64_t>(r.end(), a, text.size());
        return text.sliced(a, b - a);
    };
    const double h = lineHeight(context.baseFont);
    ParagraphStyle& para = c.para;
    // The tallest demand wins: a text line of 17, a picture needing 40 and a preset of 0 give 40.
    // The maximum is then raised to at least that, so it can't cut the line below its minimum.
    para.minLineHeight = std::max({h, c.neededLineHeight, para.minLineHeight});
    para.maxLineHeight = std::max(para.minLineHeight, para.maxLineHeight);
    para.spacingAfter = std::max(c.paragraphSpacing, para.spacingAfter);
    para.lineBreakMode = LineBreakMode::byClipping;
    ParagraphStyle collapsed;
    // Source lines without the anchor are squeezed to a height of 1, so a construct of many lines
    // takes up little more than its picture.
    collapsed.maxLineHeight = 1;

    int64_t lw = 0;
    for (const QChar ch : c.rawContent) {
        if (ch.isSurrogate() || !TextLines::isWhitespaceOrNewline(ch.unicode())) break;
        ++lw;
    }
    // The anchor is the first character that isn't blank, or the last one when all are. With
    // content {10, 5}, one leading newline gives 11, while five blanks give min(14, 15) = 14. The
    // content must hold at least one character, or the anchor would fall before it.
    const int64_t anchor = std::min(c.content.loc + c.content.len - 1, c.content.loc + lw);

    int64_t pos = c.paragraph.loc;
    while (pos < c.paragraph.end()) {
        // Moves on by at least one character, so the loop ends even if a line end doesn't advance.
        const int64_t next = std::max(TextLines::lineEnd(text, pos, true), pos + 1);
        const Range r{pos, next - pos};
        // Lines don't overlap, so at most one holds the anchor and gets the full style.
        runs.push_back({r, {.paragraph = (anchor >= r.loc && anchor < r.end()) ? para : collapsed}});
        pos = next;
    }
    if (lw > 0) {
        const Range r{c.content.loc, lw};
        runs.push_back({r, hiddenAttributes(context, sub(r))});
    }
    // The kerning makes up the difference between the character's own width and the wanted
    // advance: 200 wanted and 0.5 measured give 199.5. In all-blank content this run overlaps the
    // one for the leading blanks and must come after it.
    Attributes a{.font = context.latexMarkerFont,
                 .foreground = QColor(Qt::transparent),
                 .kern = c.advanceWidth - textWidth(context.latexMarkerFont, sub({anchor, 1})),
                 .latexImage = c.image,
                 .latexBounds = c.imageBounds,
                 .latexIsBlock = true};
    a.merge(c.extraAnchorAttributes);
    runs.push_back({{anchor, 1}, a});
    const int64_t contentEnd = c.content.end();
    if (contentEnd - (anchor + 1) >= 1) {
        const Range r{anchor + 1, contentEnd - anchor - 1};
        runs.push_back({r, hiddenAttributes(context, sub(r))});
    }
    for (size_t i = 0; i < c.markers.size(); ++i) {
        const Range m = c.markers[i];
        // Marker texts pair with markers by index; a marker without one is measured from the
        // source text.
        runs.push_back(
            {m, hiddenAttributes(context, i < c.markerTexts.size() ? QStringView(c.markerTexts[i]) : sub(m))});
    }
    if (c.tokenStart - c.paragraph.loc >= 1) {
        const Range r{c.paragraph.loc, c.tokenStart - c.paragraph.loc};
        runs.push_back({r, hiddenAttributes(context, sub(r))});
    }
}

}  // namespace shared

}  // namespace quillset::MarkdownStyler
