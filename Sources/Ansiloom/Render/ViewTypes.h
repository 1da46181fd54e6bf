#pragma once
// Small value types the view and the frame builder share: link settings, a
// captured selection, and the row builder's output.

#include <QColor>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

#include "Ansiloom/Render/KittyInputs.h"
#include "Ansiloom/Screen/Position.h"

namespace ansiloom::render {

// Which links the view reports.
enum class LinkReporting { none, explicitOnly, implicit };
// When links are highlighted.
enum class LinkHighlightMode { hover, hoverWithModifier, always, alwaysWithModifier };

// A selection captured for drawing.
struct SelectionSnapshot {
    bool active = false;
    Position start;
    Position end;
    int cols = 0;
    bool operator==(const SelectionSnapshot&) const = default;
};

// A half-open range of columns.
struct ColumnRange {
    int lower = 0;
    int upper = 0;
    bool operator==(const ColumnRange&) const = default;
};

// One row of a highlighted link: a buffer row and its columns.
struct LinkRowRange {
    int row = 0;
    ColumnRange columns;
    bool operator==(const LinkRowRange&) const = default;
};

enum class FontFace : std::uint8_t { normal, bold, italic, boldItalic };

// Underline shapes, numbered as the engine's UnderlineStyle.
inline constexpr int underlineKeySingle = 1;
inline constexpr int underlineKeyDouble = 2;
inline constexpr int underlineKeyCurly = 3;
inline constexpr int underlineKeyDotted = 4;
inline constexpr int underlineKeyDashed = 5;

// How one cell is drawn: the attribute dictionary of the row builder.
struct CellAttributes {
    FontFace face = FontFace::normal;
    bool wideFont = false;  // drawn with the view's font for wide characters
    QColor foreground;
    QColor background;
    // Underline: shape (one of the keys above, 0 for none) and colour.
    int underlineStyle = 0;
    std::optional<QColor> underlineColor;
    // Strikethrough: 0 none, 1 single.
    int strikethroughStyle = 0;
    std::optional<QColor> strikethroughColor;
    // Present only on selected cells; painted instead of the background.
    std::optional<QColor> selectionBackground;
    bool operator==(const CellAttributes&) const = default;
};

// A run of cells with equal attributes; each character stands for one cell
// of its segment's column width.
struct TextRun {
    QString text;
    std::vector<int> offsets;  // where each character starts in `text`
    CellAttributes attributes;
    int count() const { return static_cast<int>(offsets.size()); }
};

struct ViewLineSegment {
    int column = 0;
    int columnWidth = 1;
    int characterCount = 0;
    std::vector<TextRun> runs;
    QString text() const;
};

// Eighths of a cell, x from the left and y from the top.
enum class BlockAlpha : std::uint8_t { full, dark, medium, light };
struct BlockElementRect {
    std::uint8_t x0, x1, y0, y1;
    BlockAlpha alpha;
};

struct BlockElementRenderItem {
    int column = 0;
    int columnWidth = 1;
    char32_t codePoint = 0;
    std::vector<BlockElementRect> rects;
    QColor foregroundColor;
};

struct BoxDrawingRenderItem {
    int column = 0;
    int columnWidth = 1;
    char32_t codePoint = 0;
    QColor foregroundColor;
};

struct ViewLineInfo {
    std::vector<ViewLineSegment> segments;
    std::vector<BlockElementRenderItem> blockElements;
    std::vector<BoxDrawingRenderItem> boxDrawings;
    std::vector<KittyPlaceholderCell> kittyPlaceholders;
};

// The lines of a strikethrough in style bits (0x09 double, 0x200 dashed) at
// line width `thickness`: offsets of each line below the first, and the dash
// length in points (0 for a solid line).
struct StrikethroughLines {
    std::vector<double> offsets;
    double dash = 0;
    bool operator==(const StrikethroughLines&) const = default;
};
StrikethroughLines strikethroughLines(int style, double thickness);

}  // namespace ansiloom::render

// The view's code names these types unqualified, as it did before they moved
// here.
namespace ansiloom::view {
using render::BlockAlpha;
using render::BlockElementRect;
using render::BlockElementRenderItem;
using render::BoxDrawingRenderItem;
using render::CellAttributes;
using render::ColumnRange;
using render::FontFace;
using render::LinkHighlightMode;
using render::LinkReporting;
using render::LinkRowRange;
using render::SelectionSnapshot;
using render::StrikethroughLines;
using render::strikethroughLines;
using render::TextRun;
using render::underlineKeyCurly;
using render::underlineKeyDashed;
using render::underlineKeyDotted;
using render::underlineKeyDouble;
using render::underlineKeySingle;
using render::ViewLineInfo;
using render::ViewLineSegment;
}  // namespace ansiloom::view
