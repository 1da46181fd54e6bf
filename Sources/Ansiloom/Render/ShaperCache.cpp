/*
 * Splits a text into stretches drawn by one face, shapes each stretch with HarfBuzz and caches the
 * joined result. The cache is consulted before any fallback lookup or shaping, so a repeated text
 * costs one hash lookup and a copy. On a miss, shape picks a face per character, hands the
 * stretches to shapeInto and stores the run through insert. The map and the insertion queue must
 * hold the same keys, because eviction walks the queue to find what to erase.
 */
#include "Ansiloom/Render/ShaperCache.h"

#include <hb.h>

#include <algorithm>

namespace ansiloom::render {

std::size_t ShaperKeyHash::operator()(const ShaperKey& k) const {
    std::size_t h = std::hash<std::string>{}(k.fontName);
    hashCombine(h, hashDouble(k.fontSize));
    hashCombine(h, std::hash<std::u16string>{}(k.text));
    return h;
}

namespace {

// Ligatures would put several cells' characters into one glyph.
const hb_feature_t shapingFeatures[] = {
    {HB_TAG('l', 'i', 'g', 'a'), 0, 0, static_cast<unsigned>(-1)},
    {HB_TAG('c', 'l', 'i', 'g'), 0, 0, static_cast<unsigned>(-1)},
    {HB_TAG('c', 'a', 'l', 't'), 0, 0, static_cast<unsigned>(-1)},
};

void shapeInto(ShaperGlyphRun& out, const QString& text, int from, int to, const std::vector<int>& starts,
               int firstCharacter) {
    hb_buffer_t* buffer = hb_buffer_create();
    // The whole text is passed with an offset and a length, so cluster values count from the start
    // of the text and can be compared with `starts`.
    hb_buffer_add_utf16(buffer, reinterpret_cast<const std::uint16_t*>(text.utf16()), static_cast<int>(text.size()),
                        static_cast<unsigned>(from), to - from);
    hb_buffer_guess_segment_properties(buffer);
    // Set after the guess so that it wins: right-to-left scripts also come out in left-to-right
    // order.
    hb_buffer_set_direction(buffer, HB_DIRECTION_LTR);
    hb_shape(out.font->harfBuzzFont(), buffer, shapingFeatures, std::size(shapingFeatures));
    unsigned count = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
    const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &count);
    const double unit = out.font->strikeScale() / 64.0;
    for (unsigned i = 0; i < count; ++i) {
        out.glyphs.push_back(info[i].codepoint);
        out.offsetsY.push_back(pos[i].y_offset * unit);
        // The character whose UTF-16 range holds the cluster.
        const auto it = std::upper_bound(starts.begin(), starts.end(), static_cast<int>(info[i].cluster));
        // upper_bound finds the first start past the cluster, and the one before it owns the
        // glyph. With starts 0, 1, 3, cluster 2 stops at index 2 and gives character 1.
        out.characters.push_back(std::max(0, static_cast<int>(it - starts.begin()) - 1));
    }
    (void)firstCharacter;
    hb_buffer_destroy(buffer);
}

char32_t firstCodePoint(const QString& text, int at) {
    const QChar c = text.at(at);
    if (c.isHighSurrogate() && at + 1 < text.size()) return QChar::surrogateToUcs4(c, text.at(at + 1));
    return c.unicode();
}

}  // namespace

std::optional<ShaperRun> ShaperCache::shape(const QString& text, const std::vector<int>& starts,
                                            const std::shared_ptr<RasterFont>& font, FontLibrary& library,
                                            const FontOpener& opener) {
    if (text.isEmpty() || !font || starts.empty()) return std::nullopt;
    ShaperKey key{font->postscriptName(), font->pixelSize(), text.toStdU16String()};
    if (auto it = cache_.find(key); it != cache_.end()) return it->second;

    // Split into stretches of characters drawn by one face.
    ShaperRun run;
    const int n = static_cast<int>(starts.size());
    int i = 0;
    while (i < n) {
        auto faceFor = [&](int k) -> std::shared_ptr<RasterFont> {
            const char32_t c = firstCodePoint(text, starts[k]);
            // Control characters stay with the main face, so they cause no fallback search.
            if (c < 0x20 || font->glyphIndex(c) != 0) return font;
            if (auto file = library.fallbackFor(c)) {
                if (auto fallback = opener(*file, font->pixelSize())) return fallback;
            }
            return font;
        };
        std::shared_ptr<RasterFont> face = faceFor(i);
        // Faces are compared by pointer, so neighbours join one stretch when the opener hands back
        // the same object for both.
        int j = i + 1;
        while (j < n && faceFor(j) == face) ++j;
        ShaperGlyphRun glyphRun;
        glyphRun.font = face;
        // With starts 0, 1, 3, a text of length 4 and faces A, A, B, the stretches are 0 to 3 and
        // 3 to 4.
        const int from = starts[i], to = j < n ? starts[j] : static_cast<int>(text.size());
        shapeInto(glyphRun, text, from, to, starts, i);
        if (!glyphRun.glyphs.empty()) {
            run.glyphCount += static_cast<int>(glyphRun.glyphs.size());
            run.glyphRuns.push_back(std::move(glyphRun));
        }
        i = j;
    }
    // An empty result is not cached, so the next call shapes the text again.
    if (run.glyphRuns.empty()) return std::nullopt;
    insert(key, run);
    return run;
}

void ShaperCache::insert(const ShaperKey& key, ShaperRun run) {
    // Replacing a known key leaves its place in the queue alone, so a key is never queued twice.
    if (!cache_.contains(key)) order_.push_back(key);
    cache_[key] = std::move(run);
    while (order_.size() > maxEntries) {
        cache_.erase(order_.front());
        order_.pop_front();
    }
}

}  // namespace ansiloom::render
