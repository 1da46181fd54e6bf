#pragma once
// Engine cell colours turned into QColors for drawing, with a fixed 256-slot
// palette cache and a direct-colour map, so each colour is converted once
// until a theme or palette change empties the caches.
//
// No lock of its own: the view guards it with its row-build lock.

#include <QColor>

#include <array>
#include <optional>
#include <span>
#include <unordered_map>

#include "Ansiloom/Screen/Attribute.h"
#include "Ansiloom/Terminal/Colors.h"

namespace ansiloom::view {

class ViewColorCache {
public:
    // The palette slot a cell's palette code is drawn with. With brightening
    // on, bold brightens codes 0-6 (7 stays 7); with it off, codes from 8 up
    // lose 8.
    static int paletteIndex(int code, bool isBold, bool useBrightColors);

    // `palette` is consulted only on a cache miss (the terminal's palette or
    // a drawing override); `nativeForeground`/`nativeBackground` are the
    // view's default colours.
    QColor mapColorOpaque(const Attribute::Color& color, bool isFg, bool isBold, bool useBrightColors,
                          std::span<const Color> palette, const QColor& nativeForeground,
                          const QColor& nativeBackground);

    // One palette entry changed (index), or all of them (nothing).
    void paletteChanged(std::optional<int> index);
    // Palette slots and direct colours both.
    void reset();

private:
    std::array<std::optional<QColor>, 256> colors_{};
    std::unordered_map<Attribute::Color, QColor> trueColors_;
};

}  // namespace ansiloom::view
