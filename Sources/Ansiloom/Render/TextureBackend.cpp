/*
 * Keeps textures and buffers as plain memory and logs the calls made on them. A texture starts
 * zero-filled, and each accepted upload overwrites a rectangle, raises the version and widens the
 * dirty rectangle until that is taken. The backend holds its textures only weakly, so the caller's
 * handle decides how long the bytes live. Textures refer back to their backend for the log
 * settings, so it must outlive any upload.
 */
#include "Ansiloom/Render/TextureBackend.h"

#include <algorithm>
#include <cstring>

namespace ansiloom::render {

int bytesPerPixel(PixelFormat format) { return format == PixelFormat::r8 ? 1 : 4; }

std::string_view pixelFormatName(PixelFormat format) {
    switch (format) {
        case PixelFormat::r8: return "r8";
        case PixelFormat::rgba8: return "rgba8";
        case PixelFormat::bgra8: return "bgra8";
    }
    return "?";
}

FakeTextureBackend::FakeTexture::FakeTexture(FakeTextureBackend& owner, int id, PixelFormat format, int width,
                                             int height)
    : owner_(owner), id_(id), format_(format), width_(width), height_(height),
      bytes_(static_cast<std::size_t>(width) * height * bytesPerPixel(format), 0) {}

void FakeTextureBackend::FakeTexture::replaceRegion(int x, int y, int w, int h, std::span<const std::uint8_t> bytes,
                                                    std::size_t rowStride) {
    if (owner_.recordUploads && owner_.recordCalls)
        owner_.calls.push_back("upload #" + std::to_string(id_) + " " + std::to_string(x) + "," + std::to_string(y) +
                               " " + std::to_string(w) + "x" + std::to_string(h));
    // A rectangle not wholly inside the texture is dropped, not clipped, leaving bytes, version
    // and dirty area as they were; with recording on, its trace line is already written.
    if (x < 0 || y < 0 || w <= 0 || h <= 0 || x + w > width_ || y + h > height_) return;
    const std::size_t bpp = bytesPerPixel(format_);
    const std::size_t rowBytes = static_cast<std::size_t>(w) * bpp;
    // The last row needs no padding: a 3x2 upload in r8 with stride 4 needs 4 + 3 = 7 bytes.
    if (rowStride < rowBytes || bytes.size() < rowStride * (h - 1) + rowBytes) return;
    for (int r = 0; r < h; ++r)
        std::memcpy(bytes_.data() + (static_cast<std::size_t>(y + r) * width_ + x) * bpp,
                    bytes.data() + rowStride * r, rowBytes);
    ++version_;
    if (dirty_.w == 0) {
        dirty_ = {x, y, w, h};
    } else {
        // The far edges are computed before the origin moves, since they depend on it: 0,0 12x12
        // joined with 20,4 10x10 gives 0,0 30x14.
        const int x1 = std::max(dirty_.x + dirty_.w, x + w), y1 = std::max(dirty_.y + dirty_.h, y + h);
        dirty_.x = std::min(dirty_.x, x);
        dirty_.y = std::min(dirty_.y, y);
        dirty_.w = x1 - dirty_.x;
        dirty_.h = y1 - dirty_.y;
    }
}

std::shared_ptr<Texture> FakeTextureBackend::makeTexture(PixelFormat format, int width, int height) {
    if (failTextures || width <= 0 || height <= 0) return nullptr;
    if (maxTextureSide > 0 && (width > maxTextureSide || height > maxTextureSide)) return nullptr;
    const int id = nextId_++;
    if (recordCalls)
        calls.push_back("texture #" + std::to_string(id) + " " + std::string(pixelFormatName(format)) + " " +
                    std::to_string(width) + "x" + std::to_string(height));
    auto texture = std::make_shared<FakeTexture>(*this, id, format, width, height);
    // Dropping dead entries here keeps the list from growing with every texture ever made.
    std::erase_if(textures_, [](const auto& w) { return w.expired(); });
    textures_.push_back(texture);
    return texture;
}

std::shared_ptr<GpuBuffer> FakeTextureBackend::makeBuffer(std::span<const std::byte> contents) {
    if (failBuffers || contents.empty()) return nullptr;
    if (recordCalls) calls.push_back("buffer " + std::to_string(contents.size()));
    return std::make_shared<FakeBuffer>(contents);
}

std::size_t FakeTextureBackend::liveTextureBytes() const {
    std::size_t total = 0;
    for (const auto& w : textures_)
        if (auto t = w.lock()) total += t->bytes().size();
    return total;
}

}  // namespace ansiloom::render
