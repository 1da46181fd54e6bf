/*
 * Hands out buffers for one frame and takes them back for reuse. upload() picks a size class,
 * takes a free buffer or has the factory make one, fills it and notes it in the frame list;
 * commit() gives a copy of that list to a completion closure that recycles it. The lock covers the
 * free lists but not the frame list, so beginFrame, upload and commit belong to one thread.
 */
#include "Ansiloom/Render/BufferPool.h"

namespace ansiloom::render {

std::shared_ptr<BufferPool> BufferPool::make(Factory factory) {
    return std::shared_ptr<BufferPool>(new BufferPool(std::move(factory)));
}

std::size_t BufferPool::sizeClass(std::size_t n) {
    if (n == 0) return 0;
    // 5000 bytes round up to 5120, and 4096 then doubles once to 8192.
    const std::size_t aligned = (n + alignment - 1) / alignment * alignment;
    std::size_t length = smallestClass;
    while (length < aligned) length *= 2;
    return length;
}

std::shared_ptr<PooledBuffer> BufferPool::dequeue(std::size_t length) {
    {
        std::lock_guard guard(lock_);
        if (auto it = available_.find(length); it != available_.end() && !it->second.empty()) {
            auto buffer = std::move(it->second.back());
            it->second.pop_back();
            return buffer;
        }
    }
    // Runs outside the lock, so a slow factory does not hold up recycle() on another thread.
    return factory_ ? factory_(length) : nullptr;
}

void BufferPool::recycle(const std::vector<std::shared_ptr<PooledBuffer>>& buffers) {
    std::lock_guard guard(lock_);
    for (const auto& buffer : buffers) {
        if (!buffer) continue;
        auto& list = available_[buffer->length()];
        // Beyond four of one length, a buffer is not kept and goes with its last owner.
        if (list.size() < maxBuffersPerSize) list.push_back(buffer);
    }
}

std::size_t BufferPool::availableCount(std::size_t length) const {
    std::lock_guard guard(lock_);
    auto it = available_.find(length);
    return it == available_.end() ? 0 : it->second.size();
}

std::shared_ptr<PooledBuffer> BufferPool::upload(std::span<const std::byte> bytes) {
    const std::size_t length = sizeClass(bytes.size());
    if (length == 0) return nullptr;
    auto buffer = dequeue(length);
    if (!buffer) return nullptr;
    buffer->write(bytes);
    frameBuffers_.push_back(buffer);
    return buffer;
}

// Call once per frame: the list is copied, not emptied, so a second call would recycle the same
// buffers twice.
void BufferPool::commit(const CompletionSink& sink) {
    if (frameBuffers_.empty() || !sink) return;
    // Weak: a pool dropped while frames are in flight just lets them go.
    sink([weak = weak_from_this(), list = frameBuffers_] {
        if (auto pool = weak.lock()) pool->recycle(list);
    });
}

}  // namespace ansiloom::render
