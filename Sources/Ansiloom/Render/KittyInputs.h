#pragma once
// The kitty graphics state a frame reads: images by id, placements, and the
// placeholder cells of a row. The terminal fills these once it keeps kitty
// images; until then tests and tools build them by hand.

#include <cstdint>
#include <map>
#include <vector>

namespace ansiloom::render {

struct KittyGraphicsPayload {
    enum class Kind : std::uint8_t { png, rgba };
    Kind kind = Kind::png;
    std::vector<std::uint8_t> bytes;  // the PNG file, or RGBA rows top first
    int width = 0;                    // RGBA only
    int height = 0;
};

struct KittyGraphicsImage {
    std::uint32_t id = 0;
    KittyGraphicsPayload payload;
    // Changes whenever the terminal stores pixels under this id again.
    std::uint64_t serial = 0;
};

struct KittyPlacementKey {
    std::uint32_t imageId = 0;
    std::uint32_t placementId = 0;
    auto operator<=>(const KittyPlacementKey&) const = default;
};

struct KittyPlacementRecord {
    std::uint32_t imageId = 0;
    std::uint32_t placementId = 0;
    int pixelOffsetX = 0;
    int pixelOffsetY = 0;
    int cols = 0;
    int rows = 0;
    bool isVirtual = false;
    bool isAlternateBuffer = false;
};

// A text cell standing for one cell of a virtually placed image.
struct KittyPlaceholderCell {
    int col = 0;
    std::uint32_t imageId = 0;
    std::uint32_t placementId = 0;  // 0: any placement
    int placeholderRow = 0;
    int placeholderCol = 0;
};

using KittyImagesById = std::map<std::uint32_t, KittyGraphicsImage>;
using KittyPlacementsByKey = std::map<KittyPlacementKey, KittyPlacementRecord>;

}  // namespace ansiloom::render
