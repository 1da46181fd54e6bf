#pragma once
// Underline and strikethrough lines cut into rectangles: single and double
// lines, dots, dashes and a curly wave drawn as a staircase, moved and
// clipped like the glyphs of double-width and double-height rows.

#include <cstdint>
#include <optional>
#include <vector>

#include "Ansiloom/Render/GpuRecords.h"
#include "Ansiloom/Screen/BufferLine.h"

namespace ansiloom::render {

enum class UnderlineStyle : std::uint8_t { none = 0, single = 1, doubleLine = 2, curly = 3, dotted = 4, dashed = 5 };

// Style bits of the platform's underline attribute.
inline constexpr int underlineBitSingle = 0x01;
inline constexpr int underlineBitsDouble = 0x09;
inline constexpr int underlineBitDot = 0x100;
inline constexpr int underlineBitsDash = 0x600;

// The engine's key wins when it names a style (0...255); else the bits.
UnderlineStyle resolveUnderlineStyle(std::optional<long long> engineKey, long long systemBits);

// A rectangle in drawable pixels, corners ordered.
struct PixelRect {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool operator==(const PixelRect&) const = default;
};

// Where a row's drawing lands: doubled x for every mode but single, y
// stretched about `pivot` for the double-height halves, and their clip.
struct LineTransform {
    BufferLine::RenderLineMode mode = BufferLine::RenderLineMode::single;
    double pivot = 0;
    std::optional<PixelRect> clip;
    PixelRect apply(PixelRect r) const;
    double mapX(double x) const;
    double mapY(double y) const;
};

// Cuts `r` to `clip`; nothing when empty or outside.
std::optional<PixelRect> clipPixelRect(const PixelRect& r, const std::optional<PixelRect>& clip);

void appendUnderlineSegments(double x0, double x1, double yCenter, double thickness, Float4 color,
                             UnderlineStyle style, double patternScale, const LineTransform& transform,
                             std::vector<ColorCell>& output);

}  // namespace ansiloom::render
