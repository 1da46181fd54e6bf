#pragma once
// Engine cell colours turned into QColors for drawing, with a fixed 256-slot
// palette cache emptied by a theme or palette change. Direct colours are
// made on the spot: packing three bytes costs less than a lookup, and a map
// of them would grow with every colour a program prints.
//
// No lock of its own: the view guards it with its row-build lock.

#include <QColor>

#include <array>
#include <optional>
#include <span>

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
    void reset();

private:
    std::array<std::optional<QColor>, 256> colors_{};
};

}  // namespace ansiloom::view
