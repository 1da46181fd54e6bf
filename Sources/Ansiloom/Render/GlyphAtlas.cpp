/*
 * Hands out places for glyphs in a square texture and fills them with pixels. ensureRegion finds
 * room, growing or emptying the atlas if it must, and returns the inner rectangle that write later
 * fills. Pixel changes go into the memory copy data_ first and are then uploaded, which lets
 * growth fill a larger texture from that copy. A reset makes earlier regions stale, so didReset
 * has to be read after each ensureRegion call, before the next one clears it.
 */
#include "Ansiloom/Render/GlyphAtlas.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <string>

#include "TarnwickBase/Log.h"

namespace ansiloom::render {

using tarnwick::base::LogCategory;

std::string_view glyphAtlasFormatName(GlyphAtlasFormat format) {
    return format == GlyphAtlasFormat::grayscale ? "grayscale" : "bgra";
}

namespace {

PixelFormat pixelFormat(GlyphAtlasFormat format) {
    return format == GlyphAtlasFormat::grayscale ? PixelFormat::r8 : PixelFormat::bgra8;
}

// A whole decimal number with an optional sign, nothing else, no overflow.
std::optional<long long> parseWhole(std::string_view text) {
    // from_chars accepts a leading minus but not a plus.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty() || (text.front() == '-' && text.size() == 1)) return std::nullopt;
    long long value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The end check turns down trailing text such as 4096k; ec reports a number too large for long
    // long.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

int GlyphAtlas::recommendedMaxSize(GlyphAtlasFormat format, std::optional<std::string_view> environment,
                                   int deviceLimit) {
    if (environment) {
        if (auto v = parseWhole(*environment)) {
            // The floor comes before the device limit, so the limit wins if they conflict. With a
            // limit of 16384, 64 gives 256 and 99999 gives 16384.
            const long long value = std::max<long long>(*v, minimumSize);
            return static_cast<int>(std::min<long long>(value, deviceLimit));
        }
    }
    return format == GlyphAtlasFormat::grayscale ? defaultMaxGrayscale : defaultMaxBgra;
}

int GlyphAtlas::recommendedMaxSize(GlyphAtlasFormat format, int deviceLimit) {
    const char* value = std::getenv("ANSILOOM_ATLAS_MAX");
    return recommendedMaxSize(format, value ? std::optional<std::string_view>(value) : std::nullopt, deviceLimit);
}

std::unique_ptr<GlyphAtlas> GlyphAtlas::make(TextureBackend& backend, int size, int maxSize, GlyphAtlasFormat format) {
    // The stored maximum is never below the start size: a size of 512 with a maxSize of 128 gives
    // 256 for both.
    int start = std::min(size, maxSize);
    if (start <= minimumSize) start = minimumSize;
    const int storedMax = std::max(maxSize, start);
    auto texture = backend.makeTexture(pixelFormat(format), start, start);
    if (!texture) return nullptr;
    return std::unique_ptr<GlyphAtlas>(new GlyphAtlas(backend, format, start, storedMax, std::move(texture)));
}

// data_ is sized from bytesPerPixel_, so it must stay declared after that member.
GlyphAtlas::GlyphAtlas(TextureBackend& backend, GlyphAtlasFormat format, int size, int maxSize,
                       std::shared_ptr<Texture> texture)
    : backend_(backend), format_(format), bytesPerPixel_(format == GlyphAtlasFormat::grayscale ? 1 : 4),
      maxSize_(maxSize), size_(size), texture_(std::move(texture)),
      data_(static_cast<std::size_t>(size) * size * bytesPerPixel_, 0) {}

void GlyphAtlas::log(std::string_view message) {
    TARNWICK_LOG(LogCategory::graphics, "MetalAtlas: ", message);
}

std::optional<AtlasRegion> GlyphAtlas::reserve(int width, int height) {
    if (width > size_ || height > size_) return std::nullopt;
    // A full shelf is closed before the height check and stays closed if that check fails, so
    // ensureRegion measures growth from the moved nextY_. In a 256 atlas with nextX_ at 250, a
    // width of 12 would reach 262 and starts a new shelf.
    if (nextX_ + width > size_) {
        nextX_ = 0;
        nextY_ += rowHeight_;
        rowHeight_ = 0;
    }
    if (nextY_ + height > size_) return std::nullopt;
    AtlasRegion r{nextX_, nextY_, width, height};
    nextX_ += width;
    // A taller glyph can still raise the open shelf, as nothing lies below it yet.
    rowHeight_ = std::max(rowHeight_, height);
    return r;
}

std::optional<AtlasRegion> GlyphAtlas::ensureRegion(int w, int h) {
    didReset_ = false;
    if (w <= 0 || h <= 0) return std::nullopt;
    // Includes the ring: a 10 x 12 glyph reserves 12 x 14, and inner steps one pixel in.
    const int W = w + 2, H = h + 2;
    auto inner = [&](const AtlasRegion& r) { return AtlasRegion{r.x + 1, r.y + 1, w, h}; };
    if (auto r = reserve(W, H)) return inner(*r);
    const std::string name(glyphAtlasFormatName(format_));
    if (frozen) {
        if (!loggedFrozenMiss_) {
            loggedFrozenMiss_ = true;
            ++frozenMessages_;
            log("glyph atlas (" + name + ") frozen and full; glyphs will be skipped this frame");
        }
        return std::nullopt;
    }
    // Refused before the reset below, so a glyph too large for any size does not empty the atlas.
    if (W > maxSize_ || H > maxSize_) return std::nullopt;
    // Doubles until the glyph fits below nextY_: at size 256 with nextY_ 250 and H 20, 270 rows
    // are needed, so t becomes 512. The cap afterwards handles a maximum that is not reached by
    // doubling.
    int t = size_;
    while (t < maxSize_) {
        if (t >= std::max(W, H) && t >= nextY_ + H) break;
        t *= 2;
    }
    t = std::min(t, maxSize_);
    if (t > size_) {
        grow(t);
        if (auto r = reserve(W, H)) return inner(*r);
    }
    if (!loggedResetOverflow_) {
        loggedResetOverflow_ = true;
        ++resetMessages_;
        log("glyph atlas (" + name + ") reset at size " + std::to_string(size_) +
            ": glyph working set exceeds capacity");
    }
    reset();
    didReset_ = true;
    // Can still fail if growth got no texture and the glyph is larger than the current size;
    // didReset_ is true even then.
    if (auto r = reserve(W, H)) return inner(*r);
    return std::nullopt;
}

// The new texture is made first, so a failed allocation leaves the atlas as it was. Old rows keep
// their x and y, so earlier regions stay valid in pixels, but texture_ becomes a different object.
void GlyphAtlas::grow(int n) {
    if (size_ >= n) return;
    const std::string name(glyphAtlasFormatName(format_));
    auto texture = backend_.makeTexture(pixelFormat(format_), n, n);
    if (!texture) {
        log("glyph atlas (" + name + ") grow to " + std::to_string(n) + " failed: texture allocation");
        return;
    }
    log("glyph atlas (" + name + ") grow: " + std::to_string(size_) + " -> " + std::to_string(n));
    const std::size_t oldRow = static_cast<std::size_t>(size_) * bytesPerPixel_;
    const std::size_t newRow = static_cast<std::size_t>(n) * bytesPerPixel_;
    std::vector<std::uint8_t> grown(newRow * n, 0);
    for (int i = 0; i < size_; ++i)
        std::copy_n(data_.begin() + oldRow * i, oldRow, grown.begin() + newRow * i);
    data_ = std::move(grown);
    texture_ = std::move(texture);
    size_ = n;
    loggedFrozenMiss_ = loggedResetOverflow_ = false;
    texture_->replaceRegion(0, 0, n, n, data_, newRow);
}

void GlyphAtlas::reset() {
    nextX_ = nextY_ = rowHeight_ = 0;
    std::fill(data_.begin(), data_.end(), 0);
    texture_->replaceRegion(0, 0, size_, size_, data_, static_cast<std::size_t>(size_) * bytesPerPixel_);
}

// Input has four bytes per pixel in both formats. A size mismatch, short input or a region outside
// the atlas is dropped silently.
void GlyphAtlas::write(const AtlasRegion& region, std::span<const std::uint8_t> pixels, int width, int height) {
    if (region.width != width || region.height != height || width <= 0 || height <= 0) return;
    if (pixels.size() < static_cast<std::size_t>(width) * height * 4) return;
    if (region.x < 0 || region.y < 0 || region.x + width > size_ || region.y + height > size_) return;
    const int bpp = bytesPerPixel_;
    const std::size_t stride = static_cast<std::size_t>(size_) * bpp;
    auto at = [&](int x, int y) { return data_.data() + stride * y + static_cast<std::size_t>(x) * bpp; };
    // Bottom-up: atlas row region.y + i holds bitmap row h - 1 - i.
    for (int i = 0; i < height; ++i) {
        const std::uint8_t* src = pixels.data() + static_cast<std::size_t>(height - 1 - i) * width * 4;
        std::uint8_t* dst = at(region.x, region.y + i);
        if (bpp == 1) {
            // A grayscale atlas keeps only the alpha byte.
            for (int x = 0; x < width; ++x) dst[x] = src[x * 4 + 3];
        } else {
            std::copy_n(src, static_cast<std::size_t>(width) * 4, dst);
        }
    }
    const std::size_t rowBytes = static_cast<std::size_t>(width) * bpp;
    if (region.y - 1 >= 0) std::copy_n(at(region.x, region.y), rowBytes, at(region.x, region.y - 1));
    if (region.y + height < size_)
        std::copy_n(at(region.x, region.y + height - 1), rowBytes, at(region.x, region.y + height));
    const int y0 = std::max(region.y - 1, 0), y1 = std::min(region.y + height + 1, size_);
    // Runs after the rows above and below are copied and covers them too, which fills the ring's
    // corners.
    for (int y = y0; y < y1; ++y) {
        if (region.x - 1 >= 0) std::copy_n(at(region.x, y), bpp, at(region.x - 1, y));
        if (region.x + width < size_) std::copy_n(at(region.x + width - 1, y), bpp, at(region.x + width, y));
    }
    const int x0 = std::max(region.x - 1, 0), x1 = std::min(region.x + width + 1, size_);
    // Uploads the glyph with its ring; the stride is the whole atlas row because the span points
    // into data_.
    texture_->replaceRegion(x0, y0, x1 - x0, y1 - y0,
                            std::span<const std::uint8_t>(data_).subspan(stride * y0 + static_cast<std::size_t>(x0) * bpp),
                            stride);
}

}  // namespace ansiloom::render
