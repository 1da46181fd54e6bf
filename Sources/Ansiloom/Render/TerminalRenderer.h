#pragma once
// Builds one frame's draw records for a terminal view: captures the frame's
// input under the host lock, turns changed rows into draw data (shaped
// glyphs from two atlases, custom box and block glyphs, backgrounds,
// decorations, images), takes unchanged rows from a per-row cache, and adds
// the cursor. Textures and buffers go through a TextureBackend; nothing here
// talks to a GPU.
//
// One drawing thread per renderer; only the capture takes the host lock.

#include <QFont>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "Ansiloom/Host/RenderSnapshot.h"
#include "Ansiloom/Render/Decorations.h"
#include "Ansiloom/Render/DrawData.h"
#include "Ansiloom/Render/FontLibrary.h"
#include "Ansiloom/Render/GlyphAtlas.h"
#include "Ansiloom/Render/GlyphRasterizer.h"
#include "Ansiloom/Render/ImageTextures.h"
#include "Ansiloom/Render/RenderKeys.h"
#include "Ansiloom/Render/RenderSource.h"
#include "Ansiloom/Render/ShaperCache.h"

namespace ansiloom::render {

// Everything one frame needs, copied from the terminal under the host lock.
struct FrameInput {
    RenderSnapshot snapshot;
    std::map<int, std::vector<std::shared_ptr<TerminalImage>>> rowImages;
    std::map<int, std::vector<RenderCell>> rowCells;
    std::optional<RenderCell> cursorCell;
    BufferLine::RenderLineMode cursorLineRenderMode = BufferLine::RenderLineMode::single;
    int cursorAbsRow = 0;
    int linesCount = 0;
    KittyGraphicsState kitty;
    bool cursorHidden = false;
    CursorStyle cursorStyle = CursorStyle::blinkBlock;
    std::vector<Color> palette;
    SelectionSnapshot selection;
};

struct GlyphEntry {
    AtlasRegion region;
    int width = 0, height = 0;
    int bearingX = 0, bearingY = 0;
    bool isColor = false;
    GlyphAtlasKind atlasKind = GlyphAtlasKind::grayscale;
    double inkLeft = 0, inkRight = 0;  // as GlyphBitmap's
};

struct CustomGlyphEntry {
    AtlasRegion region;
    int width = 0, height = 0;
};

// What the last pass did, for diagnostics and the frame tool.
struct PassStats {
    int rows = 0;
    int rebuilt = 0;
    int cached = 0;
    int reuseMiss = 0;
    bool signatureChanged = false;
    // A reuse miss made the pass capture again as a full baseline.
    bool recaptured = false;
};

using VirtualPlacements = std::map<std::uint32_t, std::vector<KittyPlacementRecord>>;

struct CursorDrawData {
    std::vector<ColorVertex> colorVertices;
    std::vector<GlyphVertex> glyphVerticesGray;
    std::vector<GlyphVertex> glyphVerticesColor;
};

Float4 colorToSIMD(const QColor& color);

class TerminalRenderer {
public:
    struct Options {
        int initialAtlasSize = 1024;
        // Most screens hold no colour glyph: the colour atlas starts small
        // and doubles when emoji arrive (4 MiB less per view, twice over).
        int initialColorAtlasSize = 256;
        // The largest texture side the backend takes.
        int deviceTextureLimit = 8192;
        std::optional<int> grayscaleMax;  // default: GlyphAtlas::recommendedMaxSize
        std::optional<int> colorMax;
    };
    // Nothing when an atlas cannot be made.
    static std::unique_ptr<TerminalRenderer> make(RenderSource& source, TextureBackend& backend, Options options);
    static std::unique_ptr<TerminalRenderer> make(RenderSource& source, TextureBackend& backend) {
        return make(source, backend, Options{});
    }

    // The frame: the pass, run again while an atlas changes under it, the
    // sixth time with frozen atlases. Nothing (and a full frame asked of the
    // damage) while the terminal holds output back.
    static constexpr int maxAtlasRebuilds = 5;
    std::optional<DrawData> buildDrawData(double scale);
    // Passes run by the last buildDrawData.
    int lastBuildCount() const { return lastBuildCount_; }
    std::optional<DrawData> buildDrawDataPass(double scale);
    // Absent while the terminal holds output back (synchronized output).
    std::optional<FrameInput> captureFrameInput(bool full);

