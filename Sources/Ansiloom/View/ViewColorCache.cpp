/*
 * Resolves a cell's colour for drawing: palette codes pass through paletteIndex() to a slot filled
 * on first use, while direct and default colours are worked out on each call. A filled slot is
 * returned without consulting the palette again, so a palette change must be followed by
 * paletteChanged() or reset(), or the old colour stays.
 */
#include "Ansiloom/View/ViewColorCache.h"

#include "Ansiloom/View/ColorExtensions.h"

namespace ansiloom::view {

int ViewColorCache::paletteIndex(int code, bool isBold, bool useBrightColors) {
    // Bold code 1 becomes 9 with brightening on; with it off, code 9 becomes 1.
    if (useBrightColors) return (isBold && code >= 0 && code <= 6) ? code + 8 : code;
    return code >= 8 ? code - 8 : code;
}

QColor ViewColorCache::mapColorOpaque(const Attribute::Color& color, bool isFg, bool isBold, bool useBrightColors,
                                      std::span<const Color> palette, const QColor& nativeForeground,
                                      const QColor& nativeBackground) {
    switch (color.kind) {
        case Attribute::Color::Kind::ansi256: {
            const int index = paletteIndex(color.code, isBold, useBrightColors);
            // Held by reference, so the assignment below fills the cache itself.
            auto& slot = colors_[static_cast<std::size_t>(index)];
            if (!slot) {
                // A palette shorter than the index (never from the terminal)
                // draws in the default colour rather than reading past it.
                slot = static_cast<std::size_t>(index) < palette.size()
                           ? makeColor(palette[static_cast<std::size_t>(index)])
                           : (isFg ? nativeForeground : nativeBackground);
            }
            return *slot;
        }
        case Attribute::Color::Kind::trueColor: return QColor::fromRgb(color.red, color.green, color.blue);
        case Attribute::Color::Kind::defaultColor:
            return isFg ? nativeForeground : nativeBackground;
        case Attribute::Color::Kind::defaultInvertedColor:
            return inverseColor(isFg ? nativeForeground : nativeBackground);
    }
    return nativeForeground;
}

void ViewColorCache::paletteChanged(std::optional<int> index) {
    if (!index) {
        colors_.fill(std::nullopt);
        return;
    }
    // Indexes outside the 256 slots are ignored.
    if (*index >= 0 && *index < 256) colors_[static_cast<std::size_t>(*index)].reset();
}

void ViewColorCache::reset() { colors_.fill(std::nullopt); }

}  // namespace ansiloom::view
