#pragma once
// Geometric shapes a font draws edge to edge of its advance (■ □ ▬ ● ▲ ◆),
// which tools print in rows as colour swatches and bars. A cell is the
// font's advance, not a whole number of pixels, and glyphs are placed on
// whole pixels, so such a row showed a seam at every cell or every other.
// Both drawing paths stretch these glyphs' ink across their cell's device
// pixels instead, so that neighbours meet as block elements do; a shape
// drawn narrower than its cell (▪ ◼) keeps its gaps.

namespace ansiloom::render {

// The Geometric Shapes block, U+25A0 to U+25FF.
bool isGeometricShape(char32_t codePoint);

// Whether ink from `left` to `right` (measured from the cell's left edge)
// reaches both edges of a cell `width` wide, to within a sixteenth of it.
bool inkSpansCell(double left, double right, double width);

// x -> offset + scale * x, taking the ink's extent onto [left, right].
struct HorizontalFit {
    double scale = 1;
    double offset = 0;
};
HorizontalFit fitInkAcross(double inkLeft, double inkRight, double left, double right);

}  // namespace ansiloom::render
