#pragma once
// Paints a frame's draw records into an image on the CPU, the way the GPU
// programs do: the same layer order, the same blends (text premultiplied,
// flat colours with straight alpha), linear clamped sampling of the atlas
// bytes. It is the pixel reference for the GPU path, not a fast painter.

#include <cstdint>
#include <vector>

#include "Ansiloom/Render/DrawData.h"
#include "Ansiloom/Render/GlyphAtlas.h"

namespace ansiloom::render {

struct CompositorImage {
    int width = 0;
    int height = 0;
    // Premultiplied RGBA, 8 bits each, row 0 the top row of the picture.
    std::vector<std::uint8_t> rgba;
    std::uint32_t pixel(int x, int yFromTop) const;  // 0xRRGGBBAA
};

struct CompositorInputs {
    const GlyphAtlas* grayAtlas = nullptr;
    const GlyphAtlas* colorAtlas = nullptr;
    Float4 clearColor{0, 0, 0, 1};  // straight alpha
    // A translucent view's cell backgrounds replace what the clear left
    // instead of blending over it.
    bool translucentBackground = false;
};

// `width` x `height` drawable pixels. Row buffers are read back from
// FakeTextureBackend buffers; textures from FakeTextureBackend textures.
CompositorImage composite(const DrawData& frame, int width, int height, const CompositorInputs& inputs);

}  // namespace ansiloom::render
