#pragma once
// The most recent output of the child, with the count of every byte it ever
// produced, so a client can resume from an absolute byte position.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tarnwick::keeper {

class OutputRing {
public:
    static constexpr std::size_t defaultCapacity = 0x400000;  // 4 MiB

    explicit OutputRing(std::size_t capacity = defaultCapacity);

    // Stores the bytes, overwriting the oldest when full.
    void append(std::span<const std::uint8_t> bytes);
    // The held bytes, oldest first.
    std::vector<std::uint8_t> snapshot() const;

    std::uint64_t producedTotal() const { return producedTotal_; }
    std::uint64_t dropped() const { return dropped_; }
    std::size_t count() const { return count_; }
    // Absolute position of the oldest held byte.
    std::uint64_t ringStart() const { return producedTotal_ - count_; }

private:
    std::vector<std::uint8_t> buf_;
    std::size_t start_ = 0;
    std::size_t count_ = 0;
    std::uint64_t dropped_ = 0;
    std::uint64_t producedTotal_ = 0;
};

}  // namespace tarnwick::keeper
