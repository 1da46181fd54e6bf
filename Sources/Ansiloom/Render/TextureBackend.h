#pragma once
// Where textures and record buffers live: the GPU in the drawing code, plain
// memory here. The frame builder only creates, uploads and keeps handles;
// the fake keeps the bytes and a trace of every call for tests and for the
// reference compositor. Used on the frame-building thread only.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace ansiloom::render {

enum class PixelFormat : std::uint8_t { r8, rgba8, bgra8 };
int bytesPerPixel(PixelFormat format);
std::string_view pixelFormatName(PixelFormat format);

class Texture {
public:
    virtual ~Texture() = default;
    virtual PixelFormat format() const = 0;
    virtual int width() const = 0;
    virtual int height() const = 0;
    // Copies a w x h rectangle at (x, y) from `bytes`, rows `rowStride`
    // bytes apart, row 0 of `bytes` going to texture row y.
    virtual void replaceRegion(int x, int y, int w, int h, std::span<const std::uint8_t> bytes,
                               std::size_t rowStride) = 0;
};

class GpuBuffer {
public:
    virtual ~GpuBuffer() = default;
    virtual std::size_t length() const = 0;
};

class TextureBackend {
public:
    virtual ~TextureBackend() = default;
    // Nothing when the texture cannot be made.
    virtual std::shared_ptr<Texture> makeTexture(PixelFormat format, int width, int height) = 0;
    virtual std::shared_ptr<GpuBuffer> makeBuffer(std::span<const std::byte> contents) = 0;
};

// Keeps every texture's bytes in memory and records calls as lines
// ("texture #1 r8 256x256", "upload #1 0,0 12x12", "buffer 96").
class FakeTextureBackend final : public TextureBackend {
public:
    class FakeTexture final : public Texture {
    public:
        FakeTexture(FakeTextureBackend& owner, int id, PixelFormat format, int width, int height);
        PixelFormat format() const override { return format_; }
        int width() const override { return width_; }
        int height() const override { return height_; }
        void replaceRegion(int x, int y, int w, int h, std::span<const std::uint8_t> bytes,
                           std::size_t rowStride) override;
        int id() const { return id_; }
        // Row-major, width x bytesPerPixel per row, row 0 first.
        const std::vector<std::uint8_t>& bytes() const { return bytes_; }
        // Counts changes, so a GPU copy knows when it is stale; the dirty
        // rectangle is the union of the regions written since the last take.
        struct Rect {
            int x = 0, y = 0, w = 0, h = 0;
        };
        std::uint64_t version() const { return version_; }
        Rect takeDirty() { return std::exchange(dirty_, Rect{}); }

    private:
        FakeTextureBackend& owner_;
        int id_;
        PixelFormat format_;
        int width_, height_;
        std::vector<std::uint8_t> bytes_;
        std::uint64_t version_ = 0;
        Rect dirty_;
    };
    class FakeBuffer final : public GpuBuffer {
    public:
        explicit FakeBuffer(std::span<const std::byte> contents) : bytes_(contents.begin(), contents.end()) {}
        std::size_t length() const override { return bytes_.size(); }
        const std::vector<std::byte>& bytes() const { return bytes_; }

    private:
        std::vector<std::byte> bytes_;
    };

    std::shared_ptr<Texture> makeTexture(PixelFormat format, int width, int height) override;
    std::shared_ptr<GpuBuffer> makeBuffer(std::span<const std::byte> contents) override;

    // Failure switches for the error paths.
    bool failTextures = false;
    bool failBuffers = false;
    // Textures at most this wide or high (0: no limit).
    int maxTextureSide = 0;

    std::vector<std::string> calls;
    bool recordUploads = true;
    // Off for a backend that lives as long as a view: the trace would grow.
    bool recordCalls = true;
    // Bytes held by textures made so far and still alive.
    std::size_t liveTextureBytes() const;

private:
    friend class FakeTexture;
    int nextId_ = 1;
    std::vector<std::weak_ptr<FakeTexture>> textures_;
};

}  // namespace ansiloom::render
