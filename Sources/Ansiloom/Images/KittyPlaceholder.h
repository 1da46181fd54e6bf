#pragma once
// Cells that show part of a kitty image through text: the placeholder
// character U+10EEEE, the image id in the foreground colour, the placement id
// in the underline colour, and up to three diacritics for the image row, the
// image column and the id's most significant byte. A cell without them
// continues the placeholder cell to its left.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "Ansiloom/Screen/Attribute.h"

namespace ansiloom {

struct KittyPlaceholderCell {
    int row = 0;
    int col = 0;
    std::uint32_t imageId = 0;
    std::uint32_t placementId = 0;  // 0: any placement of the image
    int placeholderRow = 0;
    int placeholderCol = 0;
    int msb = 0;  // as decoded or inherited, not clamped
    bool operator==(const KittyPlaceholderCell&) const = default;
};

struct KittyPlaceholder {
    static constexpr char32_t character = 0x10EEEE;
    // The protocol's row and column diacritics; a diacritic's value is its index.
    static const std::span<const char32_t> diacritics;
    static std::optional<int> diacriticValue(char32_t scalar);
};

struct KittyPlaceholderDecoder {
    // `previous` and `previousAttribute` describe the placeholder cell decoded
    // just before in the same row walk, or nothing.
    static std::optional<KittyPlaceholderCell> decode(std::u32string_view character, const Attribute& attribute,
                                                      int row, int col,
                                                      const std::optional<KittyPlaceholderCell>& previous,
                                                      const std::optional<Attribute>& previousAttribute);
};

}  // namespace ansiloom
