/*
 * Keeps entries in a list from most to least recently used, with a hash index from key to list
 * node, so lookup, reordering and eviction need no search. Both always hold the same keys. Nothing
 * is locked, and get() changes the order too.
 */
#pragma once
// A small least-recently-used map for process-wide caches keyed by paths that
// would otherwise grow for the life of the application.

#include <cstddef>
#include <list>
#include <optional>
#include <unordered_map>
#include <utility>

namespace tarnwick {

template <typename Key, typename Value>
class LruMap {
public:
    explicit LruMap(std::size_t capacity) : capacity_(capacity ? capacity : 1) {}

    std::optional<Value> get(const Key& key) {
        auto it = index_.find(key);
        if (it == index_.end())
            return std::nullopt;
        // Splicing relinks the node without moving it, so the iterator in index_ stays valid.
        order_.splice(order_.begin(), order_, it->second);
        return it->second->second;
    }

    void put(const Key& key, Value value) {
        if (auto it = index_.find(key); it != index_.end()) {
            it->second->second = std::move(value);
            order_.splice(order_.begin(), order_, it->second);
            return;
        }
        order_.emplace_front(key, std::move(value));
        index_[key] = order_.begin();
        // With capacity 2, putting a, b and c drops a.
        if (order_.size() > capacity_) {
            index_.erase(order_.back().first);
            order_.pop_back();
        }
    }

    std::size_t size() const { return order_.size(); }
    void clear() {
        order_.clear();
        index_.clear();
    }

private:
    std::size_t capacity_;
    std::list<std::pair<Key, Value>> order_;
    std::unordered_map<Key, typename std::list<std::pair<Key, Value>>::iterator> index_;
};

}  // namespace tarnwick
