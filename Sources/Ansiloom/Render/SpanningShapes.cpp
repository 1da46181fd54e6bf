/*
 * Stateless arithmetic for recognising edge-to-edge ink and stretching it.
 */
#include "Ansiloom/Render/SpanningShapes.h"

#include <cmath>

namespace ansiloom::render {

bool isGeometricShape(char32_t codePoint) { return codePoint >= 0x25A0 && codePoint <= 0x25FF; }

bool inkSpansCell(double left, double right, double width) {
    // Written as negations so that NaN is rejected too.
    if (!(width > 0) || !(right > left)) return false;
    const double slack = width / 16;
    return std::abs(left) <= slack && std::abs(right - width) <= slack;
}

HorizontalFit fitInkAcross(double inkLeft, double inkRight, double left, double right) {
    if (!(inkRight > inkLeft)) return {1, left - inkLeft};
    // Ink 1 to 9 onto 0 to 10 gives scale 1.25 and offset -1.25.
    const double scale = (right - left) / (inkRight - inkLeft);
    return {scale, left - inkLeft * scale};
}

}  // namespace ansiloom::render
