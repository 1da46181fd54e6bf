#pragma once
// One glyph of one face at its pixel size into a premultiplied BGRA bitmap:
// outlines as white coverage (a, a, a, a), colour glyphs (emoji) as the
// face's own colours, a fixed strike scaled to the size asked for.

#include <cstdint>
#include <optional>

#include "Ansiloom/Render/FontLibrary.h"
#include "Ansiloom/Render/GlyphAtlas.h"

namespace ansiloom::render {

class GlyphRasterizer {
public:
    bool fontSmoothing = true;
    // Nothing for an empty glyph (a space) or one that cannot be loaded.
    // `acrossPx` > 0 stretches an outline's ink horizontally from x 0 to
    // that many pixels (nothing for a bitmap glyph).
    std::optional<GlyphBitmap> rasterize(const RasterFont& font, std::uint32_t glyph, int acrossPx = 0) const;
};

}  // namespace ansiloom::render
