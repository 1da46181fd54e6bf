#pragma once
// Plain SGR lists met before, by their bytes: what each does to a look, as
// masks, so that the next list like it is applied without being read again.
// Tools colour nearly every name and line with the same few lists.

#include <array>
#include <cstdint>

#include "Ansiloom/Screen/Attribute.h"

namespace ansiloom {

struct SgrListCache {
    // A list's bytes after "ESC [" up to its 'm' (at most eight, the first
    // lowest; 0 for an empty slot), and its effect: look & keep | set, word
    // by word. The same bytes always do the same, so nothing goes stale.
    struct Slot {
        std::uint64_t key = 0;
        Attribute keep{0, 0, 0};
        Attribute set{0, 0, 0};
    };
    static constexpr unsigned slotBits = 4;
    std::array<Slot, std::size_t{1} << slotBits> slots{};

    // The bytes of a tool's lists differ in one or two digits: both halves
    // are folded in before the multiply, so such lists take slots apart.
    Slot& slotOf(std::uint64_t key) {
        const auto folded = static_cast<std::uint32_t>(key ^ (key >> 32));
        return slots[(folded * 0x9E3779B1u) >> (32 - slotBits)];
    }
};

}  // namespace ansiloom
