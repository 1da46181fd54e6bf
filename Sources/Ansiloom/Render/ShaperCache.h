#pragma once
// Shaped text runs, cached by (face, pixel size, text). Characters the face
// lacks go to a fallback face found by charset; HarfBuzz gives each glyph its
// face, index and vertical offset, and the character (cluster) it belongs
// to. Horizontal placement comes from the cell grid, not from the shaper.
// Eviction is by first insertion. Frame-building thread only.

#include <QString>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "Ansiloom/Render/FontLibrary.h"
#include "Ansiloom/Render/RenderKeys.h"

namespace ansiloom::render {

struct ShaperKey {
    std::string fontName;
    double fontSize = 0;
    std::u16string text;
    bool operator==(const ShaperKey&) const = default;
};
struct ShaperKeyHash {
    std::size_t operator()(const ShaperKey& k) const;
};

struct ShaperGlyphRun {
    std::shared_ptr<RasterFont> font;
    std::vector<std::uint32_t> glyphs;
    std::vector<double> offsetsY;    // pixels, y up
    std::vector<int> characters;     // index of the character each glyph draws
};

struct ShaperRun {
    std::vector<ShaperGlyphRun> glyphRuns;
    int glyphCount = 0;
};

// Finds a face for a file at a pixel size (the scaled-font cache).
using FontOpener = std::function<std::shared_ptr<RasterFont>(const FontFile&, double pixelSize)>;

class ShaperCache {
public:
    static constexpr std::size_t maxEntries = 2048;

    // `characterStarts` are the UTF-16 offsets where each character of
    // `text` begins. Nothing for empty text.
    std::optional<ShaperRun> shape(const QString& text, const std::vector<int>& characterStarts,
                                   const std::shared_ptr<RasterFont>& font, FontLibrary& library,
                                   const FontOpener& opener);
    void insert(const ShaperKey& key, ShaperRun run);
    std::size_t size() const { return cache_.size(); }
    bool contains(const ShaperKey& key) const { return cache_.contains(key); }

private:
    std::unordered_map<ShaperKey, ShaperRun, ShaperKeyHash> cache_;
    std::deque<ShaperKey> order_;
};

}  // namespace ansiloom::render