    RowDrawData buildRowDrawData(int row, const RenderRow& renderRow, std::span<const RenderCell> cells,
                                 const std::vector<std::shared_ptr<TerminalImage>>* images, int cols, int yDisp,
                                 double cellWidth, double cellHeight, double yOffset, double viewWidthPx,
                                 double scale, const VirtualPlacements& virtualPlacements);
    CursorDrawData buildCursorDrawData(double scale, double cellWidth, double cellHeight, double yOffset, int yDisp,
                                       int firstRow, int lastRow);
    // `acrossPx` > 0: the glyph's ink stretched across that many pixels, its
    // bearing from the cell's left edge (an outline glyph only).
    std::optional<GlyphEntry> glyphEntry(const std::shared_ptr<RasterFont>& font, std::uint32_t glyph,
                                         int acrossPx = 0);

    // A blinking cursor in its shown phase (set by whoever paces the blink).
    bool cursorBlinkOn = true;

    const PassStats& lastPass() const { return lastPass_; }
    GlyphAtlas& grayscaleAtlas() { return *grayscaleAtlas_; }
    GlyphAtlas& colorAtlas() { return *colorAtlas_; }
    GlyphRasterizer& rasterizer() { return rasterizer_; }
    ShaperCache& shaperCache() { return shaperCache_; }
    ImageTextures& imageTextures() { return imageTextures_; }
    const std::map<int, RowCacheEntry>& rowCache() const { return rowCache_; }
    const std::optional<FrameInput>& currentFrame() const { return currentFrame_; }
    bool atlasInvalidatedDuringBuild() const { return atlasInvalidatedDuringBuild_; }
    std::size_t glyphCacheSize() const { return glyphCache_.size(); }
    std::size_t scaledFontCacheSize() const { return scaledFonts_.size(); }
    const std::map<int, std::vector<RenderCell>>& thumbCells() const { return thumbCells_; }

    // Faces at pixel sizes are kept for reuse, but not every size a zooming
    // user passes through: at most this many, the oldest dropped first.
    static constexpr std::size_t maxScaledFonts = 32;
    std::shared_ptr<RasterFont> scaledFont(const QFont& font, double scale);
    std::shared_ptr<RasterFont> scaledFont(const FontFile& file, double pixelSize);

private:
    TerminalRenderer(RenderSource& source, TextureBackend& backend, std::unique_ptr<GlyphAtlas> gray,
                     std::unique_ptr<GlyphAtlas> color);

    struct ShapedRun {
        const TextRun* run = nullptr;
        int firstCharacter = 0;  // within the segment
        std::shared_ptr<RasterFont> font;
        ShaperRun shaped;
    };
    struct ShapedSegment {
        const ViewLineSegment* segment = nullptr;
        std::vector<ShapedRun> runs;
    };
    std::vector<ShapedSegment> buildShapedSegments(const std::vector<ViewLineSegment>& segments, double scale);
    std::optional<DrawData> runRows(double scale, PassStats& stats);
    void handleAtlasChange(GlyphAtlas& atlas, int previousSize);
    bool renderCustomGlyphBitmap(char32_t codePoint, int widthPx, int heightPx, int scale, int baseThicknessPx,
                                 bool antiAlias, std::vector<std::uint8_t>& pixels);
    std::optional<CustomGlyphEntry> customGlyph(const CustomGlyphKey& key);
    RowDrawBuffers makeRowBuffers(const RowDrawData& data);
    void pruneKittyTextureCache();
    void publishThumbnailRows(int rows, int cols);

    RenderSource& source_;
    TextureBackend& backend_;
    std::unique_ptr<GlyphAtlas> grayscaleAtlas_;
    std::unique_ptr<GlyphAtlas> colorAtlas_;
    GlyphRasterizer rasterizer_;
    FontLibrary fonts_;
    ShaperCache shaperCache_;
    ImageTextures imageTextures_;
    std::unordered_map<GlyphKey, GlyphEntry, GlyphKeyHash> glyphCache_;
    std::unordered_map<CustomGlyphKey, CustomGlyphEntry, CustomGlyphKeyHash> customGlyphCache_;
    std::map<std::pair<FontFile, double>, std::shared_ptr<RasterFont>> scaledFonts_;
    std::deque<std::pair<FontFile, double>> scaledFontOrder_;
    std::map<std::pair<std::string, std::uint32_t>, std::optional<FontFile>> resolvedFonts_;

    std::map<int, RowCacheEntry> rowCache_;
    std::optional<CacheSignature> cacheSignature_;
    std::optional<BufferingMode> cacheBufferingMode_;
    std::optional<std::map<int, RenderRowKey>> lastSnapshotKeys_;
    std::optional<FrameInput> currentFrame_;
    std::map<int, std::vector<RenderCell>> thumbCells_;
    std::map<int, BufferLine::RenderLineMode> thumbModes_;
    bool atlasInvalidatedDuringBuild_ = false;
    int lastBuildCount_ = 0;
    PassStats lastPass_;
};

}  // namespace ansiloom::render
