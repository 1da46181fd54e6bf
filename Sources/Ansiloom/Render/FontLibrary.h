#pragma once
// Font files and faces for the frame builder: a view's QFont becomes a font
// file through fontconfig, a file becomes a FreeType face at a pixel size
// (with its HarfBuzz font), and a character the face lacks finds a fallback
// file by charset. Frame-building thread only.

#include <QFont>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

typedef struct FT_LibraryRec_* FT_Library;
typedef struct FT_FaceRec_* FT_Face;
typedef struct hb_font_t hb_font_t;

namespace ansiloom::render {

struct FontFile {
    std::string path;
    int index = 0;
    auto operator<=>(const FontFile&) const = default;
};

struct LineMetrics {
    double ascent = 0, descent = 0, leading = 0;
    double advanceW = 0;  // the advance of "W"
    double height() const { return ascent + descent + leading; }
};

// One face at one pixel size. Colour faces with fixed strikes (emoji) load
// their one strike and scale it to the size asked for.
class RasterFont {
public:
    ~RasterFont();
    RasterFont(const RasterFont&) = delete;
    RasterFont& operator=(const RasterFont&) = delete;

    const FontFile& file() const { return file_; }
    const std::string& postscriptName() const { return postscriptName_; }
    double pixelSize() const { return pixelSize_; }
    // Pixels of the face's own outlines or strike per pixel drawn.
    double strikeScale() const { return strikeScale_; }
    bool hasColorStrike() const { return hasColorStrike_; }
    FT_Face face() const { return face_; }
    hb_font_t* harfBuzzFont() const { return hbFont_; }
    std::uint32_t glyphIndex(char32_t c) const;
    // Metrics in pixels, y up from the baseline.
    double underlinePosition() const { return underlinePosition_; }
    double underlineThickness() const { return underlineThickness_; }
    double xHeight() const { return xHeight_; }
    double ascent() const { return ascent_; }
    double descent() const { return descent_; }  // positive, below the baseline
    double leading() const { return leading_; }  // the face's line gap, at least 0
    // The design advance of the character's glyph at this size; 0 when the
    // face lacks it.
    double advanceOf(char32_t c) const;

private:
    friend class FontLibrary;
    RasterFont() = default;
    FontFile file_;
    std::string postscriptName_;
    double pixelSize_ = 0;
    double strikeScale_ = 1;
    bool hasColorStrike_ = false;
    FT_Face face_ = nullptr;
    hb_font_t* hbFont_ = nullptr;
    double underlinePosition_ = 0, underlineThickness_ = 1, xHeight_ = 0, ascent_ = 0, descent_ = 0, leading_ = 0;
};

class FontLibrary {
public:
    FontLibrary();
    ~FontLibrary();
    FontLibrary(const FontLibrary&) = delete;
    FontLibrary& operator=(const FontLibrary&) = delete;

    // The file fontconfig picks for the font's family, weight and slant.
    std::optional<FontFile> resolve(const QFont& font);
    // A file whose charset holds `c`, preferring the primary file.
    std::optional<FontFile> fallbackFor(char32_t c);
    // Nothing when the file cannot be opened.
    std::shared_ptr<RasterFont> open(const FontFile& file, double pixelSize);

    // Pixels per point of a QFont at scale 1 (the logical DPI / 72).
    // Loads the font configuration and caches on a worker thread while the
    // application object connects to the display, so the toolkit's font
    // database finds them loaded. A use that comes first loads its own, and
    // fontconfig keeps one of the two.
    static void warmInBackground();
    static double pixelsPerPoint();
    static double pixelSizeOf(const QFont& font, double scale);

    // A font's line metrics at the size it is drawn at (points at scale 1):
    // Qt measures a face at its size rounded to whole pixels, which at 13
    // points left rows a pixel short of the font's own line height. Qt's
    // metrics for a face FreeType cannot scale. Any thread.
    static LineMetrics lineMetricsOf(const QFont& font);

private:
    FT_Library library_ = nullptr;
    std::map<char32_t, std::optional<FontFile>> fallbacks_;
};

}  // namespace ansiloom::render
