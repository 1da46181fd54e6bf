#include "Ansiloom/Host/BytePool.h"

#include <algorithm>
#include <utility>

namespace ansiloom {

BytePool& BytePool::shared() {
    static auto* pool = new BytePool;
    return *pool;
}

std::vector<std::uint8_t> BytePool::take(std::size_t capacity) {
    std::vector<std::uint8_t> out;
    {
        std::lock_guard guard(lock_);
        // The smallest that fits, so large storage stays for large requests.
        auto best = kept_.end();
        for (auto it = kept_.begin(); it != kept_.end(); ++it)
            if (it->capacity() >= capacity && (best == kept_.end() || it->capacity() < best->capacity())) best = it;
        if (best != kept_.end()) {
            std::swap(*best, kept_.back());
            out.swap(kept_.back());
            kept_.pop_back();
            held_ -= out.capacity();
        }
    }
    if (out.capacity() < capacity) out.reserve(capacity);
    return out;
}

void BytePool::giveBack(std::vector<std::uint8_t>& used) {
    const std::size_t capacity = used.capacity();
    if (capacity == 0 || capacity > bufferLimit) return;
    used.clear();
    std::vector<std::vector<std::uint8_t>> dropped;  // freed once the lock is let go
    std::lock_guard guard(lock_);
    // Full: smaller storage makes room for larger, which more requests fit.
    while (held_ + capacity > heldLimit) {
        auto smallest = std::min_element(kept_.begin(), kept_.end(),
                                         [](const auto& a, const auto& b) { return a.capacity() < b.capacity(); });
        if (smallest == kept_.end() || smallest->capacity() >= capacity) return;
        std::swap(*smallest, kept_.back());
        held_ -= kept_.back().capacity();
        dropped.push_back(std::move(kept_.back()));
        kept_.pop_back();
    }
    held_ += capacity;
    kept_.push_back(std::move(used));
    used = {};
}

std::shared_ptr<const std::vector<std::uint8_t>> BytePool::share(std::vector<std::uint8_t> bytes) {
    auto* owned = new std::vector<std::uint8_t>(std::move(bytes));
    return std::shared_ptr<const std::vector<std::uint8_t>>(owned, [this](const std::vector<std::uint8_t>* p) {
        auto* mine = const_cast<std::vector<std::uint8_t>*>(p);
        giveBack(*mine);
        delete mine;
    });
}

std::size_t BytePool::heldBytes() const {
    std::lock_guard guard(lock_);
    return held_;
}

}  // namespace ansiloom
