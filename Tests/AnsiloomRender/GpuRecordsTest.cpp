// The byte layout the GPU programs read.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Ansiloom/Render/GpuRecords.h"
#include "Ansiloom/Render/RenderKeys.h"

using namespace ansiloom::render;

// Copies records into raw bytes and reads them back at fixed offsets, so a member that moves or
// changes size fails here. The later tests pin the values caches rely on: when two signatures or
// glyph keys count as different, and which bytes of an input a hash covers. Each test stands
// alone.
TEST(GpuRecords, ThreeTextCellsAre144BytesWithTheSecondColourAt80) {
    std::vector<TextCell> cells(3);
    cells[1].color = {0.25f, 0.5f, 0.75f, 1};
    std::vector<std::byte> bytes(cells.size() * sizeof(TextCell));
    std::memcpy(bytes.data(), cells.data(), bytes.size());
    EXPECT_EQ(bytes.size(), 144u);
    float colour[4];
    // 80 is one whole 48-byte cell plus 32, the colour's offset inside the second cell.
    std::memcpy(colour, bytes.data() + 80, sizeof colour);
    EXPECT_EQ(colour[0], 0.25f);
    EXPECT_EQ(colour[3], 1.0f);
}

TEST(GpuRecords, ColorVertexKeepsItsPaddingBeforeTheColour) {
    ColorVertex v{{1, 2}, {}, {0.5f, 0.25f, 0.125f, 1}};
    unsigned char bytes[32];
    std::memcpy(bytes, &v, sizeof v);
    float at8[2], at16[4];
    std::memcpy(at8, bytes + 8, sizeof at8);
    std::memcpy(at16, bytes + 16, sizeof at16);
    EXPECT_EQ(at8[0], 0.0f);  // padding, not the red channel
    EXPECT_EQ(at16[0], 0.5f);
}

TEST(RenderKeys, SignaturesAndKeysCompareMemberWise) {
    CacheSignature a{.scale = 2, .cellWidth = 8, .cellHeight = 16, .rows = 24, .cols = 80, .fontName = "Mono", .kittyStamp = {}};
    CacheSignature b = a;
    b.kittyStamp.nextPlacementId = 1;
    EXPECT_NE(a, b);  // a new kitty placement drops the row cache
    EXPECT_NE((GlyphKey{"Mono", 12, 5}), (GlyphKey{"Mono", 24, 5}));
    // 0.0 == -0.0 although their bits differ, so hashing the raw bits would separate keys that
    // compare equal.
    EXPECT_EQ(GlyphKeyHash{}(GlyphKey{"Mono", 0.0, 5}), GlyphKeyHash{}(GlyphKey{"Mono", -0.0, 5}));
}

TEST(RenderKeys, HashBytesIsFnv1aOverTheHead) {
    const std::vector<std::uint8_t> a = {'a'};
    EXPECT_EQ(hashBytes(a, 64), 0xe40c292cu);  // FNV-1a 32 of "a"
    EXPECT_EQ(hashBytes({}, 64), 0u);
    std::vector<std::uint8_t> big(1000, 7), changedTail = big;
    // Index 500 lies past the 64-byte head and the length is unchanged, so the hash cannot tell
    // the two apart.
    changedTail[500] = 8;
    EXPECT_EQ(hashBytes(big, 64), hashBytes(changedTail, 64));
}
