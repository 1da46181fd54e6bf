#pragma once
// Glyph bitmaps packed into one square texture by shelves, with a CPU copy of
// the texture. The atlas doubles up to its maximum side when a glyph does not
// fit, then resets (empties) itself; while frozen it skips instead. Every
// region has a one-pixel ring that repeats its edge, so linear sampling at
// the edge never reads a neighbour.
//
// Frame-building thread only; no lock.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "Ansiloom/Render/TextureBackend.h"

namespace ansiloom::render {

// One rasterised glyph: premultiplied BGRA, row 0 the top row.
struct GlyphBitmap {
    int width = 0;
    int height = 0;
    int bearingX = 0;  // lower-left corner from the glyph origin, y up
    int bearingY = 0;
    std::vector<std::uint8_t> pixels;
    bool isColor = false;
    // The ink's exact horizontal extent, pixels from the glyph origin (the
    // bitmap's columns round it outwards).
    double inkLeft = 0, inkRight = 0;
};

struct AtlasRegion {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const AtlasRegion&) const = default;
};

enum class GlyphAtlasFormat : std::uint8_t { grayscale, bgra };
std::string_view glyphAtlasFormatName(GlyphAtlasFormat format);

class GlyphAtlas {
public:
    // Largest side when ANSILOOM_ATLAS_MAX is not set. Lower than a GPU
    // allows: every view holds two atlases plus their CPU copies, and at
    // 8192/4096 a view could hold 128 MiB (see bench/AtlasMemoryBench).
    static constexpr int defaultMaxGrayscale = 4096;
    static constexpr int defaultMaxBgra = 2048;
    static constexpr int minimumSize = 256;

    // Nothing when the texture cannot be made.
    static std::unique_ptr<GlyphAtlas> make(TextureBackend& backend, int size, int maxSize, GlyphAtlasFormat format);
    // `environment` is the value of ANSILOOM_ATLAS_MAX (absent when unset);
    // `deviceLimit` the largest texture side the device takes.
    static int recommendedMaxSize(GlyphAtlasFormat format, std::optional<std::string_view> environment,
                                  int deviceLimit);
    static int recommendedMaxSize(GlyphAtlasFormat format, int deviceLimit);

    std::optional<AtlasRegion> ensureRegion(int width, int height);
    // `pixels` is a width x height BGRA bitmap, top row first.
    void write(const AtlasRegion& region, std::span<const std::uint8_t> pixels, int width, int height);

    GlyphAtlasFormat format() const { return format_; }
    int bytesPerPixel() const { return bytesPerPixel_; }
    int size() const { return size_; }
    int maxSize() const { return maxSize_; }
    const std::shared_ptr<Texture>& texture() const { return texture_; }
    const std::vector<std::uint8_t>& data() const { return data_; }
    bool didReset() const { return didReset_; }
    bool frozen = false;
    int nextX() const { return nextX_; }
    int nextY() const { return nextY_; }
    int rowHeight() const { return rowHeight_; }
    // How many times each warning was written (each at most once until growth).
    int frozenMessages() const { return frozenMessages_; }
    int resetMessages() const { return resetMessages_; }

private:
    GlyphAtlas(TextureBackend& backend, GlyphAtlasFormat format, int size, int maxSize,
               std::shared_ptr<Texture> texture);
    std::optional<AtlasRegion> reserve(int width, int height);
    void grow(int newSize);
    void reset();
    void log(std::string_view message);

    TextureBackend& backend_;
    GlyphAtlasFormat format_;
    int bytesPerPixel_;
    int maxSize_;
    int size_;
    std::shared_ptr<Texture> texture_;
    std::vector<std::uint8_t> data_;
    int nextX_ = 0, nextY_ = 0, rowHeight_ = 0;
    bool didReset_ = false;
    bool loggedFrozenMiss_ = false;
    bool loggedResetOverflow_ = false;
    int frozenMessages_ = 0;
    int resetMessages_ = 0;
};

}  // namespace ansiloom::render
