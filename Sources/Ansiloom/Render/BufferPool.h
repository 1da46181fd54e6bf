#pragma once
// Buffers for data that lives one frame (aggregated rows, image quads, the
// cursor), taken by size class and given back when the GPU has finished the
// frame that used them. The drawing thread takes and uploads; completions
// give back, possibly from another thread, so the free lists are locked.

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

namespace ansiloom::render {

class PooledBuffer {
public:
    virtual ~PooledBuffer() = default;
    virtual std::size_t length() const = 0;
    // Copies `bytes` to the start; what follows is left as it was.
    virtual void write(std::span<const std::byte> bytes) = 0;
};

class BufferPool : public std::enable_shared_from_this<BufferPool> {
public:
    // Makes a buffer of exactly `length` bytes; nothing when it cannot.
    using Factory = std::function<std::shared_ptr<PooledBuffer>(std::size_t length)>;
    // Registers a closure to run once the frame being encoded has completed.
    using CompletionSink = std::function<void(std::function<void()>)>;

    static constexpr std::size_t alignment = 256;
    static constexpr std::size_t maxBuffersPerSize = 4;
    static constexpr std::size_t smallestClass = 4096;

    static std::shared_ptr<BufferPool> make(Factory factory);

    // The buffer length for `n` bytes of data: 4096 times a power of two, at
    // least n raised to a multiple of 256. 0 for no data.
    static std::size_t sizeClass(std::size_t n);

    std::shared_ptr<PooledBuffer> dequeue(std::size_t length);
    void recycle(const std::vector<std::shared_ptr<PooledBuffer>>& buffers);
    // Free buffers kept for one length.
    std::size_t availableCount(std::size_t length) const;

    // Frame side: `beginFrame` empties this frame's list, `upload` takes a
    // buffer of the right class and fills it, `commit` arranges for the
    // list to come back when the frame completes (nothing for an empty list).
    void beginFrame() { frameBuffers_.clear(); }
    std::shared_ptr<PooledBuffer> upload(std::span<const std::byte> bytes);
    template <typename T>
    std::shared_ptr<PooledBuffer> upload(std::span<const T> records) {
        return upload(std::as_bytes(records));
    }
    void commit(const CompletionSink& sink);
    const std::vector<std::shared_ptr<PooledBuffer>>& frameBuffers() const { return frameBuffers_; }

private:
    explicit BufferPool(Factory factory) : factory_(std::move(factory)) {}

    Factory factory_;
    mutable std::mutex lock_;
    std::map<std::size_t, std::vector<std::shared_ptr<PooledBuffer>>> available_;
    std::vector<std::shared_ptr<PooledBuffer>> frameBuffers_;
};

}  // namespace ansiloom::render
