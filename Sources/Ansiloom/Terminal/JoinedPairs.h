#pragma once
// The joins worked out, by target code and scalar, in one array with open
// addressing: the print path asks it for every pair its small cache misses,
// and text of several scripts misses that often. A pair that made a cluster
// holds the cluster's code; one that did not, a negative answer of the
// caller's.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace ansiloom {

class JoinedPairs {
public:
    // What was added for `target` and `s`, 0 for none.
    std::int32_t find(std::int32_t target, char32_t s) const {
        if (slots_.empty()) return 0;
        const std::uint64_t key = keyOf(target, s);
        for (std::size_t i = indexOf(key);; i = (i + 1) & (slots_.size() - 1)) {
            const Slot& slot = slots_[i];
            if (slot.code == 0 || slot.key == key) return slot.code;
        }
    }

    // A pair find() does not know; `code` is never 0.
    void add(std::int32_t target, char32_t s, std::int32_t code) {
        // At most half full, so misses end after a slot or two.
        if (2 * (count_ + 1) > slots_.size()) grow();
        place(keyOf(target, s), code);
        ++count_;
    }

    void clear() {
        slots_ = {};
        count_ = 0;
    }

    std::size_t size() const { return count_; }

private:
    struct Slot {
        std::uint64_t key = 0;
        std::int32_t code = 0;  // 0 for an empty slot
    };

    static std::uint64_t keyOf(std::int32_t target, char32_t s) {
        return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(target)) << 32) | s;
    }
    std::size_t indexOf(std::uint64_t key) const {
        // The high bits of a multiplicative hash: codes and scalars of one
        // script differ in their low bits.
        return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15u) >> shift_);
    }
    void place(std::uint64_t key, std::int32_t code) {
        std::size_t i = indexOf(key);
        while (slots_[i].code != 0) i = (i + 1) & (slots_.size() - 1);
        slots_[i] = {key, code};
    }
    void grow() {
        std::vector<Slot> old = std::move(slots_);
        const std::size_t size = old.empty() ? 256 : 2 * old.size();
        slots_.assign(size, Slot{});
        shift_ = 64 - std::countr_zero(size);
        for (const Slot& slot : old)
            if (slot.code != 0) place(slot.key, slot.code);
    }

    std::vector<Slot> slots_;  // a power of two of them, or none
    std::size_t count_ = 0;
    int shift_ = 64;
};

}  // namespace ansiloom
