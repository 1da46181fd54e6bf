#pragma once
// Rows of geometric shapes for pixel checks of both drawing paths: shapes a
// font draws edge to edge of their cells (colour swatches) join into one
// bar, and shapes narrower than their cells keep their gaps.

#include <array>
#include <functional>
#include <string>

namespace ansiloom::testing {

struct ShapeRowCase {
    const char* what;
    const char* utf8;  // one character
    bool bar;          // drawn edge to edge
};

inline constexpr int shapeRowCells = 8;

inline const std::array<ShapeRowCase, 4>& shapeRowCases() {
    static const std::array<ShapeRowCase, 4> cases{{{"black square", "\xe2\x96\xa0", true},
                                                    {"black rectangle", "\xe2\x96\xac", true},
                                                    {"small square", "\xe2\x96\xaa", false},
                                                    {"medium square", "\xe2\x97\xbc", false}}};
    return cases;
}

inline std::string shapeRow(const ShapeRowCase& shape) {
    std::string row;
    for (int i = 0; i < shapeRowCells; ++i) row += shape.utf8;
    return row;
}

// The pixels short of `lit` from x 0 to `end` on the scanline through the
// middle of the ink that column `probe` meets in rows 0 to `height`; -1 when
// that column meets none.
inline int unlitAcrossInkMiddle(const std::function<bool(int x, int y)>& lit, int probe, int end, int height) {
    int top = -1, bottom = -1;
    for (int y = 0; y < height; ++y)
        if (lit(probe, y)) (top < 0 ? top : bottom) = y;
    if (top < 0) return -1;
    const int y = bottom < 0 ? top : (top + bottom) / 2;
    int unlit = 0;
    for (int x = 0; x < end; ++x) unlit += !lit(x, y);
    return unlit;
}

}  // namespace ansiloom::testing
