/*
 * Turns one glyph of a FreeType face into tightly packed four-byte pixels with placement and ink
 * extents. The glyph is loaded into the face's slot, stretched there if a width is asked for,
 * measured, rendered, and then copied out, with a colour strike scaled on the way. The slot
 * belongs to the face and the next load overwrites it, so the result keeps no pointer into it.
 * Each step works on what the previous one left in the slot, so their order matters.
 */
#include "Ansiloom/Render/GlyphRasterizer.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_BBOX_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <utility>

namespace ansiloom::render {

namespace {

// Box-filters (or bilinear-stretches) a BGRA bitmap to w x h.
std::vector<std::uint8_t> resample(const std::uint8_t* src, int sw, int sh, int pitch, int w, int h) {
    std::vector<std::uint8_t> out(static_cast<std::size_t>(w) * h * 4, 0);
    const double fx = static_cast<double>(sw) / w, fy = static_cast<double>(sh) / h;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The span is rounded outwards, so a source column cut by a boundary counts in full
            // for both neighbours. Shrinking 5 columns to 2 gives fx = 2.5: x = 0 averages columns
            // 0 to 2 and x = 1 averages columns 2 to 4. When enlarging 2 to 4, x = 1 reads column
            // 0 alone.
            const int x0 = static_cast<int>(x * fx), x1 = std::max(x0 + 1, static_cast<int>(std::ceil((x + 1) * fx)));
            const int y0 = static_cast<int>(y * fy), y1 = std::max(y0 + 1, static_cast<int>(std::ceil((y + 1) * fy)));
            double acc[4] = {0, 0, 0, 0};
            int n = 0;
            for (int yy = y0; yy < std::min(y1, sh); ++yy)
                for (int xx = x0; xx < std::min(x1, sw); ++xx, ++n)
                    for (int k = 0; k < 4; ++k) acc[k] += src[yy * pitch + xx * 4 + k];
            if (n == 0) continue;
            for (int k = 0; k < 4; ++k)
                out[(static_cast<std::size_t>(y) * w + x) * 4 + k] = static_cast<std::uint8_t>(std::lround(acc[k] / n));
        }
    return out;
}

// Scales the outline in x so that its ink runs from 0 to `acrossPx`: its
// bitmap then covers that many columns, the edge ones whole.
bool stretchOutlineAcross(FT_Outline& outline, int acrossPx) {
    FT_BBox ink;
    if (FT_Outline_Get_BBox(&outline, &ink) != 0 || ink.xMax <= ink.xMin) return false;
    // Outline coordinates are 1/64 pixel and the matrix is 16.16 fixed point. For acrossPx = 10
    // and ink 512 units wide, 640 / 512 gives 1.25, or 0x14000; y keeps the factor 1.
    FT_Matrix matrix{FT_DivFix(static_cast<FT_Long>(acrossPx) * 64, ink.xMax - ink.xMin), 0, 0, 0x10000};
    FT_Outline_Transform(&outline, &matrix);
    // Scaling about x = 0 also moves the left edge, so the ink is measured again before it is
    // shifted to 0.
    if (FT_Outline_Get_BBox(&outline, &ink) != 0) return false;
    FT_Outline_Translate(&outline, -ink.xMin, 0);
    return true;
}

}  // namespace

