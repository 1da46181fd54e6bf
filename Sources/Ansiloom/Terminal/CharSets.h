#pragma once
// Translation tables for the character sets a program can designate into
// G0-G3 with ESC ( F and friends: DEC line drawing and the national
// replacement sets. Built once, shared read-only by every terminal.

#include <array>
#include <cstdint>

namespace ansiloom {

// Maps a 7-bit byte to the character it prints as; 0 means "prints as itself".
// An empty table (US ASCII) is still a table: it translates nothing but keeps
// printing off the fast ASCII path, as designating it does.
struct CharsetTable {
    std::array<char32_t, 128> map{};
    std::uint8_t designator = 0;

    char32_t translate(std::uint8_t byte) const { return byte < 128 ? map[byte] : 0; }
    bool empty() const;
};

class CharSets {
public:
    // The table designated by a final byte, or nullptr when no set has that final.
    static const CharsetTable* lookup(std::uint8_t finalByte);
};

}  // namespace ansiloom
