/*
 * Reduces image bytes and the glyph caches' keys to hash values, folding one field after another
 * into a running seed so that keys with equal members find the same entry.
 */
#include "Ansiloom/Render/RenderKeys.h"

#include <algorithm>

namespace ansiloom::render {

std::uint32_t hashBytes(std::span<const std::uint8_t> bytes, std::size_t limit) {
    const std::size_t n = std::min(limit, bytes.size());
    if (n == 0) return 0;
    std::uint32_t h = 2166136261u;
    for (std::size_t i = 0; i < n; ++i) {
        // The byte goes in before the multiply, so even the last one is spread over the higher
        // bits.
        h ^= bytes[i];
        h *= 16777619u;
    }
    return h;
}

// -0.0 compares equal to 0.0, so their hashes must agree for equal keys to match.
std::size_t hashDouble(double value) { return std::hash<double>{}(value == 0 ? 0.0 : value); }

std::size_t GlyphKeyHash::operator()(const GlyphKey& k) const {
    std::size_t h = std::hash<std::string>{}(k.fontName);
    hashCombine(h, hashDouble(k.size));
    hashCombine(h, k.glyph);
    hashCombine(h, static_cast<std::size_t>(k.acrossPx));
    return h;
}

std::size_t CustomGlyphKeyHash::operator()(const CustomGlyphKey& k) const {
    std::size_t h = k.codePoint;
    hashCombine(h, static_cast<std::size_t>(k.cellWidthPx));
    hashCombine(h, static_cast<std::size_t>(k.cellHeightPx));
    hashCombine(h, static_cast<std::size_t>(k.baseThicknessPx));
    hashCombine(h, static_cast<std::size_t>(k.scale));
    hashCombine(h, k.antiAlias);
    return h;
}

}  // namespace ansiloom::render
