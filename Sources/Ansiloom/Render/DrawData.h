#pragma once
// One row's and one frame's draw records, as the encoder takes them: cell
// backgrounds, glyph quads from the two atlases, decorations, and images in
// four layers (under the glyphs; placeholders, over and others after the
// decorations).

#include <memory>
#include <optional>
#include <vector>

#include "Ansiloom/Host/RenderSnapshot.h"
#include "Ansiloom/Render/GpuRecords.h"
#include "Ansiloom/Render/TextureBackend.h"

namespace ansiloom::render {

struct ImageDraw {
    std::shared_ptr<Texture> texture;
    // Six per quad: lower-left, lower-right, upper-left, lower-right,
    // upper-right, upper-left; colour opaque white.
    std::vector<GlyphVertex> vertices;
};

struct ImageDrawBuffer {
    std::shared_ptr<Texture> texture;
    std::shared_ptr<GpuBuffer> buffer;
    int vertexCount = 0;
};

struct RowDrawData {
    std::vector<ColorCell> backgroundCells;
    std::vector<TextCell> glyphCellsGray;
    std::vector<TextCell> glyphCellsColor;
    std::vector<ColorCell> decorationCells;
    std::vector<ImageDraw> underImageDraws;
    std::vector<ImageDraw> placeholderImageDraws;
    std::vector<ImageDraw> overImageDraws;
    std::vector<ImageDraw> otherImageDraws;
};
// The same lists, every row of a frame joined.
using FrameDrawData = RowDrawData;

struct RowDrawBuffers {
    std::shared_ptr<GpuBuffer> backgroundBuffer;
    int backgroundCount = 0;
    std::shared_ptr<GpuBuffer> glyphGrayBuffer;
    int glyphGrayCount = 0;
    std::shared_ptr<GpuBuffer> glyphColorBuffer;
    int glyphColorCount = 0;
    std::shared_ptr<GpuBuffer> decorationBuffer;
    int decorationCount = 0;
    std::vector<ImageDrawBuffer> underImageBuffers;
    std::vector<ImageDrawBuffer> placeholderImageBuffers;
    std::vector<ImageDrawBuffer> overImageBuffers;
    std::vector<ImageDrawBuffer> otherImageBuffers;
};

struct RowCacheEntry {
    RenderRowKey key;
    std::optional<RowDrawData> data;
    std::optional<RowDrawBuffers> buffers;
};

struct DrawData {
    std::vector<RowDrawBuffers> rows;  // used when `frame` is absent
    std::optional<FrameDrawData> frame;
    std::vector<ColorVertex> cursorColorVertices;
    std::vector<GlyphVertex> cursorGlyphVerticesGray;
    std::vector<GlyphVertex> cursorGlyphVerticesColor;
};

}  // namespace ansiloom::render
