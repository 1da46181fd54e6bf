// A parsed table as a picture: every column as wide as its widest cell, one
// row height for the whole table, a tinted header band under the grid, and
// each cell's inline markdown laid out with QTextLayout when it is drawn.

#include <QFontDatabase>
#include <QTextLayout>
#include <cmath>
#include <memory>

#include "Quillset/Parse/InlineParser.h"
#include "Quillset/Style/MarkdownTokenStylerShared.h"

namespace quillset::MarkdownStyler {

namespace {

// Applied in full at the left and right of a cell, but only once to the row height, which leaves 6
// above and 6 below.
constexpr double cellInset = 12;
// The text part only: with both insets the narrowest column is 16 + 24 = 40 wide, without its grid
// line.
constexpr double minimumColumnWidth = 16;
constexpr double gridAlpha = 0.5;
constexpr double headerFillAlpha = 0.08;
// Stands for a formula's picture; laid out as a real character (QTextLayout
// gives an object replacement character no width of its own).
constexpr char16_t objectReplacement = 0x00A0;

// A formula's picture in a cell: it takes the place of one character.
struct InlinePicture {
    // Index of the placeholder in the cell's text, in UTF-16 units as QTextLayout counts.
    int position = 0;
    Picture picture;
    QRectF bounds;  // x, y up from the baseline, width, height
};

// Holds all that drawing needs, so a cell can be painted long after its source, theme and renderer
// are gone. The format ranges follow each other and cover the whole text.
struct Cell {
    QString text;
    QList<QTextLayout::FormatRange> formats;
    std::vector<InlinePicture> pictures;
    QFont font;
};

// Keeps references to the theme and the renderer, so it may live only while the cells are being
// built and must not be captured by the drawing function.
struct CellStyle {
    QFont baseFont;
    QFont codeFont;
    const MarkdownEditorTheme& theme;
    QColor codeBackground;
    LatexRenderer& latex;
};

void appendText(Cell& cell, QStringView text, const QTextCharFormat& f) {
    if (text.isEmpty()) return;
    // The range starts at the present end of the text, so it must be recorded before the text
    // grows.
    cell.formats.append({int(cell.text.size()), int(text.size()), f});
    cell.text += text;
}

QTextCharFormat textFormat(const QFont& font, const CellStyle& s) {
    QTextCharFormat f;
    f.setFont(font);
    f.setForeground(s.theme.bodyText);
    return f;
}

// Over what was appended since `from`, when anything was.
void overlay(Cell& cell, int64_t from, const std::function<void(QTextCharFormat&)>& change) {
    // Each range starts where the text ended when it was added, so those starting at `from` or
    // later are exactly the newer ones. The change edits formats in place, which lets a
    // strikethrough inside a highlight keep both effects.
    for (QTextLayout::FormatRange& r : cell.formats)
        if (r.start >= from) change(r.format);
}

QFont emphasisFont(const QFont& current, EmphasisKind kind, const CellStyle& s) {
    // Emphasis only adds to the current weight and slant: italic inside bold gives both, and a
    // header cell stays bold throughout.
    bool bold = current.bold(), italic = current.italic();
    if (kind == EmphasisKind::italic) italic = true;
    if (kind == EmphasisKind::bold) bold = true;
    if (kind == EmphasisKind::boldItalic) bold = italic = true;
    QFont f = s.baseFont;
    f.setBold(bold);
    f.setItalic(italic);
    return f;
}

// Walks the inline tree and appends to one flat cell. Children get the font of their parent, while
// strikethrough and highlight are laid over the finished children afterwards.
void appendInlineCell(const std::vector<InlineNode>& nodes, QStringView source, Cell& cell, const QFont& font,
                      const CellStyle& s) {
    // Ranges of nested nodes also count from the start of the cell's source, so the same view is
    // passed down unchanged.
    const auto sub = [&](Range r) { return source.sliced(r.loc, r.len); };
    for (const InlineNode& n : nodes) {
        switch (n.kind) {
            case InlineNode::Kind::text: appendText(cell, sub(n.range), textFormat(font, s)); break;
            case InlineNode::Kind::code: {
                // Uses the code font as it is, so code inside emphasis or a header cell is not
                // made bold or italic.
                QTextCharFormat f = textFormat(s.codeFont, s);
                f.setBackground(s.codeBackground);
                appendText(cell, sub(n.content), f);
                break;
            }
            case InlineNode::Kind::emphasis:
                appendInlineCell(n.children, source, cell, emphasisFont(font, n.emphasis, s), s);
                break;
            case InlineNode::Kind::link:
            case InlineNode::Kind::image:
            case InlineNode::Kind::wikiLink:
            // Takes the whole range, not the content, so links and embeds appear in the cell as
            // their source text.
            case InlineNode::Kind::imageEmbed: appendText(cell, sub(n.range), textFormat(font, s)); break;
            case InlineNode::Kind::strikethrough: {
                const int64_t from = cell.text.size();
                appendInlineCell(n.children, source, cell, font, s);
                overlay(cell, from, [](QTextCharFormat& f) { f.setFontStrikeOut(true); });
                break;
            }
            case InlineNode::Kind::highlight: {
                // Taken before the children are appended; it marks where the overlay begins.
                const int64_t from = cell.text.size();
                appendInlineCell(n.children, source, cell, font, s);
                overlay(cell, from, [&](QTextCharFormat& f) { f.setBackground(s.theme.highlightColor); });
                break;
            }
            case InlineNode::Kind::inlineLatex: {
                // Rendered at the base font's size, in header cells too.
                const std::optional<LatexRenderResult> r =
                    s.latex.render(sub(n.content).toString(), s.baseFont.pointSizeF(), s.theme);
                // A formula that can't be rendered is shown as its source.
                if (!r) {
                    appendText(cell, sub(n.range), textFormat(font, s));
                    break;
                }
                // One invisible character advancing by the picture's width.
                QTextCharFormat f = textFormat(font, s);
                f.setForeground(Qt::transparent);
                const double own = shared::textWidth(font, QString(QChar(objectReplacement)));
                f.setFontLetterSpacingType(QFont::AbsoluteSpacing);
                // The spacing is added to the character's own width. For a picture 30 wide and a
                // character 4 wide it is 26, so the text after it starts where the picture ends.
                // It is negative for a picture narrower than the character.
                f.setFontLetterSpacing(r->size.width() - own);
                // The position must be read before the placeholder is appended, as it is the index
                // the placeholder will get.
                cell.pictures.push_back({int(cell.text.size()), Picture::fromImage(r->image, r->size),
                                         QRectF(0, r->baselineOffset, r->size.width(), r->size.height())});
                appendText(cell, QString(QChar(objectReplacement)), f);
                break;
            }
            case InlineNode::Kind::escape: appendText(cell, sub(n.content), textFormat(font, s)); break;
        }
    }
}

Cell makeCell(const QString& source, const QFont& font, const CellStyle& s) {
    Cell cell;
    cell.font = font;
    appendInlineCell(InlineParser::parse(source), source, cell, font, s);
    return cell;
}

// One line, never wrapped; laid out at `width` (natural when 0).
void layOut(QTextLayout& layout, const Cell& cell, Qt::Alignment alignment, double width) {
    layout.setText(cell.text);
    layout.setFont(cell.font);
    layout.setFormats(cell.formats);
    QTextOption option(alignment);
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (line.isValid()) {
        // Alignment needs a line width to work against; measuring passes 0 and reads only the
        // natural width.
        if (width > 0) line.setLineWidth(width);
        line.setPosition(QPointF(0, 0));
    }
    layout.endLayout();
}

struct Metrics {
    double ascent = 0, descent = 0, width = 0;
};

Metrics measure(const Cell& cell) {
    QTextLayout layout;
    layOut(layout, cell, Qt::AlignLeft, 0);
    const QFontMetricsF m(cell.font);
    // Starts from the font's own metrics, so an empty cell still has a text line's height. Leading
    // counts as part of the descent.
    Metrics out{m.ascent(), m.descent() + m.leading(), 0};
    if (layout.lineCount() > 0) {
        const QTextLine line = layout.lineAt(0);
        out = {std::max(out.ascent, line.ascent()), std::max(out.descent, line.descent() + line.leading()),
               line.naturalTextWidth()};
    }
    for (const InlinePicture& p : cell.pictures) {
        // Bounds are measured upwards from the baseline. A picture with y = -4 and height 20
        // reaches 16 above it and 4 below.
        out.ascent = std::max(out.ascent, p.bounds.y() + p.bounds.height());
        out.descent = std::max(out.descent, -p.bounds.y());
    }
    return out;
}

// Every cell of the table shares one baseline, below the tallest ascent.
void drawCell(QPainter& painter, const Cell& cell, Qt::Alignment alignment, QRectF rect, double ascent) {
    QTextLayout layout;
    layOut(layout, cell, alignment, rect.width());
    if (layout.lineCount() == 0) return;
    const QTextLine line = layout.lineAt(0);
    const double baseline = rect.y() + ascent;
    // Shifts the layout so that its own baseline lands on the shared one. With the cell at y 7, a
    // shared ascent of 14 and a line ascent of 11, the layout starts at 10 and its baseline is at
    // 21, the same as 7 + 14.
    const QPointF origin(rect.x(), baseline - line.ascent());
    painter.save();
    layout.draw(&painter, origin);
    for (const InlinePicture& p : cell.pictures) {
        // The cursor position already includes the shift from centring or right alignment.
        const double x = rect.x() + line.cursorToX(p.position);
        p.picture.draw(painter,
                       QRectF(x, baseline - p.bounds.y() - p.bounds.height(), p.bounds.width(), p.bounds.height()));
    }
    painter.restore();
}

Qt::Alignment alignmentOf(TableAlignment a) {
    switch (a) {
        case TableAlignment::center: return Qt::AlignHCenter;
        case TableAlignment::right: return Qt::AlignRight;
        case TableAlignment::left: break;
    }
    return Qt::AlignLeft;
}

// The theme's muted colour as sRGB for the appearance given: a default of the
// other appearance is read as that named colour of this one.
QColor mutedColor(double alpha, const MarkdownEditorTheme& theme, bool dark) {
    QColor c = theme.mutedText;
    const QColor mine = MarkdownEditorTheme::defaults(dark).mutedText;
    // Only a colour equal to the other appearance's default is swapped; a custom muted colour is
    // kept.
    if (c == MarkdownEditorTheme::defaults(!dark).mutedText && c != mine) c = mine;
    c = c.toRgb();
    // Replaces the colour's own alpha instead of multiplying it, so a half-opaque muted default
    // still gives a grid of exactly 0.5.
    c.setAlphaF(float(alpha));
    return c;
}

}  // namespace

// Works in three steps: parse the cells, measure them to fix the grid, then return a picture whose
// function paints from those results. Formulas are rendered in the first step only, so repainting
// never calls the renderer.
Picture renderTable(const ParsedTable& table, const QFont& baseFont, const MarkdownEditorTheme& theme,
                    const QColor& codeBackgroundColor, LatexRenderer& latex, bool dark, TableLayout* layoutOut) {
    QFont codeFont = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // The base font must be sized in points, as a pixel size would read as -1 here.
    codeFont.setPointSizeF(baseFont.pointSizeF());
    codeFont.setWeight(QFont::Normal);
    const CellStyle style{baseFont, codeFont, theme, codeBackgroundColor, latex};
    QFont headerFont = baseFont;
    headerFont.setBold(true);

    // The alignments decide the column count, with at least one. Extra cells in a row are neither
    // measured nor drawn, and missing ones stay blank.
    const size_t columns = std::max<size_t>(table.alignments.size(), 1);
    const size_t rows = table.rows.size();
    // Row 0 is the header.
    auto cells = std::make_shared<std::vector<std::vector<Cell>>>();
    cells->push_back({});
    for (const QString& h : table.header) cells->back().push_back(makeCell(h, headerFont, style));
    for (const std::vector<QString>& row : table.rows) {
        cells->push_back({});
        for (const QString& v : row) cells->back().push_back(makeCell(v, baseFont, style));
    }

    const double h0 = std::ceil(shared::lineHeight(baseFont));
    std::vector<double> widths(columns, minimumColumnWidth);
    double contentHeight = h0, ascent = QFontMetricsF(baseFont).ascent();
    for (const std::vector<Cell>& row : *cells) {
        for (size_t c = 0; c < row.size() && c < columns; ++c) {
            const Metrics m = measure(row[c]);
            // Rounded up so that the text is never wider than its column and the edges stay on
            // whole units.
            widths[c] = std::max(widths[c], std::ceil(m.width));
            contentHeight = std::max(contentHeight, std::ceil(m.ascent + m.descent));
            // The largest ascent of the whole table, not of one row, sets the baseline in every
            // row.
            ascent = std::max(ascent, m.ascent);
        }
    }
    TableLayout l;
    l.contentHeight = contentHeight;
    l.rowHeight = contentHeight + cellInset;
    // Each edge is where a column's inside begins, just after its 1 unit grid line. Widths of 16
    // and 40 give 1, 42 and 107, and the last edge is also the picture's width.
    l.columnEdges = {1};
    for (size_t c = 0; c < columns; ++c) l.columnEdges.push_back(l.columnEdges.back() + widths[c] + 2 * cellInset + 1);
    l.rowEdges = {1};
    // Runs once more than there are body rows, to include the header. With a row height of 30 and
    // one body row the edges are 1, 32 and 63.
    for (size_t j = 0; j <= rows; ++j) l.rowEdges.push_back(l.rowEdges.back() + l.rowHeight + 1);
    l.width = l.columnEdges.back();
    l.height = l.rowEdges.back();
    if (layoutOut) *layoutOut = l;

    std::vector<Qt::Alignment> alignments;
    for (size_t c = 0; c < columns; ++c)
        alignments.push_back(c < table.alignments.size() ? alignmentOf(table.alignments[c]) : Qt::AlignLeft);
    const QColor grid = mutedColor(gridAlpha, theme, dark), fill = mutedColor(headerFillAlpha, theme, dark);
    // Everything is captured by value, with the cells behind a shared pointer, so the picture
    // outlives this call and copies of it don't copy the cells.
    return Picture(QSizeF(l.width, l.height), [cells, alignments, l, grid, fill, ascent](QPainter& p) {
        const double w = l.width, h = l.height;
        // Painted first, so the grid lines lie on top of the tint.
        p.fillRect(QRectF(1, 1, w - 2, l.rowHeight), fill);
        QPen pen(grid, 1);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        // A pen 1 wide is centred on its path, so the half-unit offset makes the border fill the
        // outermost unit exactly.
        p.drawRect(QRectF(0.5, 0.5, w - 1, h - 1));
        // Skips the first and last edge, which the border has already drawn. For an edge at 42 the
        // line covers 41 to 42.
        for (size_t c = 1; c + 1 < l.columnEdges.size(); ++c)
            p.drawLine(QPointF(l.columnEdges[c] - 0.5, 0), QPointF(l.columnEdges[c] - 0.5, h));
        for (size_t j = 1; j + 1 < l.rowEdges.size(); ++j)
            p.drawLine(QPointF(0, l.rowEdges[j] - 0.5), QPointF(w, l.rowEdges[j] - 0.5));
        // Splits the row's spare height evenly: (30 - 18) / 2 = 6.
        const double v = std::max((l.rowHeight - l.contentHeight) / 2, 0.0);
        for (size_t r = 0; r < cells->size(); ++r) {
            const std::vector<Cell>& row = (*cells)[r];
            for (size_t c = 0; c < row.size() && c < alignments.size(); ++c) {
                const double x = l.columnEdges[c] + cellInset;
                // Undoes the sum that built the edges: 42 - 1 - 1 - 24 gives back the column's
                // text width of 16.
                const double width = l.columnEdges[c + 1] - l.columnEdges[c] - 1 - 2 * cellInset;
                drawCell(p, row[c], alignments[c], QRectF(x, l.rowEdges[r] + v, width, l.contentHeight), ascent);
            }
        }
    });
}

}  // namespace quillset::MarkdownStyler
