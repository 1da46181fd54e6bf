#pragma once
// What every styling operation of one `styleAttributes` call reads; shared by
// the block half (MarkdownASTStyler.cpp) and the inline half
// (MarkdownASTStylerInlines.cpp).

#include <QFont>
#include <QStringView>
#include <optional>
#include <vector>

#include "Quillset/Parse/DocumentAST.h"
#include "Quillset/Style/MarkdownASTStyler.h"

namespace quillset::styler {

struct Ctx {
    QStringView ns;
    QString fontName;
    QFont baseFont;
    double baseLineHeight = 0;
    double baseParagraphSpacing = 0;
    QFont codeFont;
    QColor codeBackground;
    ParagraphStyle codeParagraphStyle;
    QFont inlineMarkerFont;
    int64_t caret = -1;
    const MarkdownEditorConfiguration& config;
    const MarkdownASTStyler::WikiLinkIDProvider& wikiLinkID;
    const std::optional<std::vector<Range>>& scopedRanges;

    // In the range, or right behind a non-empty one on the same line.
    bool isActive(Range r) const {
        if (caret >= r.loc && caret < r.end()) return true;
        if (r.len > 0 && caret == r.end() && caret > 0 && caret <= ns.size()) {
            const QChar before = ns[caret - 1];
            return before != u'\n' && before != u'\r';
        }
        return false;
    }
    // The block scope test: every block without scoped ranges, else those
    // sharing a code unit with one of them.
    bool inScope(Range r) const {
        if (!scopedRanges) return true;
        for (const Range& s : *scopedRanges)
            if (r.intersects(s)) return true;
        return false;
    }
    // [font: hidden-marker font, kern: minus its size]
    Attributes hidden() const { return {.font = inlineMarkerFont, .kern = -inlineMarkerFont.pointSizeF()}; }
    Attributes colour(const QColor& c) const { return {.foreground = c}; }
};

using Runs = std::vector<AttributeRun>;

inline QColor withAlpha(QColor c, double alpha) {
    c.setAlphaF(float(alpha));
    return c;
}

// Inline half.
void styleInlines(const std::vector<InlineNode>& nodes, const QFont& font, const Ctx& ctx, Runs& into);
void styleWikiLink(Range range, Range name, const std::vector<Range>& markers, const Ctx& ctx, Runs& into);
void shrinkInactiveMarkers(const std::vector<BlockNode>& blocks, const Ctx& ctx, Runs& into);
void shrinkInlineMarkers(const std::vector<InlineNode>& nodes, const Ctx& ctx, bool forceReveal, Runs& into);

}  // namespace quillset::styler
