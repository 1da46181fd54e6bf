/*
 * Finds font files through fontconfig and opens them as FreeType faces paired with HarfBuzz fonts.
 * A QFont goes through resolve to a file and then through open, at a size from pixelSizeOf, to a
 * RasterFont; characters missing from that face get their file from fallbackFor. lineMetricsOf
 * runs the same path on a private, locked library, so it shares no state with other instances.
 */
#include "Ansiloom/Render/FontLibrary.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QScreen>

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_TRUETYPE_TABLES_H
#include <hb-ft.h>
#include <hb.h>

#include <cmath>
#include <mutex>
#include <thread>

namespace ansiloom::render {

RasterFont::~RasterFont() {
    // The HarfBuzz font holds its own reference to the face, so both it and the reference from
    // open have to be released.
    if (hbFont_) hb_font_destroy(hbFont_);
    if (face_) FT_Done_Face(face_);
}

std::uint32_t RasterFont::glyphIndex(char32_t c) const { return FT_Get_Char_Index(face_, c); }

double RasterFont::advanceOf(char32_t c) const {
    const FT_UInt glyph = FT_Get_Char_Index(face_, c);
    FT_Fixed units = 0;
    // Glyph 0 means the face lacks the character. The advance is read in font units, unhinted:
    // 1200 units at 2000 per em and 20 pixels gives 12.
    if (glyph == 0 || !FT_IS_SCALABLE(face_) || face_->units_per_EM == 0 ||
        FT_Get_Advance(face_, glyph, FT_LOAD_NO_SCALE, &units) != 0)
        return 0;
    return static_cast<double>(units) * pixelSize_ / face_->units_per_EM;
}

FontLibrary::FontLibrary() {
    // On failure the library stays null and open returns nothing from then on.
    if (FT_Init_FreeType(&library_) != 0) library_ = nullptr;
    FcInit();
}

FontLibrary::~FontLibrary() {
    // FreeType also discards faces still open in the library, so each RasterFont opened from it
    // must be released first.
    if (library_) FT_Done_FreeType(library_);
}

void FontLibrary::warmInBackground() {
    std::thread([] { FcInit(); }).detach();
}

double FontLibrary::pixelsPerPoint() {
    if (auto* screen = QGuiApplication::primaryScreen()) return screen->logicalDotsPerInch() / 72.0;
    return 96.0 / 72.0;
}

double FontLibrary::pixelSizeOf(const QFont& font, double scale) {
    // A QFont set in points reports a pixel size of -1. At 96 DPI, 12 points become 16 pixels, or
    // 32 at scale 2.
    const double px = font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF() * pixelsPerPoint();
    return px * scale;
}

namespace {

struct DrawnMetricsCache {
    std::mutex lock;
    FontLibrary library;
    std::map<std::pair<QString, double>, LineMetrics> byFont;
};

// Takes ownership of `match` and destroys it. The path belongs to the pattern, so it is copied
// into the result before that.
std::optional<FontFile> fileOf(FcPattern* match) {
    if (!match) return std::nullopt;
    FcChar8* path = nullptr;
    int index = 0;
    std::optional<FontFile> out;
    if (FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch) {
        FcPatternGetInteger(match, FC_INDEX, 0, &index);
        out = FontFile{reinterpret_cast<const char*>(path), index};
    }
    FcPatternDestroy(match);
    return out;
}

}  // namespace

std::optional<FontFile> FontLibrary::resolve(const QFont& font) {
    FcPattern* pattern = FcPatternCreate();
    const QByteArray family = font.family().toUtf8();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.constData()));
    // Added as a second family, it serves only when the requested one is not a good match.
    if (font.styleHint() == QFont::Monospace || font.fixedPitch())
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("monospace"));
    FcPatternAddInteger(pattern, FC_WEIGHT, font.bold() ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, font.italic() ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    // Fontconfig expects both substitutions to be applied before matching.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    return fileOf(match);
}

std::optional<FontFile> FontLibrary::fallbackFor(char32_t c) {
    // Misses are cached too, so a character no font covers is searched for only once.
    if (auto it = fallbacks_.find(c); it != fallbacks_.end()) return it->second;
    FcPattern* pattern = FcPatternCreate();
    FcCharSet* charset = FcCharSetCreate();
    FcCharSetAddChar(charset, c);
    FcPatternAddCharSet(pattern, FC_CHARSET, charset);
    // Pictographs are drawn in colour where a colour face has them.
    if (c >= 0x1F000 && c <= 0x1FAFF) {
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("emoji"));
        FcPatternAddBool(pattern, FC_COLOR, FcTrue);
    }
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    // The list is ordered by closeness to the pattern and left untrimmed. A close match need not
    // hold the character, so each charset is checked below.
    FcFontSet* set = FcFontSort(nullptr, pattern, FcFalse, nullptr, &result);
    std::optional<FontFile> found;
    for (int i = 0; set && i < set->nfont && !found; ++i) {
        FcCharSet* has = nullptr;
        if (FcPatternGetCharSet(set->fonts[i], FC_CHARSET, 0, &has) == FcResultMatch && FcCharSetHasChar(has, c))
            found = fileOf(FcPatternDuplicate(set->fonts[i]));
    }
    if (set) FcFontSetDestroy(set);
    FcCharSetDestroy(charset);
    FcPatternDestroy(pattern);
    fallbacks_[c] = found;
    return found;
}

