#pragma once
// The records the GPU programs read, byte for byte: positions and sizes in
// drawable pixels (origin bottom-left, y up), texture coordinates 0..1,
// colours as red, green, blue, alpha in 0..1. A list of vertices draws one
// triangle per three; a cell record draws six vertices (two triangles).

#include <cstddef>
#include <cstdint>

namespace ansiloom::render {

struct Float2 {
    float x = 0, y = 0;
    bool operator==(const Float2&) const = default;
};
struct alignas(16) Float4 {
    float r = 0, g = 0, b = 0, a = 0;
    bool operator==(const Float4&) const = default;
};

struct GlyphVertex {
    Float2 position;
    Float2 texCoord;
    Float4 color;
    bool operator==(const GlyphVertex&) const = default;
};

// The padding is part of the layout: the program reads the colour at 16.
struct ColorVertex {
    Float2 position;
    std::uint8_t padding[8] = {};
    Float4 color;
    bool operator==(const ColorVertex& o) const { return position == o.position && color == o.color; }
};

struct TextCell {
    Float2 position;  // the corner with the smaller coordinates
    Float2 size;
    Float2 texOrigin;
    Float2 texSize;
    Float4 color;
    bool operator==(const TextCell&) const = default;
};

struct ColorCell {
    Float2 position;
    Float2 size;
    Float4 color;
    bool operator==(const ColorCell&) const = default;
};

static_assert(sizeof(GlyphVertex) == 32 && offsetof(GlyphVertex, texCoord) == 8 && offsetof(GlyphVertex, color) == 16);
static_assert(sizeof(ColorVertex) == 32 && offsetof(ColorVertex, color) == 16);
static_assert(sizeof(TextCell) == 48 && offsetof(TextCell, size) == 8 && offsetof(TextCell, texOrigin) == 16 &&
              offsetof(TextCell, texSize) == 24 && offsetof(TextCell, color) == 32);
static_assert(sizeof(ColorCell) == 32 && offsetof(ColorCell, size) == 8 && offsetof(ColorCell, color) == 16);

inline constexpr int verticesPerCell = 6;

}  // namespace ansiloom::render
