/*
 * Picks an underline style and cuts the line into axis-aligned rectangles. Each piece is laid out
 * in untransformed row coordinates, then moved by LineTransform and cut to its clip, and only what
 * is left is appended as a ColorCell. The order matters, because the clip is given in final
 * pixels, after any doubling.
 */
#include "Ansiloom/Render/Decorations.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ansiloom::render {

using Mode = BufferLine::RenderLineMode;

UnderlineStyle resolveUnderlineStyle(std::optional<long long> engineKey, long long systemBits) {
    if (engineKey && *engineKey >= 0 && *engineKey <= 255 && *engineKey <= 5)
        return static_cast<UnderlineStyle>(*engineKey);
    // The whole mask must match, because it includes the bit for a single line: 0x01 alone gives
    // 0x01, not 0x09, and falls through to single.
    if ((systemBits & underlineBitsDouble) == underlineBitsDouble) return UnderlineStyle::doubleLine;
    if (systemBits & underlineBitDot) return UnderlineStyle::dotted;
    if (systemBits & underlineBitsDash) return UnderlineStyle::dashed;
    return systemBits != 0 ? UnderlineStyle::single : UnderlineStyle::none;
}

double LineTransform::mapX(double x) const { return mode == Mode::single ? x : x * 2; }

double LineTransform::mapY(double y) const {
    // Distances from the pivot double: with a pivot of 100, y = 90 maps to 80 and the pivot itself
    // stays put.
    return mode == Mode::doubledTop || mode == Mode::doubledDown ? pivot + (y - pivot) * 2 : y;
}

PixelRect LineTransform::apply(PixelRect r) const {
    const double ax = mapX(r.x0), bx = mapX(r.x1), ay = mapY(r.y0), by = mapY(r.y1);
    return {std::min(ax, bx), std::min(ay, by), std::max(ax, bx), std::max(ay, by)};
}

std::optional<PixelRect> clipPixelRect(const PixelRect& r, const std::optional<PixelRect>& clip) {
    if (!clip) return r;
    if (r.x1 <= r.x0 || r.y1 <= r.y0) return std::nullopt;
    PixelRect c{std::max(r.x0, clip->x0), std::max(r.y0, clip->y0), std::min(r.x1, clip->x1),
                std::min(r.y1, clip->y1)};
    // Rectangles that merely touch the clip's edge have no area and are dropped.
    if (c.x1 <= c.x0 || c.y1 <= c.y0) return std::nullopt;
    return c;
}

void appendUnderlineSegments(double x0, double x1, double yCenter, double thickness, Float4 color,
                             UnderlineStyle style, double patternScale, const LineTransform& transform,
                             std::vector<ColorCell>& output) {
    auto emit = [&](double a, double b, double centre) {
        const PixelRect band = transform.apply({a, centre - thickness / 2, b, centre + thickness / 2});
        if (auto r = clipPixelRect(band, transform.clip)) {
            output.push_back(ColorCell{{static_cast<float>(r->x0), static_cast<float>(r->y0)},
                                       {static_cast<float>(r->x1 - r->x0), static_cast<float>(r->y1 - r->y0)},
                                       color});
        }
    };
    switch (style) {
        case UnderlineStyle::none: return;
        case UnderlineStyle::single:
        case UnderlineStyle::doubleLine: emit(x0, x1, yCenter); return;
        case UnderlineStyle::dotted:
        case UnderlineStyle::dashed: {
            const double m = std::max(thickness, patternScale);
            // A step of zero would never advance the loop below.
            if (m <= 0) return;
            const double dash = style == UnderlineStyle::dotted ? m : 2 * m;
            // Dots are one unit on and two off, dashes two on and two off. With thickness 1 and
            // patternScale 2 the unit is 2, so dots start every 6 pixels and dashes every 8.
            const double period = style == UnderlineStyle::dotted ? 3 * m : 4 * m;
            // The last piece is cut at x1, so the pattern never overruns the line.
            for (double s = x0; s < x1; s += period) emit(s, std::min(x1, s + dash), yCenter);
            return;
        }
        case UnderlineStyle::curly: {
            const double m = std::max(thickness, patternScale);
            // This is four times m, so a wave takes four steps, whose centres sit at 0, +m, 0 and
            // -m from yCenter.
            const double w = std::max(4 * thickness, 4 * patternScale);
            if (m <= 0 || w <= 0) return;
            for (double h = x0; h < x1;) {
                const double s = std::sin((h - x0) / w * 2 * std::numbers::pi);
                const double next = std::min(x1, h + m);
                emit(h, next, yCenter + m * s);
                h = next;
            }
            return;
        }
    }
}

}  // namespace ansiloom::render