std::optional<GlyphBitmap> GlyphRasterizer::rasterize(const RasterFont& font, std::uint32_t glyph, int acrossPx) const {
    FT_Face face = font.face();
    if (!face) return std::nullopt;
    FT_Int32 flags = FT_LOAD_DEFAULT | FT_LOAD_NO_HINTING;
    if (font.hasColorStrike()) flags |= FT_LOAD_COLOR;
    if (FT_Load_Glyph(face, glyph, flags) != 0) return std::nullopt;
    const bool outline = face->glyph->format == FT_GLYPH_FORMAT_OUTLINE;
    if (acrossPx > 0 && (!outline || !stretchOutlineAcross(face->glyph->outline, acrossPx))) return std::nullopt;
    std::optional<std::pair<double, double>> ink;
    // Measured before rendering, because FT_Render_Glyph turns the slot into a bitmap. The extents
    // keep fractions of a pixel that the bitmap's whole columns lose.
    if (FT_BBox box; outline && FT_Outline_Get_BBox(&face->glyph->outline, &box) == 0)
        ink = std::pair(box.xMin / 64.0, box.xMax / 64.0);
    const FT_Render_Mode mode = fontSmoothing ? FT_RENDER_MODE_NORMAL : FT_RENDER_MODE_MONO;
    if (face->glyph->format != FT_GLYPH_FORMAT_BITMAP && FT_Render_Glyph(face->glyph, mode) != 0) return std::nullopt;
    const FT_Bitmap& bm = face->glyph->bitmap;
    const int sw = static_cast<int>(bm.width), sh = static_cast<int>(bm.rows);
    if (sw <= 0 || sh <= 0) return std::nullopt;

    GlyphBitmap out;
    if (bm.pixel_mode == FT_PIXEL_MODE_BGRA) {
        // A colour strike: scale it (and its placement) to the pixel size.
        const double s = font.strikeScale();
        // A strike scaled far down still keeps one pixel each way, so resample never divides by
        // zero.
        const int w = std::max(1, static_cast<int>(std::lround(sw * s)));
        const int h = std::max(1, static_cast<int>(std::lround(sh * s)));
        out.width = w;
        out.height = h;
        out.bearingX = static_cast<int>(std::floor(face->glyph->bitmap_left * s));
        // bitmap_top is the distance from the baseline up to the top row, so subtracting the rows
        // gives the bottom edge: top 12 with 15 rows gives -3 before scaling, three pixels below
        // the baseline.
        out.bearingY = static_cast<int>(std::floor((face->glyph->bitmap_top - sh) * s));
        // An empty vector marks the unscaled case, which is then copied row by row because the
        // source pitch may be wider than w * 4.
        out.pixels = (w == sw && h == sh) ? std::vector<std::uint8_t>() : resample(bm.buffer, sw, sh, bm.pitch, w, h);
        if (out.pixels.empty()) {
            out.pixels.resize(static_cast<std::size_t>(w) * h * 4);
            for (int y = 0; y < h; ++y) std::copy_n(bm.buffer + y * bm.pitch, w * 4, out.pixels.data() + y * w * 4);
        }
    } else {
        out.width = sw;
        out.height = sh;
        out.bearingX = face->glyph->bitmap_left;
        out.bearingY = face->glyph->bitmap_top - sh;
        out.pixels.resize(static_cast<std::size_t>(sw) * sh * 4);
        for (int y = 0; y < sh; ++y)
            for (int x = 0; x < sw; ++x) {
                // Mono rows hold eight pixels a byte, leftmost in the high bit: x = 10 tests byte
                // 1 with mask 0x20. A pixel mode other than mono or gray leaves the coverage at 0.
                std::uint8_t a = 0;
                if (bm.pixel_mode == FT_PIXEL_MODE_MONO)
                    a = (bm.buffer[y * bm.pitch + x / 8] & (0x80 >> (x % 8))) ? 255 : 0;
                else if (bm.pixel_mode == FT_PIXEL_MODE_GRAY)
                    a = bm.buffer[y * bm.pitch + x];
                std::uint8_t* p = &out.pixels[(static_cast<std::size_t>(y) * sw + x) * 4];
                p[0] = p[1] = p[2] = p[3] = a;
            }
    }
    if (ink) {
        out.inkLeft = ink->first;
        out.inkRight = ink->second;
    } else {
        out.inkLeft = out.bearingX;
        out.inkRight = out.bearingX + out.width;
    }
    // Decided by the pixels, not by the strike: a colour glyph whose pixels are all neutral gray
    // keeps isColor at its default, and outline coverage never sets it.
    for (std::size_t i = 0; i + 3 < out.pixels.size(); i += 4)
        if (out.pixels[i] != out.pixels[i + 1] || out.pixels[i + 1] != out.pixels[i + 2]) {
            out.isColor = true;
            break;
        }
    return out;
}

}  // namespace ansiloom::render
