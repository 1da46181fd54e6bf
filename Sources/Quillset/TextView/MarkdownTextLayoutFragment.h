#pragma once
// The decorations of one paragraph (a text block), drawn around its glyphs
// from the engine keys the stylers left in the document: full-width code
// bands before the glyphs; task boxes, bullets, rules and quote bars after.

#include <QColor>
#include <QFont>
#include <QPainter>
#include <QRectF>
#include <QTextBlock>
#include <optional>
#include <vector>

#include "Quillset/Parse/TextRange.h"
#include "Quillset/Style/MarkdownEditorTheme.h"

namespace quillset {

// What every pass reads besides the block, gathered once per paint.
struct FragmentDrawContext {
    MarkdownEditorTheme theme;
    QColor codeBackground;  // the highlighter's background colour
    QColor pageColor;       // behind the text
    QFont taskFont;         // the body font: task boxes are sized by it
    double containerX = 0;  // the text container's left edge
    double containerWidth = 0;
    double backingScale = 1;
    std::vector<Range> selections;  // only those longer than 0
};

struct TaskCheckboxGeometry {
    // The side of the square box drawn for text in `font`.
    static double size(const QFont& font);
    static double size(double ascent, double descent, double bracketWidth);
};

class MarkdownTextLayoutFragment {
public:
    explicit MarkdownTextLayoutFragment(const QTextBlock& block);

    struct DrawPosition {
        double x = 0, baselineY = 0, lineHeight = 0;
        double top = 0;  // the line's top
    };
    // Document coordinates, shifted by `p` (where the document's origin lies).
    std::optional<DrawPosition> drawPosition(int64_t documentIndex, QPointF p) const;
    // The area this paragraph paints: the block's, as wide as the container
    // when it has a code band, a rule, a quote bar or a task box, and taking
    // in its block pictures.
    QRectF renderingSurfaceBounds(const FragmentDrawContext& ctx) const;
    // Where the picture on the anchor character at `documentIndex` is drawn
    // (shifted by `p`); none without a picture's bounds or a laid-out line.
    std::optional<QRectF> pictureRect(int64_t documentIndex, QPointF p) const;

    void drawBeforeGlyphs(QPainter& painter, const FragmentDrawContext& ctx, QPointF p) const;
    void drawAfterGlyphs(QPainter& painter, const FragmentDrawContext& ctx, QPointF p) const;

    // Equal when red, green and blue each differ by less than 0.03.
    static bool isCodeBlockBackgroundColor(const QColor& colour, const QColor& codeBackground);

private:
    struct Run {
        int64_t loc = 0, len = 0;
        QVariant value;
    };
    std::vector<Run> runsOf(int property) const;
    QTextCharFormat formatAt(int64_t documentIndex) const;
    bool hasCodeBlockBackground(const FragmentDrawContext& ctx) const;
    bool hasProperty(int property) const;
    QRectF frame() const;
    static bool overlapsSelection(const FragmentDrawContext& ctx, int64_t loc, int64_t len);

    void drawCodeBlockBackground(QPainter& painter, const FragmentDrawContext& ctx, QPointF p) const;
    void drawTaskBoxes(QPainter& painter, const FragmentDrawContext& ctx, QPointF p) const;
    void drawBullets(QPainter& painter, const FragmentDrawContext& ctx, QPointF p) const;
    void drawStrikethroughColours(QPainter& painter, QPointF p) const;
    void drawThematicBreaks(QPainter& painter, const FragmentDrawContext& ctx, QPointF p) const;
    void drawBlockquoteBars(QPainter& painter, const FragmentDrawContext& ctx, QPointF p) const;
    // Pictures on anchor characters (formulas, images, tables); wide ones
    // are the sideways-scrolling block's to show.
    void drawPictures(QPainter& painter, QPointF p) const;

    QTextBlock block_;
};

}  // namespace quillset
