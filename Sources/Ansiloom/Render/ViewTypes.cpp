/*
 * Joins a segment's run texts in order, and turns strikethrough style bits into line offsets and a
 * dash length.
 */
#include "Ansiloom/Render/ViewTypes.h"

namespace ansiloom::render {

QString ViewLineSegment::text() const {
    QString out;
    for (const auto& run : runs) out += run.text;
    return out;
}

StrikethroughLines strikethroughLines(int style, double thickness) {
    constexpr int doubleBits = 0x09;
    constexpr int dashBit = 0x200;
    StrikethroughLines lines;
    lines.offsets.push_back(0);
    // Both bits must be set; thickness 1 puts the second line at 2.
    if ((style & doubleBits) == doubleBits) lines.offsets.push_back(thickness + 1);
    if (style & dashBit) lines.dash = 2;
    return lines;
}

}  // namespace ansiloom::render