std::shared_ptr<RasterFont> FontLibrary::open(const FontFile& file, double pixelSize) {
    // NaN passes the comparison with zero, so finiteness is tested separately.
    if (!library_ || pixelSize <= 0 || !std::isfinite(pixelSize)) return nullptr;
    FT_Face face = nullptr;
    if (FT_New_Face(library_, file.path.c_str(), file.index, &face) != 0) return nullptr;
    std::shared_ptr<RasterFont> font(new RasterFont());
    font->face_ = face;
    font->file_ = file;
    font->pixelSize_ = pixelSize;
    if (const char* name = FT_Get_Postscript_Name(face))
        font->postscriptName_ = name;
    else
        font->postscriptName_ = file.path;
    if (FT_IS_SCALABLE(face)) {
        // Sizes are in 64ths of a point, and at 72 DPI a point is a pixel: 13.5 becomes 864.
        FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(std::lround(pixelSize * 64)), 72, 72);
    } else if (face->num_fixed_sizes > 0) {
        // A bitmap-only colour face: its one (largest) strike, scaled when drawn.
        int best = 0;
        for (int i = 1; i < face->num_fixed_sizes; ++i)
            if (face->available_sizes[i].y_ppem > face->available_sizes[best].y_ppem) best = i;
        FT_Select_Size(face, best);
        const double strike = face->available_sizes[best].y_ppem / 64.0;
        // The factor from strike to drawn size: a 128 pixel strike drawn at 16 gives 0.125.
        font->strikeScale_ = strike > 0 ? pixelSize / strike : 1;
    }
    font->hasColorStrike_ = FT_HAS_COLOR(face);
    font->hbFont_ = hb_ft_font_create_referenced(face);
    // Zero marks a face without usable design units, whose metrics are then estimated from the
    // pixel size.
    const double unitsToPx = FT_IS_SCALABLE(face) && face->units_per_EM ? pixelSize / face->units_per_EM : 0;
    if (unitsToPx > 0) {
        font->underlinePosition_ = face->underline_position * unitsToPx;
        font->underlineThickness_ = std::max(face->underline_thickness * unitsToPx, 0.5);
        font->ascent_ = face->ascender * unitsToPx;
        // FreeType's descender is normally negative, below the baseline; the sign is flipped to
        // give a positive depth.
        font->descent_ = -face->descender * unitsToPx;
        font->leading_ = std::max(face->height - (face->ascender - face->descender), 0) * unitsToPx;
        // Fonts without an OS/2 table or a recorded x-height get half the pixel size.
        if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2)); os2 && os2->sxHeight > 0)
            font->xHeight_ = os2->sxHeight * unitsToPx;
        else
            font->xHeight_ = pixelSize * 0.5;
    } else {
        font->underlinePosition_ = -pixelSize * 0.1;
        font->underlineThickness_ = std::max(pixelSize / 14, 0.5);
        font->ascent_ = pixelSize * 0.8;
        font->descent_ = pixelSize * 0.2;
        font->xHeight_ = pixelSize * 0.5;
    }
    return font;
}

LineMetrics FontLibrary::lineMetricsOf(const QFont& font) {
    static DrawnMetricsCache cache;
    const double pixelSize = pixelSizeOf(font, 1);
    // Held through the lookup and the opening of the face, because the cache's library has no
    // locking of its own.
    const std::lock_guard guard(cache.lock);
    // The pixel size is part of the key since the same QFont in points measures differently when
    // the screen's DPI changes.
    const auto key = std::make_pair(font.key(), pixelSize);
    if (auto it = cache.byFont.find(key); it != cache.byFont.end()) return it->second;
    std::optional<LineMetrics> out;
    if (auto file = cache.library.resolve(font))
        if (auto face = cache.library.open(*file, pixelSize); face && FT_IS_SCALABLE(face->face()))
            if (const double w = face->advanceOf(U'W'); w > 0)
                out = LineMetrics{face->ascent(), face->descent(), face->leading(), w};
    // Reached when no file was found, the face would not open or scale, or it has no usable "W".
    // The width is kept to at least 1.
    if (!out) {
        const QFontMetricsF fm(font);
        out = LineMetrics{fm.ascent(), fm.descent(), std::max(fm.leading(), 0.0),
                          std::max(fm.horizontalAdvance(QLatin1Char('W')), 1.0)};
    }
    cache.byFont[key] = *out;
    return *out;
}

}  // namespace ansiloom::render
