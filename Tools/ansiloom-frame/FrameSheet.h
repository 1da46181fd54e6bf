#pragma once
// A sheet of every code-drawn glyph (U+2500-U+259F, U+E0B0-U+E0B7) in a grid
// of cells, white on black, as the frame builder rasterises them.

#include <QImage>
#include <QSize>

QImage boxGlyphSheet(QSize cell);
