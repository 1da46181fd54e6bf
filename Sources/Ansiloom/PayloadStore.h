#pragma once
// Payloads attached to cells (hyperlink targets and the like) live once in a
// store and are referenced from the cells by a 16-bit atom code.

#include <any>
#include <cstdint>
#include <optional>
#include <unordered_map>

namespace ansiloom {

class PayloadStore;

struct TinyAtom {
    std::uint16_t code = 0;  // 0 never names an entry

    // The process-wide store and its helpers; the terminal uses its own store.
    static PayloadStore& shared();
    static std::optional<TinyAtom> lookup(std::any value);
    static void release(std::uint16_t code);
    std::optional<std::any> target() const;

    bool operator==(const TinyAtom&) const = default;
};

// No lock of its own: a terminal's store is used under its host lock.
class PayloadStore {
public:
    // Codes are never reused within a store; past this one it is exhausted.
    static constexpr int maxCode = 0xFFFE;

    std::unordered_map<std::uint16_t, std::any> map;
    int lastUsed = 0;
    int lastCollected = 0;

    // A fresh atom for the value, or nothing once every code was handed out.
    std::optional<TinyAtom> lookup(std::any value);
    void release(std::uint16_t code);
    std::optional<std::any> target(TinyAtom atom) const;
};

}  // namespace ansiloom
