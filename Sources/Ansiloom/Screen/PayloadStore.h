#pragma once
// Payloads attached to cells (hyperlink targets and the like) live once in a
// store and are referenced from the cells by a 16-bit atom code.

#include <any>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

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
//
// Only 65534 codes exist, and a long-lived terminal sees far more links than
// that, so codes must come back: a released code is handed out again, and a
// string payload that is already stored gets its existing code. The caller
// releases a code only once no cell carries it (the terminal's collection).
class PayloadStore {
public:
    static constexpr int maxCode = 0xFFFE;

    std::unordered_map<std::uint16_t, std::any> map;
    // The highest code ever handed out.
    int lastUsed = 0;
    // Codes up to this one were released by the last collection's first
    // sweep; kept for saved states that record it.
    int lastCollected = 0;

    // The atom for the value: the existing one for a string already stored,
    // else a released code, else a new one; nothing when all codes are live.
    std::optional<TinyAtom> lookup(std::any value);
    void release(std::uint16_t code);
    std::optional<std::any> target(TinyAtom atom) const;
    bool isExhausted() const { return lastUsed >= maxCode && freeCodes_.empty(); }

private:
    std::vector<std::uint16_t> freeCodes_;
    std::unordered_map<std::string, std::uint16_t> stringCodes_;
};

}  // namespace ansiloom
