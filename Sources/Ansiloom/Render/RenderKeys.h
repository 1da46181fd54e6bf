#pragma once
// Keys of the frame builder's caches, with member-wise equality and hashing,
// and the frame-wide signature every cached row depends on.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace ansiloom::render {

// How rows reach the GPU: each row's records in buffers of its own kept with
// the cached row, or all rows joined into one batch per frame.
enum class BufferingMode : std::uint8_t { perRowPersistent, perFrameAggregated };

enum class GlyphAtlasKind : std::uint8_t { grayscale, color };

struct GlyphKey {
    std::string fontName;  // the face's PostScript name
    double size = 0;       // pixel size the glyph is rasterised at
    std::uint16_t glyph = 0;
    int acrossPx = 0;  // ink stretched across this many pixels; 0: as drawn
    bool operator==(const GlyphKey&) const = default;
};

struct CustomGlyphKey {
    std::uint32_t codePoint = 0;
    int cellWidthPx = 0;
    int cellHeightPx = 0;
    int baseThicknessPx = 0;
    int scale = 1;
    bool antiAlias = false;
    bool operator==(const CustomGlyphKey&) const = default;
};

struct KittyImageSignature {
    std::uint8_t kind = 0;  // 1 PNG, 2 raw RGBA
    int width = 0;
    int height = 0;
    std::size_t byteCount = 0;
    std::uint32_t headHash = 0;
    std::uint64_t serial = 0;  // the terminal's, new with each store of the pixels
    bool operator==(const KittyImageSignature&) const = default;
};

struct KittyCacheStamp {
    int imagesCount = 0;
    int placementsCount = 0;
    std::uint32_t nextImageId = 0;
    std::uint32_t nextPlacementId = 0;
    // Pixels stored again under an id change no count: their serial, newer
    // than any before, shows it.
    std::uint64_t newestSerial = 0;
    bool operator==(const KittyCacheStamp&) const = default;
};

struct CacheSignature {
    double scale = 0;
    double cellWidth = 0, cellHeight = 0;
    double viewWidth = 0, viewHeight = 0;
    int yDisp = 0;
    int rows = 0, cols = 0;
    std::string fontName;
    double fontSize = 0;
    bool isAltBuffer = false;
    KittyCacheStamp kittyStamp;
    bool operator==(const CacheSignature&) const = default;
};

// 32-bit FNV-1a over the first min(limit, size) bytes; 0 for none.
std::uint32_t hashBytes(std::span<const std::uint8_t> bytes, std::size_t limit);

// Zero and negative zero hash alike.
std::size_t hashDouble(double value);
inline void hashCombine(std::size_t& seed, std::size_t value) {
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

struct GlyphKeyHash {
    std::size_t operator()(const GlyphKey& k) const;
};
struct CustomGlyphKeyHash {
    std::size_t operator()(const CustomGlyphKey& k) const;
};

}  // namespace ansiloom::render
